// A recording rendered headless at 70 frames a second, as a video encoded by ffmpeg (fed the raw
// frames on a pipe) and as numbered PNGs. Called by main() for --replay F --video / --frames; the
// replay checks its checksums as it goes, so what is rendered is the game that was played.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The frames a span of match time holds: one per 1/70 s of it.
constexpr double kVideoFramesPerSecond = 70.0;

struct VideoRequest {
  std::string videoPath;     // the video to write; empty for none
  std::string framesFolder;  // where PNGs go, frame-000001.png on; empty for none
  double from = 0.0;         // seconds of match time
  std::optional<double> to;  // the recording's end when unset
};

// How many frames the span from `from` to `to` seconds holds (rounded to the nearest frame).
std::int64_t VideoFrameCount(double from, double to);

// The name a video is written under before it is whole: beside path in the same folder, hidden,
// with the process id, and ending as path ends so that ffmpeg picks the same container.
std::string VideoScratchName(const std::string& path, long pid);

// ffmpeg's command line: raw frames of width x height in the layout of the platform's captured
// pixels on its stdin at 70 a second, encoded into outPath (H.264 in 4:2:0 for an .mp4), asking
// nothing on the terminal and saying only errors.
std::vector<std::string> EncoderArguments(int width, int height, const std::string& outPath);

// The PNG of the n-th frame (from 1) in folder.
std::string FramePngPath(const std::string& folder, std::int64_t n);

// Renders the recording at path as request asks and prints what it wrote. The exit status: 0 when
// every file is whole, 2 when the recording cannot be read or the span or a path is refused, 1
// when ffmpeg cannot be started or fails, a PNG cannot be written or the replay no longer replays
// the same, 128 + the signal when SIGINT, SIGTERM or SIGHUP stopped it (no video is left then).
int RenderReplay(const std::string& path, const VideoRequest& request);
