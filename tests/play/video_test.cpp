#include "play/video.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The scratch video sits in the target's own folder (so that the rename is within one file
// system), hidden, and ends as the target ends, since ffmpeg picks the container by the ending.
TEST(VideoTest, ScratchNameKeepsFolderAndEnding) {
  struct Case {
    const char* path;
    const char* scratch;
  };
  const Case cases[] = {
      {"clip.mp4", ".clip.part-42.mp4"},
      {"out/a b;c.mp4", "out/.a b;c.part-42.mp4"},
      {"/tmp/x.y/clip", "/tmp/x.y/.clip.part-42"},
      {"-clip.mkv", ".-clip.part-42.mkv"},
      {".hidden", "..hidden.part-42"},
  };
  for (const Case& c : cases) EXPECT_EQ(VideoScratchName(c.path, 42), c.scratch) << c.path;
}

// A span holds one frame per 1/70 s; a span that is not a whole number of frames rounds to the
// nearest, so that 30 s is 2100 frames however the seconds were summed.
TEST(VideoTest, FrameCountOfASpan) {
  EXPECT_EQ(VideoFrameCount(0.0, 30.0), 2100);
  EXPECT_EQ(VideoFrameCount(10.0, 13.0), 210);
  EXPECT_EQ(VideoFrameCount(0.0, 2100 * (1.0 / 70.0)), 2100);
  EXPECT_EQ(VideoFrameCount(5.0, 5.001), 0);
  EXPECT_EQ(VideoFrameCount(0.0, 0.01), 1);
}

// The output goes to ffmpeg as one argument behind "file:", whatever characters it holds.
TEST(VideoTest, EncoderTakesThePathAsOneArgument) {
  const auto args = EncoderArguments(800, 600, "-dir/a b;$(rm).mp4");
  EXPECT_EQ(args.front(), "ffmpeg");
  EXPECT_EQ(args.back(), "file:-dir/a b;$(rm).mp4");
  bool sized = false;
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "-video_size") sized = args[i + 1] == "800x600";
  EXPECT_TRUE(sized);
}

}  // namespace
