// The program entry: registers the window class, creates the window, brings up the graphics
// device, the console and the world in that order, then runs the frame loop until the quit
// message. main() calls WinMain.
#pragma once

#include "platform/win32.h"

#include <string>

int WinMain(HINSTANCE instance, HINSTANCE previous, char* commandLine, int showCommand);

// Makes WinMain record the free game into path (--record); empty, the default, records nothing.
// The recorded game starts from a seed of its own, written into the recording, and every step it
// takes goes into the file, so that the game replays exactly.
void RecordFreeGame(const std::string& path);

// One pass of the frame loop: handles one pending message if there is one; otherwise runs a frame
// when more than the interval has passed since the frame timer, or sleeps 1 ms. Returns true when
// it ran a frame.
bool FrameLoopPass(MSG& msg, LARGE_INTEGER& frameTimer, double interval);
