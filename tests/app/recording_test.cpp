/*
 * Checks the text form of a recorded game by writing it, reading it back and feeding the readers
 * broken input. Two samples, a match with a fixed step and a free game with a step per frame,
 * supply the data; the text expected of the match also lends its header line to the table of
 * broken files. A text goes both through ParseRecording, which holds it whole, and through
 * LoadRecording by way of a temporary file, and the two must agree down to the error message. The
 * last tests cover the file system itself and carriage returns.
 */
#include "app/recording.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

Recording SampleMatch() {
  Recording r;
  r.program = "v1.2-3-gabcdef0";
  r.kind = RecordingKind::Match;
  r.seed = 7;
  r.dt = 1.0 / 70.0;
  r.mode = 1;
  // 0.05 minutes is 3 seconds, which at 70 steps a second makes 210 frames. The cases about ending
  // complete or incomplete in the table of broken files count on this number, so a change here or
  // to dt moves their limits.
  r.minutes = 0.05;  // 210 frames
  r.spawnEvery = 10.0;
  // The messages are picked to bring out each spelling in the text. Keys with a name use it (UP,
  // TAB), a letter key stands as itself (Q) and key 0x5B becomes #91. Among characters, k and #
  // stand as themselves, while 9, the space and 200 are written as #9, #32 and #200; a bare space
  // would read as the separator between messages. The last entry has the same number as
  // frameCount, so messages that came in after the last step are kept too.
  r.frames = {{0, 0.0, {{WM_KEYDOWN, VK_UP}, {WM_KEYDOWN, VK_LEFT}}},
              {69, 0.0, {{WM_KEYUP, VK_LEFT}, {WM_KEYUP, VK_SPACE}}},
              {70,
               0.0,
               {{WM_KEYDOWN, VK_TAB},
                {WM_CHAR, 9},
                {WM_CHAR, 'k'},
                {WM_CHAR, ' '},
                {WM_CHAR, '#'},
                {WM_CHAR, 200},
                {WM_KEYDOWN, 'Q'},
                {WM_KEYUP, 0x5B}}},
              {140, 0.0, {{WM_KEYUP, VK_ESCAPE}, {WM_CLOSE, 0}}}};
  // A sum with the same number as a frame is written ahead of that frame's line: sum 70, then
  // frame 70. The reverse order is refused as out of order.
  r.checksums = {{70, 0x0123456789abcdefULL}, {140, 0xfedcba9876543210ULL}};
  r.frameCount = 140;
  // 140 frames are fewer than the 210 of the whole match, so the end line has to say incomplete.
  r.complete = false;
  r.finalSum = 0xfedcba9876543210ULL;
  r.counts = {3, 1, 2, 11};
  return r;
}

Recording SampleFree() {
  Recording r;
  r.program = "0.9.0";
  r.kind = RecordingKind::Free;
  // Above 2147483647, the largest signed 32-bit value, yet within 32 unsigned bits, so a reader or
  // writer that goes through a signed int would show here.
  r.seed = 4000000000u;
  // Zero stands for no fixed step and is written as dt=variable; each frame then carries its own
  // dt.
  r.dt = 0.0;
  r.mode = 2;
  // Unlike a match, a free game lists each step even when no message came with it. The final entry
  // has a dt of 0 and is written without one: it holds what arrived after the last step, so three
  // steps give a frameCount of 3.
  r.frames = {{0, 0.015, {}},
              {1, 0.1 + 0.2, {{WM_KEYUP, VK_SHIFT}}},
              {2, 3.25, {}},
              {3, 0.0, {{WM_CLOSE, 0}}}};
  r.checksums = {{1, 1}, {3, 2}};
  r.frameCount = 3;
  r.finalSum = 2;
  // The end line of a free game shows kills and deaths only, so packs and shells stay 0 here for
  // the copy read back to equal the sample.
  r.counts = {0, 4, 0, 0};
  return r;
}

// Spelled out by hand rather than produced by FormatRecording, so that a change made to writer and
// reader alike still shows as a change of the format.
const char* const kMatchText =
    "velmora-recording 1 program=v1.2-3-gabcdef0 kind=match seed=7 dt=0.014285714285714285 "
    "mode=user minutes=0.05 spawn-every=10\n"
    "frame 0 d:UP d:LEFT\n"
    "frame 69 u:LEFT u:SPACE\n"
    "sum 70 0123456789abcdef\n"
    "frame 70 d:TAB c:#9 c:k c:#32 c:# c:#200 d:Q u:#91\n"
    "sum 140 fedcba9876543210\n"
    "frame 140 u:ESCAPE close\n"
    "end 140 incomplete fedcba9876543210 kills=3 deaths=1 packs=2 shells=11\n";

