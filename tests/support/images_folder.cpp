// Linked into every test binary: before main, move to the folder that holds the images, the
// binary's own folder in a build, so a test binary started from any folder loads them as it does
// under ctest, instead of failing on missing textures. It happens before main so that it comes
// before every test environment's set-up, whatever order those are registered in.
#include <gtest/gtest.h>

#include <string>

#include "app/driver.h"

namespace {

std::string enterError;
const bool kEntered = EnterImageFolder("", enterError) == ImageFolder::Entered;

class ImagesFolder : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(kEntered) << enterError; }
};

::testing::Environment* const kImagesFolder = ::testing::AddGlobalTestEnvironment(new ImagesFolder);

}  // namespace
