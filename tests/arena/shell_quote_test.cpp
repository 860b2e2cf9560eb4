// Shell quoting of the arena's printed commands: plain words stay as they are (the published
// tables' command lines are unchanged), and every other word reads back through a real shell as
// the one word it was.
#include "play/shell_quote.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// What `sh -c` makes of the command line: each word it reads, ended by a line feed.
std::string ShellWords(const std::string& line) {
  const std::string command = "sh -c " + ShellQuote("printf '%s\\n' " + line);
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "popen failed";
  std::string out;
  char buf[256];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  pclose(pipe);
  return out;
}

TEST(ShellQuote, PlainWordsStayAndOthersReadBackAsOneWord) {
  const struct {
    const char* word;
    const char* quoted;
  } table[] = {
      {"fuzzy,crisp,idle", "fuzzy,crisp,idle"},
      {"h=fll:controllers/hunter.fll", "h=fll:controllers/hunter.fll"},
      {"scenario.health-cap=50", "scenario.health-cap=50"},
      {"0.014285714285714285", "0.014285714285714285"},
      {"", "''"},
      {"a b", "'a b'"},
      {"it's", "'it'\\''s'"},
      {"''", "''\\'''\\'''"},
      {"$HOME", "'$HOME'"},
      {"`id`", "'`id`'"},
      {"~/x", "'~/x'"},
      {"#not a comment", "'#not a comment'"},
      {"a\\b", "'a\\b'"},
      {"x;rm -rf y", "'x;rm -rf y'"},
      {"*.vsc", "'*.vsc'"},
      {"line\nbreak", "'line\nbreak'"},
      {"\"quoted\"", "'\"quoted\"'"},
  };
  std::string line;
  std::string expected;
  for (const auto& row : table) {
    EXPECT_EQ(ShellQuote(row.word), row.quoted) << row.word;
    line += " " + ShellQuote(row.word);
    expected += std::string(row.word) + "\n";
  }
  // All of them on one line, as a printed command holds them.
  EXPECT_EQ(ShellWords(line), expected);
}

}  // namespace