TEST(Recording, WritesTheVrecTextAndReadsItBack) {
  EXPECT_EQ(FormatRecording(SampleMatch()), kMatchText);
  for (const Recording& r : {SampleMatch(), SampleFree()}) {
    const std::string text = FormatRecording(r);
    Recording back;
    std::string error;
    ASSERT_TRUE(ParseRecording(text, "x.vrec", back, error)) << error << "\n" << text;
    EXPECT_EQ(back, r) << text;
    // Writing the copy again must give the same bytes, which also catches a difference that
    // operator== might not look at.
    EXPECT_EQ(FormatRecording(back), text);
  }
}

TEST(Recording, FreeGameStoresEveryStepExactly) {
  const std::string text = FormatRecording(SampleFree());
  EXPECT_NE(text.find(" kind=free seed=4000000000 dt=variable mode=crisp minutes=0 "
                      "spawn-every=0\n"),
            std::string::npos);
  // 0.1 + 0.2 is not 0.3: the step is written with every digit it needs to read back the same.
  EXPECT_NE(text.find("frame 1 dt=0.30000000000000004 u:SHIFT\n"), std::string::npos);
  EXPECT_NE(text.find("sum 3 0000000000000002\nframe 3 close\nend 3 ended 0000000000000002 "
                      "kills=0 deaths=4\n"),
            std::string::npos);
}

// The header line of the sample, for building broken files.
std::string Header() {
  const std::string text = kMatchText;
  return text.substr(0, text.find('\n') + 1);
}

// The text as a file in the test's folder, read with LoadRecording, which reads it line by line
// where ParseRecording splits a text it holds: the two must take and refuse the same.
bool LoadText(const std::string& text, const std::string& name, Recording& r, std::string& error) {
  const std::string path = testing::TempDir() + name;
  // The stream is a temporary that closes at the end of this statement, so the bytes are on file
  // before LoadRecording opens it. Binary mode keeps carriage returns and NUL bytes as they are.
  std::ofstream(path, std::ios::binary) << text;
  const bool ok = LoadRecording(path, r, error);
  std::remove(path.c_str());
  // Errors begin with the path they were given. Swapping the folder path for the bare name makes
  // the message comparable with the one ParseRecording gives for that name.
  if (error.rfind(path, 0) == 0) error = name + error.substr(path.size());
  return ok;
}

struct BadFile {
  const char* what;
  // A std::string and not a C string, because some cases contain NUL bytes and are built with an
  // explicit length.
  std::string text;
  int line;
  const char* says;
};

