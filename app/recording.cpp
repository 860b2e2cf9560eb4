#include "app/recording.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "world/control_mode.h"
#include "world/number_text.h"
#include "world/world_checksum.h"

namespace {

constexpr std::string_view kMagic = "velmora-recording";

struct KeyName {
  WPARAM key;
  const char* name;
};
// Keys by name; letters and digits are themselves, anything else is written "#<code>".
const KeyName kKeyNames[] = {
    {VK_BACK, "BACK"},       {VK_TAB, "TAB"},  {VK_RETURN, "RETURN"}, {VK_SHIFT, "SHIFT"},
    {VK_CONTROL, "CONTROL"}, {VK_MENU, "ALT"}, {VK_ESCAPE, "ESCAPE"}, {VK_SPACE, "SPACE"},
    {VK_LEFT, "LEFT"},       {VK_UP, "UP"},    {VK_RIGHT, "RIGHT"},   {VK_DOWN, "DOWN"},
    {VK_HOME, "HOME"},
};

// A code of a key or character: the messages carry one byte.
bool ParseCode(std::string_view s, WPARAM& code) {
  unsigned v = 0;
  if (s.size() < 2 || s[0] != '#' || !ParseNumberText(s.substr(1), v) || v > 0xFF) return false;
  code = v;
  return true;
}

std::string KeyText(WPARAM key) {
  for (const KeyName& k : kKeyNames)
    if (k.key == key) return k.name;
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))
    return std::string(1, static_cast<char>(key));
  return "#" + std::to_string(key);
}

bool ParseKey(std::string_view s, WPARAM& key) {
  for (const KeyName& k : kKeyNames)
    if (s == k.name) {
      key = k.key;
      return true;
    }
  if (s.size() == 1 && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= '0' && s[0] <= '9'))) {
    key = static_cast<WPARAM>(s[0]);
    return true;
  }
  return ParseCode(s, key);
}

// A printable character stands for itself; space, '#'-free control codes and bytes above 126 are
// written by number, so that every token is one word of plain ASCII.
std::string CharText(WPARAM ch) {
  if (ch > 32 && ch < 127) return std::string(1, static_cast<char>(ch));
  return "#" + std::to_string(ch);
}

bool ParseChar(std::string_view s, WPARAM& ch) {
  if (s.size() == 1 && s[0] > 32 && s[0] < 127) {
    ch = static_cast<WPARAM>(static_cast<unsigned char>(s[0]));
    return true;
  }
  return ParseCode(s, ch);
}

std::string EntryText(const JournalEntry& e) {
  switch (e.message) {
    case WM_KEYDOWN: return "d:" + KeyText(e.wParam);
    case WM_KEYUP: return "u:" + KeyText(e.wParam);
    case WM_CHAR: return "c:" + CharText(e.wParam);
    default: return "close";
  }
}

bool ParseEntry(std::string_view s, JournalEntry& e) {
  if (s == "close") {
    e = {WM_CLOSE, 0};
    return true;
  }
  if (s.size() < 3 || s[1] != ':') return false;
  const std::string_view value = s.substr(2);
  WPARAM code = 0;
  switch (s[0]) {
    case 'd':
      e.message = WM_KEYDOWN;
      if (!ParseKey(value, code)) return false;
      break;
    case 'u':
      e.message = WM_KEYUP;
      if (!ParseKey(value, code)) return false;
      break;
    case 'c':
      e.message = WM_CHAR;
      if (!ParseChar(value, code)) return false;
      break;
    default: return false;
  }
  e.wParam = static_cast<std::uint16_t>(code);  // one byte, as ParseCode allows
  return true;
}

// Words separated by single spaces; an empty word (two spaces, or one at either end) is a fault.
bool SplitWords(std::string_view line, std::vector<std::string_view>& words) {
  words.clear();
  std::size_t start = 0;
  while (true) {
    const std::size_t space = line.find(' ', start);
    const std::string_view word = line.substr(start, space - start);
    if (word.empty()) return false;
    words.push_back(word);
    if (space == std::string_view::npos) return true;
    start = space + 1;
  }
}

// "key=value" with the expected key.
bool Field(std::string_view word, std::string_view key, std::string_view& value) {
  if (word.size() <= key.size() || word.substr(0, key.size()) != key || word[key.size()] != '=')
    return false;
  value = word.substr(key.size() + 1);
  return true;
}

