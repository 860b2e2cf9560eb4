// JSON text written directly into a string, laid out byte for byte as nlohmann's dump(2) lays out
// the same values: the arena's match rows, a million of them in a long run, are written through it
// instead of through a JSON object per row. Called by the report's JSON writer, one row at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A number as nlohmann writes it: integers in plain decimal; a double in the shortest digits that
// read back as it (Grisu2, nlohmann's own), "0.0"-style when it is whole, and null when it is NaN
// or infinite.
void AppendJsonNumber(std::string& out, double v);
void AppendJsonNumber(std::string& out, std::int64_t v);
void AppendJsonNumber(std::string& out, std::uint64_t v);
inline void AppendJsonNumber(std::string& out, std::int32_t v) {
  AppendJsonNumber(out, static_cast<std::int64_t>(v));
}
inline void AppendJsonNumber(std::string& out, std::uint32_t v) {
  AppendJsonNumber(out, static_cast<std::uint64_t>(v));
}

// A string in quotes, escaped as nlohmann escapes it (UTF-8 kept as it is, control characters as
// \n, \t, ... or \u00XX). A string that is not valid UTF-8 is written with each bad sequence
// replaced by U+FFFD, as nlohmann's replacing error handler does, so that the text stays JSON.
void AppendJsonString(std::string& out, std::string_view s);

// A member's name as Key writes it, quoted, escaped and followed by ": ".
std::string QuotedKey(std::string_view key);

// Objects and arrays laid out as dump(2) does: each member on a line of its own, two spaces deeper
// than its container, and "{}" or "[]" when empty. indent is the depth, in spaces, of the line the
// first value opens on, so that a value can be written in place inside a larger document. At most
// kMaxDepth containers are open at once.
class JsonLayout {
 public:
  JsonLayout(std::string& out, int indent) : out_(out), indent_(indent) {}

  void OpenObject() { Open('{'); }
  void CloseObject() { Close('}'); }
  void OpenArray() { Open('['); }
  void CloseArray() { Close(']'); }
  // Starts the next member of the open object: its name, then a value follows.
  void Key(std::string_view key);
  // As Key, for a name already written as JSON with its ": " (QuotedKey): a row's names are the
  // same a million times over.
  void KeyText(std::string_view quoted) {
    NextLine();
    out_ += quoted;
  }
  // Starts the next item of the open array: a value follows.
  void Item() { NextLine(); }
  // A value already written as JSON.
  void Raw(std::string_view json) { out_ += json; }

  void Null() { out_ += "null"; }
  template <typename T>
  void Number(T v) {
    AppendJsonNumber(out_, v);
  }
  void String(std::string_view s) { AppendJsonString(out_, s); }

 private:
  void Open(char bracket);
  void Close(char bracket);
  void NextLine();

  // Deep enough for the arena's rows (three levels) and then some; kept in place, since a row is
  // laid out in well under a microsecond and an allocation for it would cost as much again.
  static constexpr std::size_t kMaxDepth = 16;

  std::string& out_;
  int indent_;
  // Per open container, outermost first: how many members it has so far.
  std::array<int, kMaxDepth> members_{};
  std::size_t depth_ = 0;
};