TEST(Recording, RejectsBrokenFilesNamingFileAndLine) {
  const std::string h = Header();
  // A valid ending for a match stopped before its first step. Cases append it so that the fault
  // under test is the first one met, not a lack of an end line.
  const std::string end = "end 0 incomplete 0000000000000000 kills=0 deaths=0 packs=0 shells=0\n";
  const std::string freeHeader =
      "velmora-recording 1 program=x kind=free seed=1 dt=variable mode=fuzzy minutes=0 "
      "spawn-every=0\n";
  // Starts with a space because each case writes its own "end N" in front, which lets the count be
  // right or wrong by choice.
  const std::string freeEnd = " ended 0000000000000000 kills=0 deaths=0\n";
  // Limits are tried just past their edge where there is one: seed 4294967296 is 2 to the power
  // 32, key #256 is one more than a byte holds, and end 211 is one frame more than the match of
  // 210 has.
  const BadFile cases[] = {
      {"empty", "", 1, "empty file"},
      {"an image", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), 1, "not a Velmora recording"},
      {"text of another kind", "hello\nworld\n", 1, "not a Velmora recording"},
      {"no newline at all", "GIF89a", 1, "not a Velmora recording"},
      {"unknown version",
       "velmora-recording 2 program=x kind=match seed=1 dt=1 mode=user minutes=1 spawn-every=0\n",
       1, "format version 2 is unknown"},
      {"version not a number", "velmora-recording one\n", 1, "not a number"},
      {"header cut off", h.substr(0, 40), 1, "cut off"},
      {"frame line cut off", h + "frame 0 d:UP\nframe 3 d:LE", 3, "cut off"},
      {"no end line", h + "frame 0 d:UP\n", 2, "before its end line"},
      {"header missing a key",
       "velmora-recording 1 program=x kind=match seed=1 dt=1 mode=user minutes=1\n", 1,
       "spawn-every"},
      {"header keys swapped",
       "velmora-recording 1 program=x kind=match dt=1 seed=1 mode=user minutes=1 spawn-every=0\n",
       1, "expected seed="},
      {"control byte in the program version",
       "velmora-recording 1 program=v\x01 kind=match seed=1 dt=1 mode=user minutes=1 "
       "spawn-every=0\n",
       1, "printable"},
      {"empty program version",
       "velmora-recording 1 program= kind=match seed=1 dt=1 mode=user minutes=1 spawn-every=0\n", 1,
       "must not be empty"},
      {"unknown kind",
       "velmora-recording 1 program=x kind=race seed=1 dt=1 mode=user minutes=1 spawn-every=0\n", 1,
       "kind must be"},
      {"negative seed",
       "velmora-recording 1 program=x kind=match seed=-1 dt=1 mode=user minutes=1 spawn-every=0\n",
       1, "seed"},
      {"seed past 32 bits",
       "velmora-recording 1 program=x kind=match seed=4294967296 dt=1 mode=user minutes=1 "
       "spawn-every=0\n",
       1, "seed"},
      {"dt not finite",
       "velmora-recording 1 program=x kind=match seed=1 dt=inf mode=user minutes=1 spawn-every=0\n",
       1, "dt must"},
      {"dt zero",
       "velmora-recording 1 program=x kind=match seed=1 dt=0 mode=user minutes=1 spawn-every=0\n",
       1, "dt must"},
      {"endless match",
       "velmora-recording 1 program=x kind=match seed=1 dt=0.001 mode=user minutes=1e12 "
       "spawn-every=0\n",
       1, "minutes"},
      {"unknown mode",
       "velmora-recording 1 program=x kind=match seed=1 dt=1 mode=idle minutes=1 spawn-every=0\n",
       1, "mode must"},
      {"spawns faster than the step",
       "velmora-recording 1 program=x kind=match seed=1 dt=1 mode=user minutes=1 "
       "spawn-every=0.5\n",
       1, "spawn-every"},
      {"free game with a fixed step",
       "velmora-recording 1 program=x kind=free seed=1 dt=1 mode=user minutes=0 spawn-every=0\n", 1,
       "free game"},
      {"double space", h + "frame 0  d:UP\n" + end, 2, "one space"},
      {"unknown line", h + "pause 3\n" + end, 2, "expected a frame, sum or end line"},
      {"unknown message", h + "frame 0 x:UP\n" + end, 2, "not a message"},
      {"unknown key name", h + "frame 0 d:PAGEUP\n" + end, 2, "not a message"},
      {"key code past a byte", h + "frame 0 d:#256\n" + end, 2, "not a message"},
      {"two characters", h + "frame 0 c:ab\n" + end, 2, "not a message"},
      {"frame with no messages", h + "frame 4\n" + end, 2, "at least one message"},
      {"dt in a match", h + "frame 0 dt=0.1 d:UP\n" + end, 2, "no dt"},
      {"frames out of order", h + "frame 5 d:UP\nframe 5 u:UP\n" + end, 3, "out of order"},
      {"frame before a sum taken later", h + "sum 10 0000000000000000\nframe 9 d:UP\n" + end, 3,
       "out of order"},
      {"sum out of order", h + "frame 10 d:UP\nsum 10 0000000000000000\n" + end, 3, "out of order"},
      {"sum with a short checksum", h + "sum 10 00000000\n" + end, 2, "16 hex digits"},
      {"end before the last frame",
       h + "frame 10 d:UP\nend 9 incomplete 0000000000000000 kills=0 deaths=0 packs=0 shells=0\n",
       3, "disagree"},
      {"complete too early",
       h + "end 100 complete 0000000000000000 kills=0 deaths=0 packs=0 shells=0\n", 2,
       "cannot end complete"},
      {"incomplete at the last frame",
       h + "end 210 incomplete 0000000000000000 kills=0 deaths=0 packs=0 shells=0\n", 2,
       "cannot end incomplete"},
      {"end past the match",
       h + "end 211 complete 0000000000000000 kills=0 deaths=0 packs=0 shells=0\n", 2,
       "cannot end"},
      {"negative count",
       h + "end 0 incomplete 0000000000000000 kills=-1 deaths=0 packs=0 shells=0\n", 2, "kills="},
      {"counts missing", h + "end 0 incomplete 0000000000000000 kills=0 deaths=0\n", 2,
       "the end line is"},
      {"text after the end", h + end + "frame 1 d:UP\n", 3, "after the end line"},
      {"NUL inside a line", h + std::string("frame 0 d:UP\0\n", 14) + end, 2, "NUL"},
      {"free game skips a step", freeHeader + "frame 0 dt=0.1\nframe 2 dt=0.1\nend 3" + freeEnd, 3,
       "frame 1 is missing"},
      {"free game step of zero", freeHeader + "frame 0 dt=0\nend 1" + freeEnd, 2, "above 0"},
      {"free game steps after the last",
       freeHeader + "frame 0 close\nframe 1 dt=0.1\nend 1" + freeEnd, 3,
       "follows the line without dt"},
      {"free game end miscounts", freeHeader + "frame 0 dt=0.1\nend 2" + freeEnd, 3, "disagree"},
      {"free game sum between steps",
       freeHeader + "frame 0 dt=0.1\nsum 2 0000000000000000\nend 1" + freeEnd, 3, "out of order"},
  };
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts out filled, not empty, so that a reader that stores fields before it finds the fault
    // is caught by the comparison with the sample below.
    Recording r = SampleMatch();
    std::string error;
    EXPECT_FALSE(ParseRecording(c.text, "play.vrec", r, error));
    const std::string where = "play.vrec:" + std::to_string(c.line) + ": ";
    // rfind with position 0 can match only at the start, so this asks whether the message begins
    // with file and line.
    EXPECT_EQ(error.rfind(where, 0), 0u) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(r, SampleMatch()) << "a rejected file must leave the output alone";
    std::string loaded;
    EXPECT_FALSE(LoadText(c.text, "play.vrec", r, loaded));
    EXPECT_EQ(loaded, error) << "read from a file";
    EXPECT_EQ(r, SampleMatch()) << "a rejected file must leave the output alone";
  }
}

