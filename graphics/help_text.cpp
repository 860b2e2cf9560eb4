#include "graphics/help_text.h"

const HelpLine kHelpLines[] = {
    {"Keys", nullptr},
    {"Up", "drive forward"},
    {"Left, Right", "turn"},
    {"Space", "fire (user control only)"},
    {"Shift", "next mode: fuzzy, user, crisp"},
    {"Tab", "open or close the console"},
    {"Escape", "quit"},
    {"F1, F2, F3", "this help, controllers, legend"},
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

std::string HelpText() {
  std::string text;
  for (std::size_t i = 0; i < kHelpLineCount; ++i) {
    const HelpLine& line = kHelpLines[i];
    if (line.does == nullptr) {
      text += std::string(i == 0 ? "" : "\n") + line.what + ":\n";
      continue;
    }
    std::string entry = std::string("  ") + line.what;
    entry.resize(entry.size() < 24 ? 24 : entry.size() + 1, ' ');
    text += entry + line.does + "\n";
  }
  return text;
}
