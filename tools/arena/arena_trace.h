// `velmora-arena --trace SEED --mode M --json F`: one match played headless with the controller
// record attached, written frame by frame: the inputs the good tank's rules read, their
// memberships and the rules' activations, the four scores, the state chosen and the action taken,
// with the counts so far. Called by the arena's main before its own command line is read.
#pragma once

// Whether the command line asks for a trace (it holds --trace).
bool IsTraceCommand(int argc, char** argv);

// Reads the trace's own command line, plays the match and writes the file. The exit code: 0, 2
// for a command line that does not read, 1 when the match cannot be played or the file written.
int RunTrace(int argc, char** argv);
