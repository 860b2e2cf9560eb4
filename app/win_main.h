// The program entry: registers the window class, creates the window, brings up the graphics
// device, the console and the world in that order, then runs the frame loop until the quit
// message. main() calls WinMain.
#pragma once

#include "platform/win32.h"

int WinMain(HINSTANCE instance, HINSTANCE previous, char* commandLine, int showCommand);

// One pass of the frame loop: handles one pending message if there is one; otherwise runs a frame
// when more than the interval has passed since the frame timer, or sleeps 1 ms. Returns true when
// it ran a frame.
bool FrameLoopPass(MSG& msg, LARGE_INTEGER& frameTimer, double interval);
