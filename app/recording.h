// The .vrec recording: what a played game needs to be played again exactly. A header line (what
// the file is, its format version, the program version, the seed, the time step, the starting
// control mode, the match settings), then in time order one line per frame that had input, a
// checksum of the world every simulated second, and an end line with the final checksum and
// counts. The journal builds one while a game is recorded; replays, the arena and the viewer
// read one. The format is described in the README.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32.h"
#include "world/control_mode.h"

constexpr int kRecordingFormatVersion = 1;
// A longer recording is a damaged file rather than a game: hours of free play stay far below.
constexpr std::int64_t kMaxRecordingFrames = 1000000000;
constexpr std::size_t kMaxRecordingBytes = std::size_t{256} << 20;

// A match is the arena's scenario at a fixed step; a free game is the ordinary game, whose steps
// follow the wall clock and are stored frame by frame.
enum class RecordingKind { Match, Free };

// A message that reached the window procedure and can change the game: WM_KEYDOWN, WM_KEYUP (a
// virtual-key code), WM_CHAR (a character code) and WM_CLOSE (the close box). Mouse messages
// are swallowed by the window procedure and others go to the default handling; neither changes
// the game, so they are not recorded. Four bytes, as the four messages' codes fit 16 bits and
// the recording keeps one byte of wParam: a long recording is mostly these.
struct JournalEntry {
  std::uint16_t message = 0;
  std::uint16_t wParam = 0;
  bool operator==(const JournalEntry&) const = default;
};

struct RecordedFrame {
  // Frames already simulated when these messages arrived: index 0 comes before the first step.
  std::int64_t index = 0;
  // The step this frame took, in a free game; 0 in a match (its steps are the header's dt), and
  // 0 for the messages that came after the last frame.
  double dt = 0.0;
  std::vector<JournalEntry> messages;
  bool operator==(const RecordedFrame&) const = default;
};

struct RecordedChecksum {
  std::int64_t frames = 0;  // taken once this many frames were simulated
  std::uint64_t sum = 0;
  bool operator==(const RecordedChecksum&) const = default;
};

// The counts the recorder saw at the end. Only for checking a replay: whoever scores a recording
// counts again from the replay and never takes these.
struct RecordedCounts {
  std::int32_t kills = 0;
  std::int32_t deaths = 0;
  // A match also counts packs and shells; a free game does not.
  std::int32_t packs = 0;
  std::int32_t shells = 0;
  bool operator==(const RecordedCounts&) const = default;
};

struct Recording {
  std::string program;  // the recording program's version, for messages only
  RecordingKind kind = RecordingKind::Match;
  std::uint32_t seed = 1;
  double dt = 1.0 / 70.0;  // a match's fixed step; 0 in a free game
  int mode = 0;            // the starting control mode
  double minutes = 0.0;    // a match's length; 0 in a free game
  double spawnEvery = 0.0;
  // The whole text of the match's scenario, so that a replay needs nothing else; empty for the
  // classic scenario with spawnEvery (and for a free game).
  std::string scenario;
  std::vector<RecordedFrame> frames;        // index ascending
  std::vector<RecordedChecksum> checksums;  // frames ascending
  std::int64_t frameCount = 0;
  // A match that ran to its end; false when Escape or the close box ended it first. Always false
  // for a free game, which has no end of its own.
  bool complete = false;
  std::uint64_t finalSum = 0;  // after the last frame
  RecordedCounts counts;
  bool operator==(const Recording&) const = default;
};

// Frames of a match recording when it runs to its end.
std::int64_t RecordingMatchFrames(const Recording& recording);

// The whole file, lines in time order.
std::string FormatRecording(const Recording& recording);
// The same text handed to write a few lines at a time, for a reader that hashes or saves it.
void WriteRecording(const Recording& recording, const std::function<void(std::string_view)>& write);

// Reads the text of a recording. On any fault (not a recording, an unknown format version, a
// line cut off, a malformed or out-of-order line, a missing end) returns false with error set to
// one line "NAME:LINE: what is wrong", and leaves out untouched.
bool ParseRecording(std::string_view text, const std::string& name, Recording& out,
                    std::string& error);

// ParseRecording of a file, read line by line; error names the file also when it cannot be read
// at all.
bool LoadRecording(const std::string& path, Recording& out, std::string& error);
// True when path can take the recording: its folder takes a new file and a file already there is a
// regular one that can be written. Creates nothing. False with the reason.
bool RecordingWritable(const std::string& path, std::string& error);
// Writes FormatRecording to path, whole or not at all: the previous file stays until the new one
// is complete. False with a reason when the file cannot be written whole.
bool SaveRecording(const std::string& path, const Recording& recording, std::string& error);
