// The command-line parse shared by the programs that read their flags with CLI11: the game, the
// arena and the session runner. --help and --version print and end the program with 0; a bad flag
// prints CLI11's message and ends it with kExitUsage.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

// The exit status of every program here when its command line cannot be run.
constexpr int kExitUsage = 2;

// Says on stderr what is wrong with the command line, "program: message" and where to read more,
// and returns kExitUsage for the program to exit with.
inline int UsageError(const char* program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\nRun with --help for more information.\n", program, message.c_str());
  return kExitUsage;
}

// Parses argv into app: -1 when the program goes on, otherwise the code it should exit with.
inline int ParseCommandLine(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kExitUsage;
  }
  return -1;
}

// The controller-parameter flags of every program that plays the game: --set NAME=VALUE
// (repeatable) into assignments and --list-params into listParams. Returns the --set option.
inline CLI::Option* AddParamOptions(CLI::App& app, std::vector<std::string>& assignments,
                                    bool& listParams) {
  CLI::Option* set =
      app.add_option(
             "--set", assignments,
             "Set a controller parameter, NAME=VALUE (repeatable; --list-params lists them)")
          ->expected(1)
          ->take_all();
  app.add_flag("--list-params", listParams,
               "List the controller parameters with their values, ranges and meanings");
  return set;
}
