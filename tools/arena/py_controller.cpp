#include "tools/arena/py_controller.h"

#include <pybind11/embed.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace py = pybind11;

namespace {

// Exit code of a worker (or a watched match) whose policy failed; the message is on stderr.
constexpr int kPolicyFailed = 1;
// Seconds one call of the policy may take before the run is stopped, unless VELMORA_PY_TIMEOUT
// says otherwise.
constexpr double kDefaultCallLimit = 10.0;
// The traceback's lines kept in a message: the innermost frames and the error itself.
constexpr std::size_t kTracebackLines = 8;

// Set by the first worker that fails, in memory every worker shares with the arena's process, so
// that a file every worker trips over is reported once.
std::atomic<int>* failed = nullptr;

// The call in progress, for the watchdog thread: its start in steady-clock nanoseconds (0 when
// none), and the match and frame it is for.
std::atomic<std::int64_t> callStart{0};
std::atomic<std::uint32_t> callSeed{0};
std::atomic<std::int64_t> callFrame{0};

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

[[noreturn]] void Report(const std::string& file, const std::string& what) {
  if (failed == nullptr || failed->exchange(1) == 0) {
    std::fprintf(stderr, "velmora-arena: py:%s: %s\n", file.c_str(), what.c_str());
    std::fflush(stderr);
  }
  _exit(kPolicyFailed);
}

std::string Where(std::uint32_t seed, std::int64_t frame) {
  return "seed " + std::to_string(seed) + ", frame " + std::to_string(frame);
}

// The last lines of the Python error's traceback, which name the file and the line.
std::string Traceback(py::error_already_set& e) {
  std::string text;
  try {
    const auto or_none = [](const py::object& o) { return o ? o : py::none(); };
    py::object format = py::module_::import("traceback").attr("format_exception");
    for (py::handle piece : format(or_none(e.type()), or_none(e.value()), or_none(e.trace())))
      text += py::str(piece);
  } catch (std::exception&) {
    text = e.what();
  }
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::size_t from = lines.size() > kTracebackLines ? lines.size() - kTracebackLines : 0;
  std::string out;
  for (std::size_t i = from; i < lines.size(); ++i) out += "\n  " + lines[i];
  return out;
}

// Stops the run when a call of the policy outlasts the limit, whatever the policy is doing.
void Watch(std::string file, double limit) {
  const auto limitNs = static_cast<std::int64_t>(limit * 1e9);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::int64_t start = callStart.load();
    if (start != 0 && Now() - start > limitNs)
      Report(file, "the policy took longer than " + std::to_string(limit).substr(0, 5) +
                       " s (VELMORA_PY_TIMEOUT) at " + Where(callSeed.load(), callFrame.load()));
  }
}

py::object policy;
std::string policyAt;  // FILE:LINE of the policy's definition, for a wrong action

}  // namespace

std::unique_ptr<PyController> PyController::Load(const std::string& file, std::string& error) {
  std::ifstream in(file);
  if (!in) {
    error = "cannot read the Python file " + file;
    return nullptr;
  }
  if (failed == nullptr) {
    void* shared = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared != MAP_FAILED) failed = new (shared) std::atomic<int>(0);
  }
  std::error_code ignored;
  const std::string absolute = std::filesystem::absolute(file, ignored).string();
  return std::unique_ptr<PyController>(new PyController(file, absolute));
}

void PyController::Fail(const std::string& what) const { Report(name_, what); }

void PyController::StartPython() {
  started_ = true;
  double limit = kDefaultCallLimit;
  if (const char* text = std::getenv("VELMORA_PY_TIMEOUT")) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end != text && *end == '\0' && v > 0.0) limit = v;
  }
  std::ifstream in(file_);
  std::stringstream source;
  source << in.rdbuf();
  if (!in) Fail("cannot read the file");
  // Python's own signal handlers stay out: the worker's signals are the arena's.
  py::initialize_interpreter(false);
  try {
    // numpy first, outside any call of the policy: the observation is made of its arrays.
    py::module_::import("numpy");
    py::module_ sys = py::module_::import("sys");
    // The arena's table is on stdout; whatever the policy prints goes to stderr instead.
    sys.attr("stdout") = sys.attr("stderr");
    const std::string folder = file_.find('/') == std::string::npos
                                   ? std::string(".")
                                   : file_.substr(0, file_.rfind('/') + 1);
    sys.attr("path").attr("insert")(0, folder);
    py::dict scope;
    scope["__name__"] = "__velmora_policy__";
    scope["__file__"] = file_;
    py::module_ builtins = py::module_::import("builtins");
    scope["__builtins__"] = builtins;
    // Compiled under the file's name, so that a traceback names the file and its lines.
    builtins.attr("exec")(builtins.attr("compile")(source.str(), file_, "exec"), scope);
    if (!scope.contains("policy") || !PyCallable_Check(scope["policy"].ptr()))
      Fail("defines no function policy(observation)");
    policy = scope["policy"];
    policyAt = file_;
    if (py::hasattr(policy, "__code__"))
      policyAt += ":" + std::string(py::str(policy.attr("__code__").attr("co_firstlineno")));
  } catch (py::error_already_set& e) {
    Fail("the file cannot be run:" + Traceback(e));
  }
  std::thread(Watch, name_, limit).detach();
}

void PyController::BeforeFrame(std::uint32_t seed, std::int64_t frame) {
  if (!started_) StartPython();
  seed_ = seed;
  frame_ = frame;
  callSeed.store(seed);
  callFrame.store(frame);
  py::object action;
  try {
    py::dict obs = Observe();
    callStart.store(Now());
    action = policy(obs);
  } catch (py::error_already_set& e) {
    callStart.store(0);
    Fail("the policy failed at " + Where(seed, frame) + ":" + Traceback(e));
  }
  callStart.store(0);
  FrameKeys keys;
  std::string error;
  if (!ReadAction(action, keys, error))
    Fail("the policy (" + policyAt + ") answered wrongly at " + Where(seed, frame) + ": " + error);
  PressKeys(held_, keys);
  keysGiven_ = true;
}

void PyController::Start() {
  held_ = FrameKeys{};
  keysGiven_ = false;
}

void PyController::Drive(const World&, Tank&, float) {
  if (!keysGiven_)
    Fail(
        "a py: mode plays in the arena's batch run only, where its keys are pressed before "
        "every frame (not with --watch)");
  keysGiven_ = false;
}
