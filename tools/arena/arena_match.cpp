#include "tools/arena/arena_match.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "ai/controller.h"
#include "ai/fll_controller.h"
#include "app/driver.h"
#include "console/console.h"
#include "graphics/sprite.h"
#include "world/control_mode.h"
#include "world/image_files.h"
#include "world/threat_map.h"
#include "world/world.h"
#include "world/world_step.h"

namespace {

// One mode of the run: its name as given, its controller and the control mode it stands in for.
struct Contestant {
  std::string name;
  std::unique_ptr<Controller> controller;
  int controlMode;
};

const char* const kModeNames[kArenaModes] = {"fuzzy", "crisp", "idle"};

// Made before any worker starts, so that every worker inherits the same controllers.
std::vector<Contestant>& Contestants() {
  static std::vector<Contestant> contestants = [] {
    std::vector<Contestant> built;
    for (const char* name : kModeNames) {
      const ControllerEntry* entry = FindController(name);
      built.push_back({name, entry->make(), entry->mode});
    }
    return built;
  }();
  return contestants;
}

Contestant& ContestantOf(ArenaMode mode) { return Contestants()[static_cast<std::size_t>(mode)]; }

// SHA-256 of a byte string, or of a file's bytes; as lower-case hex. False when the file cannot be
// read to its end.
class Sha256 {
 public:
  Sha256() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
    EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr);
  }
  void Add(const void* data, std::size_t size) { EVP_DigestUpdate(context_.get(), data, size); }
  std::string Hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(context_.get(), digest, &size);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < size; ++i) {
      std::snprintf(two, sizeof two, "%02x", digest[i]);
      hex += two;
    }
    return hex;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context_;
};

bool FileSha256(const char* file, std::string& hex) {
  std::FILE* f = std::fopen(file, "rb");
  if (f == nullptr) return false;
  Sha256 sha;
  char buffer[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) sha.Add(buffer, got);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  if (ok) hex = sha.Hex();
  return ok;
}

}  // namespace

const char* ModeName(ArenaMode mode) { return ContestantOf(mode).name.c_str(); }

std::vector<std::string> ModeNames() { return {std::begin(kModeNames), std::end(kModeNames)}; }

bool ParseMode(const std::string& name, ArenaMode& mode) {
  const std::vector<Contestant>& all = Contestants();
  for (std::size_t i = 0; i < all.size(); ++i)
    if (name == all[i].name) {
      mode = static_cast<ArenaMode>(i);
      return true;
    }
  return false;
}

bool AddMode(const std::string& name, ArenaMode& mode, std::string& error) {
  if (ParseMode(name, mode)) return true;
  // The name is a column of the CSV and a word of the replay command.
  if (name.find_first_of(",\"\n\r") != std::string::npos) {
    error = "the controller name \"" + name + "\" holds a comma, a quote or a line break";
    return false;
  }
  Contestant added{name, nullptr, ControlMode::Fuzzy};
  if (name.rfind("fll:", 0) == 0) {
    added.controller = LoadFllController(name.substr(4), error);
    if (!added.controller) return false;
  } else if (const ControllerEntry* entry = FindController(name)) {
    added.controller = entry->make();
    added.controlMode = entry->mode;
  } else {
    error = "unknown controller \"" + name + "\"; the controllers are " + ControllerNames() +
            ", or fll:FILE for a fuzzy engine in an FLL file";
    return false;
  }
  Contestants().push_back(std::move(added));
  mode = static_cast<ArenaMode>(Contestants().size() - 1);
  return true;
}

int ModeCount() { return static_cast<int>(Contestants().size()); }

bool IsUserMode(ArenaMode mode) {
  return static_cast<int>(mode) < ModeCount() && ContestantOf(mode).name == "user";
}

ArenaMode UserMode() {
  ArenaMode mode;
  if (ParseMode("user", mode)) return mode;
  // The person's keys act in the world step, as nobody's do for idle: the same controller.
  Contestants().push_back({"user", FindController("idle")->make(), ControlMode::User});
  return static_cast<ArenaMode>(Contestants().size() - 1);
}

std::int64_t MatchFrames(const MatchConfig& config) {
  return std::llround(config.minutes * 60.0 / config.dt);
}

double MatchResult::Hits() const {
  if (shells == 0) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(kills) / shells;
}

double MatchResult::StateSeconds(int state) const {
  if (state < 0 || state >= kStateSlots || frames == 0) return 0.0;
  // Frames counted per state times the one fixed step: exact, and independent of summing order.
  return seconds * static_cast<double>(stateFrames[state]) / static_cast<double>(frames);
}

double MatchResult::SecondsOffField() const {
  if (frames == 0) return 0.0;
  return seconds * static_cast<double>(offFieldFrames) / static_cast<double>(frames);
}

