/*
 * Holds the help wording as rows of two strings and lays the game's rows out as text. A null
 * second string makes a row a heading, which HelpText and the help panel both test for. The counts
 * are worked out beside the tables, since the extern declarations leave the array sizes open.
 */
#include "graphics/help_text.h"

// DrawHelp gives each row one text line from a fixed top, without wrapping, so a new row makes the
// panel taller.
const HelpLine kHelpLines[] = {
    {"Keys", nullptr},
    {"Up", "drive forward"},
    {"Left, Right", "turn"},
    {"Space", "fire (user control only)"},
    {"Shift", "next mode: fuzzy, user, crisp"},
    {"Tab", "open or close the console"},
    {"Escape", "quit"},
    {"F1, F2, F3", "this help, controllers, legend"},
    {"F4", "move the controllers' panel"},
    {"Console commands (positions in tiles)", nullptr},
    {"health", "a health pack on a random tile"},
    {"health col row", "a health pack on that tile"},
    {"tank", "a small enemy tank, random tile"},
    {"tank big|med|small", "that size on a random tile"},
    {"tank size col row", "that size on that tile"},
    {"kill", "the good tank dies and respawns"},
    {"l (empty line)", "recalls the newest console line"},
    {"Counters", nullptr},
    {"Crisp Tanks:", "deaths of the good tank"},
    {"Velmora:", "enemy tanks it destroyed"},
};
const std::size_t kHelpLineCount = sizeof kHelpLines / sizeof kHelpLines[0];

// The counter rows match those of kHelpLines word for word; new wording belongs in both.
const HelpLine kViewerHelpLines[] = {
    {"Viewer keys", nullptr},
    {"Space", "pause or play on"},
    {". (paused)", "one frame on"},
    {"+, -", "faster, slower (x0.25 to x16)"},
    {"Left, Right", "5 s back, 5 s on"},
    {"Page Up, Down", "previous, next kill or death"},
    {"Home, End", "the start, the end (paused)"},
    {"Escape", "end the viewing"},
    {"F1, F2, F3", "this help, controllers, legend"},
    {"F4", "move the controllers' panel"},
    {"Timeline", nullptr},
    {"green above", "a kill by the good tank"},
    {"red below", "a death of the good tank"},
    {"yellow", "where the viewing stands"},
    {"Counters", nullptr},
    {"Crisp Tanks:", "deaths of the good tank"},
    {"Velmora:", "enemy tanks it destroyed"},
};
const std::size_t kViewerHelpLineCount = sizeof kViewerHelpLines / sizeof kViewerHelpLines[0];

std::string HelpText() {
  std::string text;
  for (std::size_t i = 0; i < kHelpLineCount; ++i) {
    const HelpLine& line = kHelpLines[i];
    if (line.does == nullptr) {
      text += std::string(i == 0 ? "" : "\n") + line.what + ":\n";
      continue;
    }
    std::string entry = std::string("  ") + line.what;
    // Pads to 24 characters, or adds one space to a longer entry, so the description never touches
    // it: "Up" with its indent has 4 and gets 20 spaces.
    entry.resize(entry.size() < 24 ? 24 : entry.size() + 1, ' ');
    text += entry + line.does + "\n";
  }
  return text;
}
