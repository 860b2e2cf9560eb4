// The velmora Python module's native half: one match of the game, headless, stepped a frame at a
// time by a Python caller with a person's keys (EnvCore, which velmora.Env extends with its
// spaces), and the reading of a .vrec recording. The game keeps one global world, so a process
// holds at most one live EnvCore; velmora.VectorEnv runs more in more processes.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ai/controller_params.h"
#include "app/driver.h"
#include "app/recording.h"
#include "graphics/graphics.h"
#include "graphics/sprite.h"
#include "platform/executable_folder.h"
#include "platform/test_seam.h"
#include "play/match.h"
#include "play/match_row.h"
#include "play/scenario.h"
#include "python/policy_io.h"
#include "world/control_mode.h"
#include "world/image_files.h"
#include "world/world.h"
#include "world/world_checksum.h"

namespace py = pybind11;

namespace {

bool envLive = false;
bool gameStarted = false;

// Starts the game headless once per process, with the images read from folder: the module's
// process is Python's, so the folder the game takes for its own is the one the module names.
void StartOnce(const std::string& folder) {
  for (const char* image : kImageFileNames) {
    struct stat st {};
    const std::string path = folder + "/" + image;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      throw std::runtime_error("velmora: the game's images are not in " + folder + " (" + image +
                               " is missing); name their folder with assets= or VELMORA_ASSETS");
  }
  PlatformSetExecutableFolder(folder);
  if (gameStarted) return;
  // Python keeps Ctrl-C for itself: SDL must not turn SIGINT into a quit message.
  PlatformLeaveSignalsAlone();
  std::string error;
  if (!StartGame(Display::Headless, error))
    throw std::runtime_error("velmora: cannot start the graphics device: " + error);
  gameStarted = true;
  // The sprites' sizes are the collision boxes: a world without them is another game.
  for (const char* image : kImageFileNames) {
    Sprite sprite;
    sprite.Load(image, false);
    if (sprite.texture == nullptr || sprite.GetWidth() == 0)
      throw std::runtime_error(std::string("velmora: ") + image + " does not load as an image");
  }
}

// The match's counts so far, under the keys of the arena's CSV columns.
py::dict Info(const MatchResult& r) {
  py::dict info;
  info["seed"] = r.seed;
  info["frames"] = r.frames;
  info["seconds"] = r.seconds;
  for (const MatchMetric& metric : MatchMetrics(true)) {
    const double v = metric.value(r);
    if (metric.count) info[metric.key] = static_cast<long long>(v);
    else info[metric.key] = v;
  }
  return info;
}

class EnvCore {
 public:
  EnvCore(py::object scenario, double dt, py::object minutes, double spawnEvery, py::dict params,
          const std::string& assets) {
    if (envLive)
      throw std::runtime_error(
          "velmora: this process already has a live Env; the game keeps one world per process, "
          "so close() the other first, or run several in several processes (velmora.VectorEnv)");
    if (!(dt > 0.0) || !std::isfinite(dt)) throw py::value_error("dt must be a positive number");
    if (!(spawnEvery >= 0.0) || !std::isfinite(spawnEvery))
      throw py::value_error("spawn_every must be 0 or more seconds");
    config_.mode = PlayMode::User;
    config_.dt = dt;
    config_.spawnEvery = spawnEvery;
    if (!scenario.is_none()) {
      auto loaded = std::make_shared<Scenario>();
      std::string error;
      StartOnce(assets);  // a scenario by name is looked for beside the images
      if (!LoadScenario(py::str(scenario), *loaded, error)) throw py::value_error(error);
      config_.minutes = loaded->minutes;
      if (!IsClassic(*loaded)) config_.scenario = std::move(loaded);
    }
    if (!minutes.is_none()) config_.minutes = minutes.cast<double>();
    if (!(config_.minutes > 0.0) || !std::isfinite(config_.minutes))
      throw py::value_error("minutes must be a positive number");
    if (MatchFrames(config_) < 1) throw py::value_error("minutes is shorter than one frame");
    // The controllers' parameters, checked as the arena's --set checks them.
    const ControllerParams before = controllerParams;
    ResetParams();
    std::string error;
    for (const auto& [name, value] : params) {
      const std::string assignment =
          std::string(py::str(name)) + "=" +
          std::string(py::str(py::float_(py::reinterpret_borrow<py::object>(value))));
      if (!SetParam(assignment, error)) {
        controllerParams = before;
        throw py::value_error(error);
      }
    }
    if (!CheckParams(error)) {
      controllerParams = before;
      throw py::value_error(error);
    }
    config_.params = controllerParams;
    controllerParams = before;
    StartOnce(assets);
    envLive = true;
    live_ = true;
  }
  ~EnvCore() { Close(); }

