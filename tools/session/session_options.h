// The session runner's command line: how long the session plays, its seed, how often it draws,
// the scheduled commands, and the checks it makes at the end. Read once by the runner's main.
#pragma once

#include <cstdint>
#include <string>

// A session longer than this many frames (about 165 days of play) is a typing error.
constexpr std::int64_t kMaxSessionFrames = 1000000000;
// More scheduled "tank" or "health" commands than this is a typing error too.
constexpr std::int64_t kMaxSessionCommands = 1000000;

struct SessionOptions {
  std::int64_t frames = 3000;
  std::uint32_t seed = 1;
  std::int64_t renderEvery = 1;
  std::int64_t tankCommands = 0;
  std::int64_t healthCommands = 0;
  std::string dir;
  bool dumpConsole = false;
  bool countText = false;
  bool requireEvents = false;
  bool checkMemory = false;
  std::string saveFrame;
};

// Reads the command line into options. Returns -1 when the session should run; otherwise the
// status to exit with: 0 after --help, kExitUsage (app/command_line.h) after a usage error (said on
// stderr).
int ParseSessionOptions(int argc, char** argv, SessionOptions& options);
