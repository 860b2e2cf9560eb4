/*
 * Turns mode names into playable modes, plays one match at a time into a result row, and hashes
 * the texts and images that runs depend on. AddArenaMode sorts a name by its prefix; an fll: text
 * goes on to AddFllMode, which registers the engine and keeps the text with its hash in a map
 * shared by the whole process, where FllSourceOf finds it. PlayTask takes a mode number, steps the
 * match until it is done and adds its places to the shared heatTable when there is one. Texts,
 * scenarios and images all go through the same Sha256 class.
 */
#include "tools/arena/arena_match.h"

#include <openssl/evp.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "ai/fll_controller.h"
#include "app/driver.h"
#include "console/console.h"
#include "graphics/sprite.h"
#include "tools/arena/py_controller.h"
#include "world/image_files.h"

Sha256::Sha256() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
  EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr);
}

void Sha256::Add(const void* data, std::size_t size) {
  EVP_DigestUpdate(context_.get(), data, size);
}

std::string Sha256::Hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // Finalizing closes the digest, so one object gives one hash: no Add or second Hex may follow.
  // For SHA-256 size becomes 32, which makes 64 hex digits.
  EVP_DigestFinal_ex(context_.get(), digest, &size);
  std::string hex;
  // Two digits and the terminating null; %02x keeps the leading zero, so byte 10 gives "0a".
  char two[3];
  for (unsigned int i = 0; i < size; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

namespace {

// The SHA-256 of a file's bytes; false when the file cannot be read to its end.
bool FileSha256(const char* file, std::string& hex) {
  std::FILE* f = std::fopen(file, "rb");
  if (f == nullptr) return false;
  Sha256 sha;
  char buffer[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) sha.Add(buffer, got);
  // fread returns 0 both at the end of the file and on an error; only ferror tells them apart. On
  // an error hex is left as it was.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  if (ok) hex = sha.Hex();
  return ok;
}

// The text of every fll: mode as it was read, by mode.
std::map<PlayMode, FllSource>& FllSources() {
  // Map nodes do not move when others are added, so a pointer given out by FllSourceOf stays valid
  // as more modes are read.
  static std::map<PlayMode, FllSource> sources;
  return sources;
}

}  // namespace

bool AddArenaMode(const std::string& name, PlayMode& mode, std::string& error) {
  if (name == ModeName(PlayMode::User)) {
    error = "the mode \"user\" is a person's: its matches come from recordings (--players)";
    return false;
  }
  // A name that is already registered ends here, so its FLL file or Python policy is not loaded a
  // second time.
  if (ParseMode(name, mode)) return true;
  // The name is a column of the CSV and a word of the replay command.
  if (name.find_first_of(",\"\n\r") != std::string::npos) {
    error = "the controller name \"" + name + "\" holds a comma, a quote or a line break";
    return false;
  }
  // rfind with position 0 matches only at the start, so this is a prefix test; substr(4) then
  // leaves the file's path.
  if (name.rfind("fll:", 0) == 0) {
    // Read once: the text checked is the text played, and the one a shard carries.
    std::string text;
    return ReadFllText(name.substr(4), text, error) && AddFllMode(name, text, mode, error);
  }
  if (name.rfind("py:", 0) == 0) {
    std::unique_ptr<Controller> policy = PyController::Load(name.substr(3), error);
    if (!policy) return false;
    // A person's keys, posted before every frame: user control.
    mode = AddModeWith(name, std::move(policy), ControlMode::User);
    return true;
  }
  if (AddMode(name, mode, error)) return true;
  error += ", or fll:FILE for a fuzzy engine in an FLL file, or py:FILE for a Python policy";
  return false;
}

bool AddFllMode(const std::string& name, const std::string& text, PlayMode& mode,
                std::string& error) {
  const std::string sha256 = TextSha256(text);
  // Adding the same name with the same text again succeeds and gives the existing mode; the hashes
  // stand in for comparing the texts.
  if (ParseMode(name, mode)) {
    const FllSource* known = FllSourceOf(mode);
    if (known != nullptr && known->sha256 == sha256) return true;
    error = name + " is already read with another text";
    return false;
  }
  // The engine is built before anything is registered, so a text that fails to parse leaves
  // neither a mode nor a stored source.
  std::unique_ptr<Controller> engine = ReadFllController(text, name.substr(4), error);
  if (!engine) return false;
  mode = AddModeWith(name, std::move(engine), ControlMode::Fuzzy);
  FllSources().emplace(mode, FllSource{text, sha256});
  return true;
}

const FllSource* FllSourceOf(PlayMode mode) {
  const auto at = FllSources().find(mode);
  return at == FllSources().end() ? nullptr : &at->second;
}

std::string TextSha256(const std::string& text) {
  Sha256 sha;
  sha.Add(text.data(), text.size());
  return sha.Hex();
}

void AddPlaces(const Match& match, HeatMap& heat) {
  for (const Vector2& at : match.DeathPlaces()) heat.CountDeath(at);
  for (const Vector2& at : match.KillPlaces()) heat.CountKill(at);
}

ArenaResult PlayTask(const ArenaTask& task, const MatchScript& script) {
  const auto start = std::chrono::steady_clock::now();
  ArenaResult result;
  {
    // The block ends the match's lifetime before the clock is read, so wallSeconds covers its
    // setup and teardown as well as its frames.
    Match match(task, script);
    // A py: mode presses its keys between the frames, where a person's would come.
    auto* policy = dynamic_cast<PyController*>(&ModeDriver(task.mode));
    while (!match.Done()) {
      if (policy) policy->BeforeFrame(task.seed, match.FrameIndex());
      match.Frame();
    }
    // Assigns only the MatchResult part; player keeps its default of -1 and point is filled in
    // below.
    static_cast<MatchResult&>(result) = match.Result();
    if (heatTable) {
      HeatMap heat;
      AddPlaces(match, heat);
      heatTable->Add(static_cast<std::size_t>(task.heatGroup), heat);
    }
  }
  result.point = task.point;
  result.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

bool StartArena(bool headless, std::string& error) {
  return StartGame(headless ? Display::Headless : Display::Window, error);
}

bool ImagesHash(std::string& hash, std::string& error) {
  Sha256 all;
  for (const char* image : kImageFileNames) {
    std::string hex;
    if (!FileSha256(image, hex)) {
      error = std::string("cannot read ") + image + ": " + std::strerror(errno);
      return false;
    }
    // Two spaces and a line feed match sha256sum's output line; changing either, or the order of
    // the names, changes the final hash.
    const std::string line = hex + "  " + image + "\n";
    all.Add(line.data(), line.size());
  }
  hash = all.Hex();
  return true;
}

std::string ScenarioSha256(const Scenario& scenario) { return TextSha256(scenario.text); }

bool ImagesLoad(std::string& error) {
  for (const char* image : kImageFileNames) {
    // A new sprite for each image, so a texture from the one before cannot hide a failed load.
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
  // Trails the loop by one line, since the file's name is expected just before the failure
  // message. If the message is the very first line there is no name, and "an image" is returned.
  const std::string* previous = nullptr;
  for (const std::string& line : Console::Instance()->lines) {
    if (line == "Texture Failed to load") return previous ? *previous : "an image";
    previous = &line;
  }
  return {};
}
