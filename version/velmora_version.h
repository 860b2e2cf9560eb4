// The program's version, for --version, recordings and reports: `git describe` of the checkout at
// build time, or the project's version when the sources are not a git checkout. Generated into
// the build folder by version/write_version.cmake before every build.
#pragma once

const char* VelmoraVersion();
