/*
 * Keeps one table of driving modes in which a mode's number is its index. It is built on first
 * use, with the control modes at their own values and idle right after them, and it only grows, so
 * numbers given out earlier stay valid. Names become modes by a search through the table. The
 * accessors index it without a range check, so a PlayMode must be a built-in one or come from
 * ParseMode, AddMode or AddModeWith.
 */
#include "play/modes.h"

#include <cstddef>

#include "ai/controller.h"

namespace {

struct ModeEntry {
  std::string name;
  std::unique_ptr<Controller> controller;
  int controlMode;
};

// Made before any worker process starts, so that every worker inherits the same controllers.
std::vector<ModeEntry>& Modes() {
  static std::vector<ModeEntry> modes = [] {
    std::vector<ModeEntry> built;
    for (int mode = 0; mode < kControlModes; ++mode) {
      // The person's keys act in the world step, as nobody's do for idle: the same controller.
      const char* controller = mode == ControlMode::User ? "idle" : ControlModeName(mode);
      built.push_back({ControlModeName(mode), FindController(controller)->make(), mode});
    }
    built.push_back({"idle", FindController("idle")->make(), ControlMode::User});
    return built;
  }();
  return modes;
}

ModeEntry& EntryOf(PlayMode mode) { return Modes()[static_cast<std::size_t>(mode)]; }

// Where a mode's column goes: user after everything else.
int ColumnRank(PlayMode mode) {
  switch (mode) {
    case PlayMode::Fuzzy: return 0;
    case PlayMode::Crisp: return 1;
    case PlayMode::Idle: return 2;
    case PlayMode::User: return 1 << 30;
  }
  // Added modes are numbered from kBuiltInModes, above idle's rank, so their numbers keep them in
  // the order of adding.
  return static_cast<int>(mode);
}

}  // namespace

// The text belongs to the table's entry, so the pointer holds only until the next mode is added,
// which may move the entries.
const char* ModeName(PlayMode mode) { return EntryOf(mode).name.c_str(); }

std::vector<std::string> StudyModeNames() {
  return {ModeName(PlayMode::Fuzzy), ModeName(PlayMode::Crisp), ModeName(PlayMode::Idle)};
}

bool ParseMode(const std::string& name, PlayMode& mode) {
  const std::vector<ModeEntry>& all = Modes();
  for (std::size_t i = 0; i < all.size(); ++i)
    if (name == all[i].name) {
      mode = static_cast<PlayMode>(i);
      return true;
    }
  return false;
}

bool AddMode(const std::string& name, PlayMode& mode, std::string& error) {
  if (ParseMode(name, mode)) return true;
  const ControllerEntry* entry = FindController(name);
  if (entry == nullptr) {
    error = "unknown controller \"" + name + "\"; the controllers are " + ControllerNames();
    return false;
  }
  mode = AddModeWith(name, entry->make(), entry->mode);
  return true;
}

PlayMode AddModeWith(const std::string& name, std::unique_ptr<Controller> controller,
                     int controlMode) {
  // ParseMode returns the first entry of a name, so a second entry under the same name could not
  // be reached through it.
  Modes().push_back({name, std::move(controller), controlMode});
  return static_cast<PlayMode>(Modes().size() - 1);
}

int ModeCount() { return static_cast<int>(Modes().size()); }

int ModeControlMode(PlayMode mode) { return EntryOf(mode).controlMode; }

Controller& ModeDriver(PlayMode mode) { return *EntryOf(mode).controller; }

bool ModeColumnBefore(PlayMode a, PlayMode b) { return ColumnRank(a) < ColumnRank(b); }
