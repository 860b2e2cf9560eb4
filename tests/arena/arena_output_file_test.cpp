// The arena's output files: a link is followed and stays a link, and a target that is not a
// regular file (a FIFO, a device) is written through, never replaced by a file of its name. The
// devices are made in a scratch folder (as root only), never the machine's own /dev.
#include "tools/arena/arena_output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) / ("output-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  static std::string Read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static bool Write(const fs::path& p, const std::string& text, std::string& error) {
    OutputFile out;
    if (!out.Open(p.string(), error)) return false;
    out.Write(text);
    return out.Commit(error);
  }
  fs::path dir;
};

TEST_F(OutputFileTest, ALinkIsFollowedAndStaysALink) {
  const fs::path real = dir / "real.json";
  const fs::path link = dir / "link.json";
  std::ofstream(real) << "old";
  fs::create_symlink(real, link);
  std::string error;
  ASSERT_TRUE(Write(link, "new", error)) << error;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Read(real), "new");

  // A dangling link names the file to make.
  const fs::path dangling = dir / "dangling.json";
  fs::create_symlink(dir / "made.json", dangling);
  ASSERT_TRUE(Write(dangling, "made", error)) << error;
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(Read(dir / "made.json"), "made");
}

TEST_F(OutputFileTest, AFifoIsWrittenThrough) {
  const fs::path fifo = dir / "rows.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] { got = Read(fifo); });
  std::string error;
  const bool ok = Write(fifo, "rows\n", error);
  if (!fs::is_fifo(fifo)) {
    // The reader waits on a FIFO nobody will open for writing any more.
    reader.detach();
    FAIL() << "the FIFO was replaced by a file";
  }
  reader.join();
  EXPECT_TRUE(ok) << error;
  EXPECT_EQ(got, "rows\n");
}

TEST_F(OutputFileTest, DevicesAreWrittenThroughAndAFullOneFails) {
  if (geteuid() != 0) GTEST_SKIP() << "making device nodes needs root";
  const fs::path null = dir / "null";
  const fs::path full = dir / "full";
  // The same devices as /dev/null (1, 3) and /dev/full (1, 7), in the scratch folder.
  if (mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
      mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
    GTEST_SKIP() << "this filesystem takes no device nodes";
  std::string error;
  EXPECT_TRUE(Write(null, "rows\n", error)) << error;
  EXPECT_TRUE(fs::is_character_file(null));
  EXPECT_FALSE(Write(full, std::string(1 << 16, 'x'), error));
  EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_character_file(full));
}

}  // namespace