bool StartArena(bool headless, std::string& error) {
  return StartGame(headless ? Display::Headless : Display::Window, error);
}

bool ImagesPresent(std::string& missing) {
  for (const char* image : kImageFileNames) {
    struct stat st {};
    if (stat(image, &st) != 0 || !S_ISREG(st.st_mode)) {
      missing = image;
      return false;
    }
  }
  return true;
}

bool ImagesHash(std::string& hash, std::string& error) {
  Sha256 all;
  for (const char* image : kImageFileNames) {
    std::string hex;
    if (!FileSha256(image, hex)) {
      error = std::string("cannot read ") + image + ": " + std::strerror(errno);
      return false;
    }
    const std::string line = hex + "  " + image + "\n";
    all.Add(line.data(), line.size());
  }
  hash = all.Hex();
  return true;
}

bool ImagesLoad(std::string& error) {
  for (const char* image : kImageFileNames) {
    Sprite sprite;
    sprite.Load(image, false);
    if (sprite.texture == nullptr || sprite.GetWidth() == 0 || sprite.GetHeight() == 0) {
      error = std::string(image) + " does not load as an image (Texture Failed to load)";
      return false;
    }
  }
  return true;
}

std::string TextureFailure() {
  const std::string* previous = nullptr;
  for (const std::string& line : Console::Instance()->lines) {
    if (line == "Texture Failed to load") return previous ? *previous : "an image";
    previous = &line;
  }
  return {};
}

Match::Match(const MatchConfig& config, MatchScript script)
    : config_(config), script_(std::move(script)), frames_(MatchFrames(config)) {
  ResetWorld(true, config.seed);
  controllerParams = config.params;
  Contestant& contestant = ContestantOf(config.mode);
  controlMode = contestant.controlMode;
  SetModeController(controlMode, contestant.controller.get());
  contestant.controller->Start();
  if (script_.setup) script_.setup();
  result_.mode = config.mode;
  result_.seed = config.seed;
  result_.point = config.point;
  worldEvents = &events_;
}

Match::~Match() {
  if (worldEvents == &events_) worldEvents = nullptr;
  SetModeController(ContestantOf(config_.mode).controlMode, nullptr);
  if (heatTable) heatTable->Add(static_cast<std::size_t>(config_.heatGroup), heat_);
}

void Match::Spawn() {
  TypeLine("tank");
  TypeLine("health");
}

void Match::Frame() {
  if (Done()) return;
  if (world.goodTank == nullptr) {
    stopped_ = true;
    return;
  }
  if (config_.spawnEvery > 0.0) {
    // Spawn times are multiples of the interval; the tolerance keeps 700 steps of 1/70 s from
    // landing a rounding error short of 10 s.
    const double now = static_cast<double>(frame_) * config_.dt;
    while (now >= static_cast<double>(spawns_ + 1) * config_.spawnEvery * (1.0 - 1e-12)) {
      Spawn();
      ++spawns_;
    }
  }
  if (script_.beforeFrame) script_.beforeFrame(frame_);
  if (world.goodTank == nullptr) {
    stopped_ = true;
    return;
  }

  Tank* good = world.goodTank;
  const Vector2 from = good->position;

  SimulateFrame(config_.dt);

  // The events since the last frame: those of this step, and shots fired between the frames (by a
  // player's Space, or a script). A death typed at the console is counted, but it has no place on
  // the heat map and does not cut the distance driven in the step.
  bool diedInStep = false;
  for (const WorldEvent& e : events_.events) {
    switch (e.kind) {
      case WorldEventKind::Kill:
        ++result_.kills;
        heat_.CountKill(e.place);
        break;
      case WorldEventKind::Death:
        ++result_.deaths;
        if (!e.byCommand) {
          heat_.CountDeath(e.place);
          diedInStep = true;
        }
        break;
      case WorldEventKind::Pack: ++result_.packs; break;
      case WorldEventKind::ShotGood: ++result_.shells; break;
      case WorldEventKind::Hit:
      case WorldEventKind::ShotEnemy: break;
    }
  }
  events_.events.clear();
  if (IsOffScreen(*good)) ++result_.offFieldFrames;
  if (!diedInStep) {
    const double dx = static_cast<double>(good->position.x) - from.x;
    const double dy = static_cast<double>(good->position.y) - from.y;
    result_.distance += std::sqrt(dx * dx + dy * dy);
  }
  if (good->state >= 0 && good->state < kStateSlots) ++result_.stateFrames[good->state];

  ++frame_;
  result_.frames = frame_;
  result_.seconds = static_cast<double>(frame_) * config_.dt;
}

MatchResult RunMatch(const MatchConfig& config, const MatchScript& script) {
  const auto start = std::chrono::steady_clock::now();
  Match match(config, script);
  while (!match.Done()) match.Frame();
  MatchResult result = match.Result();
  result.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}
