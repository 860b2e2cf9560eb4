// The arena's py: controllers: a Python file that defines policy(observation) -> action, run
// embedded in each worker process and playing the good tank in user control with a person's keys,
// posted to the game window before every frame, exactly as velmora.Env plays them. The arena's
// mode table holds one per file (AddArenaMode); PlayTask asks it for the keys of every frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ai/controller.h"
#include "python/policy_io.h"

class PyController : public Controller {
 public:
  // The file is only checked for being readable here, in the arena's own process; Python starts
  // in each worker, which reads and runs the file before its first match.
  static std::unique_ptr<PyController> Load(const std::string& file, std::string& error);

  // The keys of the coming frame: the policy's answer to the world as it stands, posted and
  // pumped to WndProc. Any fault in the file (a syntax error, an exception in the policy, a
  // wrong action) or a policy that takes too long ends the worker with a message that names the
  // file, the seed and the frame: the run fails and writes no rows.
  void BeforeFrame(std::uint32_t seed, std::int64_t frame);

  // User control does nothing of its own; only checks that the frame's keys came first, since a
  // match played without BeforeFrame (--watch) would be idle's and not the policy's.
  void Drive(const World& world, Tank& tank, float dt) override;
  void Start() override;

 private:
  PyController(std::string name, std::string file)
      : name_(std::move(name)), file_(std::move(file)) {}
  void StartPython();
  [[noreturn]] void Fail(const std::string& what) const;

  std::string name_;  // as the command line gave it, for messages
  std::string file_;  // absolute: the workers read it from the images' folder
  bool started_ = false;
  bool keysGiven_ = false;
  FrameKeys held_;
  std::uint32_t seed_ = 0;
  std::int64_t frame_ = 0;
};
