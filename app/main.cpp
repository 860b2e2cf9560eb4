// On Linux the process starts here: the command line is read, then the Windows-style entry point
// runs the game. CLI11's parse errors are exceptions, so they are caught here at the edge of the
// program and become a usage message and exit status 2; the game code below throws nothing.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "ai/controller_params.h"
#include "app/win_main.h"
#include "graphics/help_text.h"
#include "velmora_version.h"

namespace {
constexpr int kExitUsage = 2;
}

int main(int argc, char** argv) {
  CLI::App app{"Velmora: a 2-D tank game that compares three drivers of the good tank (a fuzzy "
               "state machine, a crisp one and you at the keys).",
               "velmora"};
  app.set_version_flag("--version", std::string("velmora ") + VelmoraVersion());
  std::vector<std::string> assignments;
  bool listParams = false;
  app.add_option("--set", assignments,
                 "Set a controller parameter, NAME=VALUE (repeatable; --list-params lists them)")
      ->expected(1)
      ->take_all();
  app.add_flag("--list-params", listParams,
               "List the controller parameters with their values, ranges and meanings");
  app.footer("\n" + HelpText());
  if (const int code = ParseCommandLine(app, argc, argv, kExitUsage); code >= 0) return code;
  if (std::string error; !SetParams(assignments, error)) {
    std::fprintf(stderr, "velmora: %s\nRun with --help for more information.\n", error.c_str());
    return kExitUsage;
  }
  if (listParams) {
    std::fputs(ListParams().c_str(), stdout);
    return 0;
  }
  return WinMain(PlatformInstanceHandle(), nullptr, nullptr, SW_SHOWDEFAULT);
}
