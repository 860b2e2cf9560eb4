// The game's help: its keys, its console commands and what the two counters count, in one table,
// and the viewer's keys in another. The F1 panel draws the one that applies inside the window and
// `velmora --help` prints the game's on the terminal.
#pragma once

#include <cstddef>
#include <string>

struct HelpLine {
  const char* what;  // a key, a command, a counter, or a heading
  const char* does;  // null for a heading
};

extern const HelpLine kHelpLines[];
extern const std::size_t kHelpLineCount;
extern const HelpLine kViewerHelpLines[];
extern const std::size_t kViewerHelpLineCount;

// The table as plain text: headings on lines of their own, each entry indented with its
// description in a column.
std::string HelpText();