std::string Quoted(std::string_view s) {
  constexpr std::size_t kShown = 40;
  std::string out = "\"";
  for (char c : s.substr(0, kShown)) out += (c >= 32 && c < 127) ? c : '?';
  if (s.size() > kShown) out += "...";
  return out + "\"";
}

class Parser {
 public:
  Parser(const std::string& name, Recording& r) : name_(name), r_(r) {}

  bool Header(std::string_view line) {
    std::vector<std::string_view> w;
    if (!SplitWords(line, w) || w[0] != kMagic)
      return Fail("not a Velmora recording: the first line must start with \"velmora-recording\"");
    int version = 0;
    if (w.size() < 2 || !ParseNumberText(w[1], version))
      return Fail("the format version after \"velmora-recording\" is missing or not a number");
    if (version != kRecordingFormatVersion)
      return Fail("recording format version " + std::string(w[1]) +
                  " is unknown to this program, which reads version " +
                  std::to_string(kRecordingFormatVersion));
    static const char* const kKeys[] = {"program", "kind",    "seed",       "dt",
                                        "mode",    "minutes", "spawn-every"};
    if (w.size() != 2 + std::size(kKeys))
      return Fail("the header must hold program, kind, seed, dt, mode, minutes and spawn-every");
    std::string_view v[std::size(kKeys)];
    for (std::size_t i = 0; i < std::size(kKeys); ++i)
      if (!Field(w[2 + i], kKeys[i], v[i]))
        return Fail(std::string("expected ") + kKeys[i] + "=... in the header, found " +
                    Quoted(w[2 + i]));
    // The writer never leaves the version empty, so an empty one would not read back the same.
    if (v[0].empty()) return Fail("program must not be empty");
    for (char c : v[0])
      if (c <= 32 || c >= 127) return Fail("program must be printable ASCII");
    r_.program = std::string(v[0]);
    if (v[1] == "match") r_.kind = RecordingKind::Match;
    else if (v[1] == "free") r_.kind = RecordingKind::Free;
    else return Fail("kind must be match or free, not " + Quoted(v[1]));
    if (!ParseNumberText(v[2], r_.seed))
      return Fail("seed must be a whole number up to 4294967295");
    if (!ParseControlModeName(v[4], r_.mode))
      return Fail("mode must be fuzzy, user or crisp, not " + Quoted(v[4]));
    if (r_.kind == RecordingKind::Free) {
      if (v[3] != "variable" || v[5] != "0" || v[6] != "0")
        return Fail("a free game has dt=variable minutes=0 spawn-every=0");
      r_.dt = r_.minutes = r_.spawnEvery = 0.0;
      return true;
    }
    if (!ParseNumberText(v[3], r_.dt) || r_.dt <= 0.0 || r_.dt > 1.0)
      return Fail("dt must be a number above 0 and at most 1");
    if (!ParseNumberText(v[5], r_.minutes) || r_.minutes <= 0.0 ||
        r_.minutes * 60.0 / r_.dt > static_cast<double>(kMaxRecordingFrames) ||
        RecordingMatchFrames(r_) < 1)
      return Fail("minutes must be a number that gives between 1 and 1000000000 frames of dt");
    if (!ParseNumberText(v[6], r_.spawnEvery) || r_.spawnEvery < 0.0 ||
        (r_.spawnEvery > 0.0 && r_.spawnEvery < r_.dt))
      return Fail("spawn-every must be 0 or at least one step (dt)");
    return true;
  }

  bool Body(std::string_view line) {
    if (ended_) return Fail("text after the end line");
    if (line == "scenario" || line.substr(0, 9) == "scenario ") return ScenarioLine(line);
    std::vector<std::string_view> w;
    if (!SplitWords(line, w)) return Fail("empty words: words are separated by one space");
    if (w[0] == "frame") return Frame(w);
    if (w[0] == "sum") return Sum(w);
    if (w[0] == "end") return End(w);
    return Fail("expected a frame, sum or end line, found " + Quoted(w[0]));
  }

  bool Finish(std::size_t lines) {
    line_ = lines;
    if (!ended_) return Fail("the recording stops before its end line (cut off?)");
    return true;
  }

  void Line(std::size_t n) { line_ = n; }
  const std::string& Error() const { return error_; }

  bool Fail(const std::string& what) {
    error_ = name_ + ":" + std::to_string(line_) + ": " + what;
    return false;
  }

