// Where the running program lives. The build puts the images beside the binaries; the game looks
// there for an image missing from its working directory, and the tools beside the game read the
// images from there.
#pragma once

#include <string>

// The folder that holds the running program; "." when it cannot be found.
std::string ExecutableFolder();
