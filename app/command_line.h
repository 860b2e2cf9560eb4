// The command-line parse shared by the programs that read their flags with CLI11: the game, the
// arena and the session runner. --help and --version print and end the program with 0; a bad flag
// prints CLI11's message and ends it with the program's usage code.
#pragma once

#include <CLI/CLI.hpp>

// Parses argv into app: -1 when the program goes on, otherwise the code it should exit with.
inline int ParseCommandLine(CLI::App& app, int argc, char** argv, int usageCode) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return usageCode;
  }
  return -1;
}