  py::tuple Reset(py::object seed, py::object options) {
    CheckLive();
    if (!options.is_none() && py::len(options) > 0)
      throw py::value_error("reset() takes no options; the match is set when the Env is made");
    if (!seed.is_none()) {
      const long long s = seed.cast<long long>();
      if (s < 0 || s > static_cast<long long>(UINT32_MAX))
        throw py::value_error("the seed must be from 0 to 4294967295");
      config_.seed = static_cast<std::uint32_t>(s);
    } else if (played_) {
      ++config_.seed;
    }
    played_ = true;
    match_.reset();
    match_.emplace(config_);
    held_ = FrameKeys{};
    last_ = match_->Result();
    return py::make_tuple(Observe(), Info(last_));
  }

  py::tuple Step(py::handle action) {
    CheckLive();
    if (!match_) throw std::runtime_error("velmora: call reset() before step()");
    if (match_->Done()) throw std::runtime_error("velmora: the match is over; call reset()");
    FrameKeys keys;
    std::string error;
    if (!ReadAction(action, keys, error)) throw py::value_error(error);
    PressKeys(held_, keys);
    match_->Frame();
    const MatchResult now = match_->Result();
    const int reward = (now.kills - last_.kills) - (now.deaths - last_.deaths);
    last_ = now;
    // The match's end is its clock running out, a time limit: truncated. The game itself has no
    // end (the good tank respawns), so terminated is only for a world that was shut down.
    const bool terminated = world.goodTank == nullptr;
    const bool truncated = !terminated && match_->Done();
    return py::make_tuple(Observe(), reward, terminated, truncated, Info(now));
  }

  py::array_t<std::uint8_t> Render() {
    CheckLive();
    if (!match_) throw std::runtime_error("velmora: call reset() before render()");
    PlatformCaptureFrames(true);
    Graphics::Instance()->Render(config_.dt);
    PlatformCaptureFrames(false);
    const PlatformFrame& frame = PlatformLastFrame();
    py::array_t<std::uint8_t> rgb({frame.height, frame.width, 3});
    std::uint8_t* out = rgb.mutable_data();
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
      const std::uint32_t p = frame.pixels[i];
      out[3 * i] = static_cast<std::uint8_t>(p >> 16);
      out[3 * i + 1] = static_cast<std::uint8_t>(p >> 8);
      out[3 * i + 2] = static_cast<std::uint8_t>(p);
    }
    return rgb;
  }

  void Close() {
    if (!live_) return;
    match_.reset();
    ShutdownWorld();
    live_ = false;
    envLive = false;
  }

  std::uint64_t Checksum() const {
    CheckLive();
    return WorldChecksum();
  }
  std::int64_t Frame() const { return match_ ? match_->FrameIndex() : 0; }
  std::int64_t Frames() const { return MatchFrames(config_); }
  double Dt() const { return config_.dt; }
  double Minutes() const { return config_.minutes; }
  std::string ScenarioName() const {
    return config_.scenario ? config_.scenario->name : std::string("classic");
  }

