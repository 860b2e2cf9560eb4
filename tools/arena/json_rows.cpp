#include "tools/arena/json_rows.h"

#include <charconv>
#include <cmath>
#include <nlohmann/detail/conversions/to_chars.hpp>

void AppendJsonNumber(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // nlohmann's own conversion, the one its dump calls: std::to_chars gives the shortest digits,
  // and Grisu2 does not always (59.930069930069934 has a 16-digit twin that reads back the same),
  // so only this one keeps the rows as they have always been written.
  char buffer[64];
  const char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, static_cast<std::size_t>(end - buffer));
}

void AppendJsonNumber(std::string& out, std::int64_t v) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

void AppendJsonNumber(std::string& out, std::uint64_t v) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

namespace {

// How many bytes the UTF-8 sequence at s[i] holds when it is well formed (Unicode's table of
// well-formed sequences: no overlong forms, no surrogates, nothing above U+10FFFF); 0 when it is
// not, with `bad` set to the bytes a decoder consumes before it sees so: the lead byte alone, or
// the lead and the continuation bytes that fitted.
std::size_t SequenceLength(std::string_view s, std::size_t i, std::size_t& bad) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  bad = 1;
  if (length == 0) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= s.size()) {
      bad = k;
      return 0;
    }
    const unsigned char c = byte(i + k);
    const bool fits = k == 1 ? c >= low && c <= high : c >= 0x80 && c <= 0xBF;
    if (!fits) {
      bad = k;
      return 0;
    }
  }
  return length;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // Keys and mode names are plain text: nothing in them to escape or check.
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
    ++i;
  }
  out.append(s.data(), i);
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      std::size_t bad = 0;
      const std::size_t length = SequenceLength(s, i, bad);
      if (length > 0) {
        out.append(s.data() + i, length);
        i += length;
      } else {
        // The decoder stops at the first byte that does not fit: a lead byte that cannot start a
        // sequence is dropped, and a byte that cannot continue one is read again as a start.
        out += "\xEF\xBF\xBD";
        i += bad;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

void JsonLayout::Open(char bracket) {
  out_ += bracket;
  members_[depth_ < kMaxDepth ? depth_ : kMaxDepth - 1] = 0;
  ++depth_;
}

void JsonLayout::Close(char bracket) {
  --depth_;
  if (members_[depth_ < kMaxDepth ? depth_ : kMaxDepth - 1] > 0) {
    out_ += '\n';
    out_.append(static_cast<std::size_t>(indent_) + 2 * depth_, ' ');
  }
  out_ += bracket;
}

void JsonLayout::NextLine() {
  int& members = members_[depth_ - 1 < kMaxDepth ? depth_ - 1 : kMaxDepth - 1];
  out_ += members++ > 0 ? ",\n" : "\n";
  out_.append(static_cast<std::size_t>(indent_) + 2 * depth_, ' ');
}

std::string QuotedKey(std::string_view key) {
  std::string quoted;
  AppendJsonString(quoted, key);
  return quoted + ": ";
}

void JsonLayout::Key(std::string_view key) {
  NextLine();
  AppendJsonString(out_, key);
  out_ += ": ";
}