 private:
  // The scenario's text, a line of it per line, before any frame.
  bool ScenarioLine(std::string_view line) {
    if (r_.kind != RecordingKind::Match) return Fail("a free game has no scenario");
    if (lastFrame_ >= 0 || lastSum_ > 0) return Fail("the scenario comes before the frames");
    const std::string_view text = line.size() > 9 ? line.substr(9) : std::string_view();
    for (char c : text)
      if (c < 32 || c > 126) return Fail("a scenario line is printable ASCII");
    r_.scenario += std::string(text) + "\n";
    return true;
  }

  bool Frame(const std::vector<std::string_view>& w) {
    RecordedFrame f;
    if (w.size() < 2 || !ParseNumberText(w[1], f.index) || f.index < 0 ||
        f.index > kMaxRecordingFrames)
      return Fail("a frame line starts with its frame number");
    std::size_t i = 2;
    std::string_view dt;
    if (w.size() > 2 && Field(w[2], "dt", dt)) {
      if (!ParseNumberText(dt, f.dt) || f.dt <= 0.0) return Fail("dt must be a number above 0");
      ++i;
    }
    for (; i < w.size(); ++i) {
      JournalEntry e;
      if (!ParseEntry(w[i], e)) return Fail("not a message: " + Quoted(w[i]));
      f.messages.push_back(e);
    }
    // Time order: after the frames before it and after the checksums taken before it.
    if (f.index <= lastFrame_ || f.index < lastSum_)
      return Fail("frame " + std::to_string(f.index) + " is out of order");
    if (r_.kind == RecordingKind::Match) {
      if (f.dt != 0.0) return Fail("a frame of a match carries no dt: every step is the header's");
      if (f.messages.empty()) return Fail("a frame line of a match lists at least one message");
    } else {
      // Every step of a free game is stored, one line per frame; a last line without dt holds
      // the messages that came after the last step.
      if (afterLast_) return Fail("a frame line follows the line without dt");
      if (f.index != steps_) return Fail("frame " + std::to_string(steps_) + " is missing");
      if (f.dt != 0.0) ++steps_;
      else if (f.messages.empty())
        return Fail("a frame line without dt lists at least one message");
      else afterLast_ = true;
    }
    lastFrame_ = f.index;
    r_.frames.push_back(std::move(f));
    return true;
  }

  bool Sum(const std::vector<std::string_view>& w) {
    RecordedChecksum c;
    if (w.size() != 3 || !ParseNumberText(w[1], c.frames) ||
        !ParseChecksum(std::string(w[2]), c.sum))
      return Fail("a sum line is \"sum FRAMES CHECKSUM\" with 16 hex digits");
    if (c.frames < 1 || c.frames > kMaxRecordingFrames || c.frames <= lastSum_ ||
        c.frames <= lastFrame_ || (r_.kind == RecordingKind::Free && c.frames != steps_))
      return Fail("the sum after frame " + std::string(w[1]) + " is out of order");
    lastSum_ = c.frames;
    r_.checksums.push_back(c);
    return true;
  }

  bool End(const std::vector<std::string_view>& w) {
    const bool match = r_.kind == RecordingKind::Match;
    if (w.size() != (match ? 8u : 6u))
      return Fail(match ? "the end line is \"end FRAMES complete|incomplete CHECKSUM kills=K "
                          "deaths=D packs=P shells=S\""
                        : "the end line is \"end FRAMES ended CHECKSUM kills=K deaths=D\"");
    std::int64_t frames = 0;
    if (!ParseNumberText(w[1], frames) || frames < 0 || frames > kMaxRecordingFrames)
      return Fail("the end line starts with the number of frames");
    if (frames < lastFrame_ || frames < lastSum_ ||
        (r_.kind == RecordingKind::Free && frames != steps_))
      return Fail("the end line's " + std::to_string(frames) +
                  " frames disagree with the lines before it");
    if (match) {
      const std::int64_t full = RecordingMatchFrames(r_);
      if (w[2] == "complete") r_.complete = true;
      else if (w[2] != "incomplete") return Fail("a match ends complete or incomplete");
      if (frames > full || r_.complete != (frames == full))
        return Fail("a match of " + std::to_string(full) + " frames cannot end " +
                    std::string(w[2]) + " after " + std::to_string(frames));
    } else if (w[2] != "ended") {
      return Fail("a free game ends with the word ended");
    }
    if (!ParseChecksum(std::string(w[3]), r_.finalSum))
      return Fail("the end line's checksum must be 16 hex digits");
    static const char* const kCounts[] = {"kills", "deaths", "packs", "shells"};
    std::int32_t* slots[] = {&r_.counts.kills, &r_.counts.deaths, &r_.counts.packs,
                             &r_.counts.shells};
    for (std::size_t i = 4; i < w.size(); ++i) {
      std::string_view v;
      if (!Field(w[i], kCounts[i - 4], v) || !ParseNumberText(v, *slots[i - 4]) ||
          *slots[i - 4] < 0)
        return Fail(std::string("expected ") + kCounts[i - 4] + "=<count> in the end line");
    }
    r_.frameCount = frames;
    ended_ = true;
    return true;
  }