  // The same frames as a Python loop of step() would play, driven from C++ with no Python in the
  // loop: the benchmark's yardstick. The keys follow a fixed pattern of the frame number.
  double DriveFromCpp(std::uint32_t seed, std::int64_t frames) {
    CheckLive();
    MatchConfig config = config_;
    config.seed = seed;
    match_.reset();
    const auto start = std::chrono::steady_clock::now();
    Match match(config);
    FrameKeys held;
    for (std::int64_t i = 0; i < frames && !match.Done(); ++i) {
      PressKeys(held, PatternKeys(i));
      match.Frame();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  static FrameKeys PatternKeys(std::int64_t i) {
    return FrameKeys{i % 90 < 60, i % 90 >= 60 && i % 180 < 90, i % 180 >= 150, i % 35 == 0};
  }

 private:
  void CheckLive() const {
    if (!live_) throw std::runtime_error("velmora: the Env is closed");
  }

  MatchConfig config_;
  std::optional<Match> match_;
  FrameKeys held_;
  MatchResult last_;
  bool played_ = false;
  bool live_ = false;
};

py::dict ReadRecording(const std::string& path) {
  Recording r;
  std::string error;
  if (!LoadRecording(path, r, error)) throw py::value_error(error);
  py::dict out;
  out["kind"] = r.kind == RecordingKind::Match ? "match" : "free";
  out["seed"] = r.seed;
  out["dt"] = r.dt;
  out["mode"] = ControlModeName(r.mode);
  out["minutes"] = r.minutes;
  out["spawn_every"] = r.spawnEvery;
  out["scenario"] = r.scenario;
  py::list frames;
  for (const RecordedFrame& f : r.frames) {
    py::list messages;
    for (const JournalEntry& e : f.messages) {
      const char* kind = e.message == WM_KEYDOWN ? "down"
                         : e.message == WM_KEYUP ? "up"
                         : e.message == WM_CHAR  ? "char"
                                                 : "close";
      std::string key;
      switch (e.wParam) {
        case VK_UP: key = "up"; break;
        case VK_LEFT: key = "left"; break;
        case VK_RIGHT: key = "right"; break;
        case VK_SPACE: key = "space"; break;
        default: key = std::to_string(e.wParam);
      }
      messages.append(py::make_tuple(kind, key));
    }
    frames.append(py::make_tuple(f.index, messages));
  }
  out["frames"] = frames;
  py::list sums;
  for (const RecordedChecksum& c : r.checksums) sums.append(py::make_tuple(c.frames, c.sum));
  out["checksums"] = sums;
  out["frame_count"] = r.frameCount;
  out["complete"] = r.complete;
  out["final_checksum"] = r.finalSum;
  out["counts"] = py::dict(py::arg("kills") = r.counts.kills, py::arg("deaths") = r.counts.deaths,
                           py::arg("packs") = r.counts.packs, py::arg("shells") = r.counts.shells);
  return out;
}

}  // namespace

PYBIND11_MODULE(_velmora, m) {
  m.doc() = "The game's own code under velmora.Env: one headless match per process.";
  py::class_<EnvCore>(m, "EnvCore", py::dynamic_attr())
      .def(py::init<py::object, double, py::object, double, py::dict, const std::string&>(),
           py::arg("scenario"), py::arg("dt"), py::arg("minutes"), py::arg("spawn_every"),
           py::arg("params"), py::arg("assets"))
      .def("reset", &EnvCore::Reset, py::arg("seed") = py::none(), py::arg("options") = py::none())
      .def("step", &EnvCore::Step, py::arg("action"))
      .def("render", &EnvCore::Render)
      .def("close", &EnvCore::Close)
      .def("checksum", &EnvCore::Checksum)
      .def("_drive_from_cpp", &EnvCore::DriveFromCpp)
      .def_property_readonly("frame", &EnvCore::Frame)
      .def_property_readonly("frames", &EnvCore::Frames)
      .def_property_readonly("dt", &EnvCore::Dt)
      .def_property_readonly("minutes", &EnvCore::Minutes)
      .def_property_readonly("scenario", &EnvCore::ScenarioName);
  m.def("read_recording", &ReadRecording, py::arg("path"));
  m.attr("OBSERVED_TANKS") = kObservedTanks;
  m.attr("OBSERVED_SHELLS") = kObservedShells;
  m.attr("OBSERVED_PACKS") = kObservedPacks;
  m.attr("MAP_COLUMNS") = kMapColumns;
  m.attr("MAP_ROWS") = kMapRows;
}