// A file cut at any byte, as a crash or a full disk leaves it, is refused and never read as a
// shorter game.
TEST(Recording, EveryTruncationIsRefused) {
  for (const Recording& sample : {SampleMatch(), SampleFree()}) {
    const std::string text = FormatRecording(sample);
    // The longest cut drops only the final newline. Even an end line with all its fields is
    // therefore refused until its newline is there.
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
      Recording r;
      std::string error;
      ASSERT_FALSE(ParseRecording(std::string_view(text).substr(0, cut), "t.vrec", r, error))
          << "accepted the first " << cut << " bytes";
      ASSERT_EQ(error.rfind("t.vrec:", 0), 0u) << error;
      std::string loaded;
      ASSERT_FALSE(LoadText(text.substr(0, cut), "t.vrec", r, loaded))
          << "accepted the first " << cut << " bytes of a file";
      ASSERT_EQ(loaded, error);
    }
  }
}

TEST(Recording, SaveAndLoadAFile) {
  const std::string path = testing::TempDir() + "recording_test.vrec";
  std::string error;
  ASSERT_TRUE(SaveRecording(path, SampleMatch(), error)) << error;
  Recording r;
  ASSERT_TRUE(LoadRecording(path, r, error)) << error;
  EXPECT_EQ(r, SampleMatch());
  std::remove(path.c_str());

  EXPECT_FALSE(LoadRecording(path, r, error));
  // No line number here, as the failure lies with the file and not with a line in it.
  EXPECT_EQ(error, path + ": cannot open the recording");
  EXPECT_FALSE(LoadRecording(testing::TempDir(), r, error)) << "a folder is not a recording";
  EXPECT_EQ(error.rfind(testing::TempDir(), 0), 0u) << error;
  EXPECT_FALSE(SaveRecording(testing::TempDir() + "no/such/folder/x.vrec", SampleMatch(), error));
  EXPECT_NE(error.find("cannot write"), std::string::npos);

  // A FIFO named like a recording is refused at once instead of waiting for a writer.
  const std::string fifo = testing::TempDir() + "recording_test_fifo.vrec";
  // mkfifo fails when the name already exists, so a leftover from an interrupted run has to go
  // first.
  std::remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(LoadRecording(fifo, r, error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  std::remove(fifo.c_str());

  // Saving over a recording replaces it whole and leaves nothing beside it.
  ASSERT_TRUE(SaveRecording(path, SampleMatch(), error)) << error;
  Recording other = SampleMatch();
  other.seed = 99;
  ASSERT_TRUE(SaveRecording(path, other, error)) << error;
  ASSERT_TRUE(LoadRecording(path, r, error)) << error;
  EXPECT_EQ(r.seed, 99u);
  std::remove(path.c_str());
}

TEST(Recording, CarriageReturnsOfAnotherSystemAreAccepted) {
  std::string text = kMatchText;
  // The insertion pushes the newline to at + 1, so the search resumes at at + 2. Starting any
  // earlier would find the same newline again and never finish.
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
    text.insert(at, "\r");
  Recording r;
  std::string error;
  ASSERT_TRUE(ParseRecording(text, "crlf.vrec", r, error)) << error;
  EXPECT_EQ(r, SampleMatch());
  Recording loaded;
  ASSERT_TRUE(LoadText(text, "crlf.vrec", loaded, error)) << error;
  EXPECT_EQ(loaded, SampleMatch());
}

}  // namespace