  const std::string& name_;
  Recording& r_;
  std::size_t line_ = 1;
  std::string error_;
  std::int64_t lastFrame_ = -1;  // the index of the last frame line
  std::int64_t lastSum_ = 0;     // the frames of the last sum line
  std::int64_t steps_ = 0;       // a free game's frame lines with a dt so far
  bool afterLast_ = false;       // a free game's line without dt was read
  bool ended_ = false;
};

}  // namespace

std::int64_t RecordingMatchFrames(const Recording& r) {
  if (r.kind != RecordingKind::Match || !(r.dt > 0.0)) return 0;
  // The same count as the arena's: the match's duration in whole steps.
  return std::llround(r.minutes * 60.0 / r.dt);
}

void WriteRecording(const Recording& r, const std::function<void(std::string_view)>& write) {
  std::string program = r.program.empty() ? "unknown" : r.program;
  for (char& c : program)
    if (c <= 32 || c >= 127) c = '_';
  const bool match = r.kind == RecordingKind::Match;
  std::string out =
      std::string(kMagic) + " " + std::to_string(kRecordingFormatVersion) + " program=" + program +
      " kind=" + (match ? "match" : "free") + " seed=" + std::to_string(r.seed) +
      " dt=" + (match ? ShortestText(r.dt) : "variable") + " mode=" + ControlModeName(r.mode) +
      " minutes=" + (match ? ShortestText(r.minutes) : "0") +
      " spawn-every=" + (match ? ShortestText(r.spawnEvery) : "0") + "\n";
  // Handed out a few lines at a time: a long match's text is never built whole.
  const auto flush = [&](bool always) {
    if (always || out.size() >= 1 << 16) {
      write(out);
      out.clear();
    }
  };
  // The scenario's text line by line; a last line without its newline reads back with one.
  for (std::size_t start = 0; match && start < r.scenario.size();) {
    std::size_t end = r.scenario.find('\n', start);
    if (end == std::string::npos) end = r.scenario.size();
    const std::string line = r.scenario.substr(start, end - start);
    out += line.empty() ? "scenario\n" : "scenario " + line + "\n";
    start = end + 1;
  }
  // A checksum taken after n frames goes before the messages of frame n.
  auto sum = r.checksums.begin();
  const auto writeSumsUpTo = [&](std::int64_t frames) {
    for (; sum != r.checksums.end() && sum->frames <= frames; ++sum) {
      out += "sum " + std::to_string(sum->frames) + " " + ChecksumText(sum->sum) + "\n";
      flush(false);
    }
  };
  for (const RecordedFrame& f : r.frames) {
    writeSumsUpTo(f.index);
    out += "frame " + std::to_string(f.index);
    if (f.dt != 0.0) out += " dt=" + ShortestText(f.dt);
    for (const JournalEntry& e : f.messages) out += " " + EntryText(e);
    out += "\n";
    flush(false);
  }
  writeSumsUpTo(r.frameCount);
  out += "end " + std::to_string(r.frameCount) + " " +
         (match ? (r.complete ? "complete" : "incomplete") : "ended") + " " +
         ChecksumText(r.finalSum) + " kills=" + std::to_string(r.counts.kills) +
         " deaths=" + std::to_string(r.counts.deaths);
  if (match)
    out +=
        " packs=" + std::to_string(r.counts.packs) + " shells=" + std::to_string(r.counts.shells);
  out += "\n";
  flush(true);
}

std::string FormatRecording(const Recording& r) {
  std::string out;
  WriteRecording(r, [&](std::string_view piece) { out += piece; });
  return out;
}

