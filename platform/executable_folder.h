// Where the running program lives. The build puts the images beside the binaries; the game looks
// there for an image missing from its working directory, and the tools beside the game read the
// images from there.
#pragma once

#include <string>
#include <vector>

// The folder that holds the running program; "." when it cannot be found.
std::string ExecutableFolder();

// Where the programs look for an image that is not in the working directory, in order: the
// executable's folder (where the build puts the images), then ../share/velmora beside it (where
// `cmake --install` and the Debian package put them).
std::vector<std::string> ImageFolders();
