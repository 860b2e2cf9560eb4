// Linked into every test binary: before main, move to the folder that holds the binary. The build
// puts the images there, so a test binary started from any folder loads them as it does under
// ctest, instead of failing on missing textures. It happens before main so that it comes before
// every test environment's set-up, whatever order those are registered in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/executable_folder.h"

namespace {

const std::string kFolder = ExecutableFolder();
const bool kEntered = chdir(kFolder.c_str()) == 0;

class ImagesFolder : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(kEntered) << "cannot enter " << kFolder; }
};

::testing::Environment* const kImagesFolder = ::testing::AddGlobalTestEnvironment(new ImagesFolder);

}  // namespace