namespace {

// Takes a recording's lines one at a time, so that a file is read as a stream and never held
// whole: a recording of a long match is mostly its frame lines.
class LineReader {
 public:
  LineReader(const std::string& name, Recording& r) : p_(name, r) {}

  // One line without its '\n'; cut when the text ended before the line's '\n'.
  bool Line(std::string_view line, bool cut) {
    ++lineNo_;
    p_.Line(lineNo_);
    if (cut) {
      // The first line of a file that is not a recording says so, whatever its end.
      if (lineNo_ == 1 && line.substr(0, kMagic.size()) != kMagic) p_.Header(line);
      else p_.Fail("the line is cut off: the file ends in the middle of it");
      return false;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find('\0') != std::string_view::npos) {
      if (lineNo_ == 1) p_.Header("");
      else p_.Fail("the line holds a NUL byte");
      return false;
    }
    return lineNo_ == 1 ? p_.Header(line) : p_.Body(line);
  }

  bool Finish() {
    if (lineNo_ == 0) return p_.Fail("empty file, not a Velmora recording");
    return p_.Finish(lineNo_);
  }
  const std::string& Error() const { return p_.Error(); }

 private:
  Parser p_;
  std::size_t lineNo_ = 0;
};

}  // namespace

bool ParseRecording(std::string_view text, const std::string& name, Recording& out,
                    std::string& error) {
  Recording r;
  LineReader reader(name, r);
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t newline = text.find('\n', start);
    const bool cut = newline == std::string_view::npos;
    if (!reader.Line(text.substr(start, cut ? std::string_view::npos : newline - start), cut)) {
      error = reader.Error();
      return false;
    }
    start = newline + 1;
  }
  if (!reader.Finish()) {
    error = reader.Error();
    return false;
  }
  out = std::move(r);
  return true;
}

bool LoadRecording(const std::string& path, Recording& out, std::string& error) {
  // Only a regular file: opening a FIFO would wait for a writer that never comes, and a device
  // never ends.
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    error = path + ": not a regular file, so not a recording";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open the recording";
    return false;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) {
    error = path + ": cannot read the recording";
    return false;
  }
  if (static_cast<std::size_t>(size) > kMaxRecordingBytes) {
    error = path + ": " + std::to_string(size) + " bytes is too large for a recording";
    return false;
  }
  in.seekg(0);
  // Line by line: the text is never held whole beside what is read from it.
  Recording r;
  LineReader reader(path, r);
  std::string line;
  std::streamoff read = 0;
  while (read < size && std::getline(in, line)) {
    read += static_cast<std::streamoff>(line.size()) + (in.eof() ? 0 : 1);
    if (!reader.Line(line, in.eof())) {
      error = reader.Error();
      return false;
    }
  }
  if (in.bad() || read != size) {
    error = path + ": cannot read the recording";
    return false;
  }
  if (!reader.Finish()) {
    error = reader.Error();
    return false;
  }
  out = std::move(r);
  return true;
}

bool SaveRecording(const std::string& path, const Recording& recording, std::string& error) {
  // Written beside the target and renamed over it once whole: a full disk or a crash leaves the
  // previous file as it was, never a recording cut short under the right name.
  const std::string scratch = path + ".part-" + std::to_string(getpid());
  {
    std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
    if (!out) {
      error = "cannot write the recording " + path;
      return false;
    }
    WriteRecording(recording,
                   [&](std::string_view piece) { out.write(piece.data(), piece.size()); });
    out.close();
    if (!out) {
      std::remove(scratch.c_str());
      error = "cannot write the recording " + path + " whole";
      return false;
    }
  }
  if (std::rename(scratch.c_str(), path.c_str()) != 0) {
    error = "cannot write the recording " + path + ": " + std::strerror(errno);
    std::remove(scratch.c_str());
    return false;
  }
  return true;
}

bool RecordingWritable(const std::string& path, std::string& error) {
  // Nothing is created: the folder must take a new file, and a file already there be writable.
  std::string folder =
      path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  if (folder.empty()) folder = ".";
  struct stat st {};
  const bool exists = stat(path.c_str(), &st) == 0;
  if ((exists && (!S_ISREG(st.st_mode) || access(path.c_str(), W_OK) != 0)) ||
      access(folder.c_str(), W_OK | X_OK) != 0) {
    error = "cannot write the recording " + path +
            (exists && !S_ISREG(st.st_mode) ? ": not a regular file" : "");
    return false;
  }
  return true;
}
