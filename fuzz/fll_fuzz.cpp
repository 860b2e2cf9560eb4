// libFuzzer target: every input is the text of an FLL file for an fll: controller. A file the game
// refuses must be refused with a message that names it ("in.fll:" and the line where known); a
// file it takes is scored on a few sights like those of a match, and every desirability must be a
// finite number. Neither may crash, whatever the file's size or nesting: rules and formulas deep
// enough to overflow fuzzylite's recursion are refused before fuzzylite reads them.
//
// The seed corpus is the shipped controllers/ folder; fll.dict holds the language's words and the
// game's variable names. Run with -max_len well beyond 4096 so that long and deep files are tried.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ai/fll_controller.h"
#include "ai/state_machine.h"

namespace {

// The start of a match, a hurt tank near a pack and an enemy, and the stand-ins of an empty field.
MachineSight Sight(int which) {
  MachineSight s;
  s.health = which == 0 ? 100.0f : which == 1 ? 20.0f : 0.0f;
  s.threat = which == 1 ? 0.85f : 0.0f;
  s.packs = which == 1 ? 2 : 0;
  s.packDistance = which == 1 ? 120.0f : kFllNothingDistance;
  s.enemies = which == 2 ? 0 : 4;
  s.enemyThreat = which == 2 ? 10000.0f : 0.3f;
  s.enemyDistance = which == 2 ? kFllNothingDistance : 450.0f;
  s.fireTimer = which == 0 ? 0.0f : 3.5f;
  s.state = which == 2 ? 5 : which;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto rules = ReadFllRules(text, "in.fll", error);
  if (!rules) {
    if (error.rfind("in.fll:", 0) != 0) {
      std::fprintf(stderr, "refused without naming the file: %s\n", error.c_str());
      std::abort();
    }
    return 0;
  }
  for (int which = 0; which < 3; ++which) {
    const StateScores s = rules->Score(Sight(which));
    for (const float v : {s.run, s.getHealth, s.gotoAttack, s.attack}) {
      if (!std::isfinite(v)) {
        std::fprintf(stderr, "a desirability that is not finite: %g\n", static_cast<double>(v));
        std::abort();
      }
    }
  }
  return 0;
}
