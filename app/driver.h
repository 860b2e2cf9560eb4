// The one driver under every program that runs the game: the game's WinMain, the arena, the
// session runner, the fuzzer, the benchmarks and the test support. It starts the game in a window
// or headless, resets the world with a seed, runs the simulation half of a frame, pumps the window
// messages, types console lines and counts the listed entities.
//
// Two functions are the choke points of all play. DeliverMessage is the only place where a message
// reaches WndProc (PumpMessage takes it from the system's queue, typed console lines go the same
// way, and a replay hands over the recorded ones), and SimulateFrame is the only place where a
// time step reaches the world. The journal (app/journal.h) records there and nowhere else.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/win32.h"

// The interval a frame waits for: the double nearest 1/70 s. Also the fixed step of the programs
// that play without a wall clock.
constexpr double kFrameInterval = 1.0 / 70.0;

// Where the game shows itself. Headless chooses SDL's dummy video driver, a window without a
// display; HeadlessUnlessChosen does so only when SDL_VIDEODRIVER is not already set, so that a
// benchmark or test can still be run on a real driver on purpose.
enum class Display { Window, Headless, HeadlessUnlessChosen };

// Makes the folder that holds the game's images the working directory, where the game reads them
// by bare name. Every program beside the game starts here: the arena, the session runner, the
// fuzzers and the tests (the game itself reads from where it is started).
enum class ImageFolder { Entered, NotEntered, ImagesMissing };

// A named folder must hold every image; with folder empty, the first of ImageFolders() that holds
// them all is taken (the executable's folder for a build, ../share/velmora for an install).
// NotEntered when the named folder cannot be entered, ImagesMissing when an image is not there
// (nor in any of ImageFolders()); error then says which.
ImageFolder EnterImageFolder(const std::string& folder, std::string& error);

// Checks that the game's images are in the working directory (the sprite sizes are the collision
// boxes, so a match without them would be a different game). False with the missing file's name.
bool ImagesPresent(std::string& missing);

// Registers the "OrviksWinClass" class with WndProc, creates the "Velmora" window (hidden), then
// Graphics::Init with it and Console::Init with its device. A second call, once started, does
// nothing and succeeds. False, with the
// reason in error, when the graphics device cannot start; the world is not set up either way.
bool StartGame(Display display, std::string& error, HINSTANCE instance = PlatformInstanceHandle());

// What every program says when StartGame fails, after its own name: "cannot start the graphics
// device: " and the reason StartGame gave.
std::string StartFailureText(const std::string& error);

// The window StartGame created (null before).
HWND GameWindow();

// Shows the game window (SW_SHOWDEFAULT) and updates it.
void ShowGame();

// Unregisters the window class, the last step of a program that started the game.
void EndGame(HINSTANCE instance = PlatformInstanceHandle());

// Seeds the random generator that the console commands draw from: std::srand(seed) for seeds 1
// and up, so that recorded scenarios and published tables stand, and for seed 0 a state of its own
// (srand(0) would repeat seed 1), so that every seed is a scenario of its own.
void SeedCommands(std::uint32_t seed);

// Puts the world back as at program start: shut down and set up again, the counters at 0, no key
// held, the control mode fuzzy, the console open and empty, and SeedCommands(seed). With populated
// false only the good tank and the threat map are set up and the entity list stays empty. The game
// itself never restarts; this is for the programs that play many worlds in one process.
void ResetWorld(bool populated, std::uint32_t seed = 1);

// The simulation half of a frame: UpdateThreatMap, then StepWorld with elapsed seconds as a float,
// then the journal's note of the step.
void SimulateFrame(double elapsed);

// One whole frame: SimulateFrame, then Graphics::Render with the same elapsed seconds.
void RunFrame(double elapsed);

// Decides whether a message taken from the queue goes on to WndProc; a refused message is dropped
// before TranslateMessage, so a refused key press makes no character either.
using MessageFilter = std::function<bool(const MSG&)>;

// Takes one message off the queue into msg (PeekMessageA) and, unless the filter refuses it,
// translates it (TranslateMessage) and delivers it to WndProc (DeliverMessage). False, with
// msg untouched, when the queue was empty. The quit message is taken like any other.
bool PumpMessage(MSG& msg, const MessageFilter& admit = {});

// Hands one message to WndProc (DispatchMessageA), through the journal, which records it while a
// game is recorded (the program's own typing, TypeText, excepted). Returns WndProc's result.
LRESULT DeliverMessage(const MSG& msg);

// Pumps until the queue is empty. True when the quit message was among the messages taken.
bool PumpMessages(const MessageFilter& admit = {});

// Types text into the game as the keyboard would: each byte becomes a WM_CHAR posted to the game
// window and pumped through PumpMessage to WndProc and Console::OnChar. Control bytes keep their
// meaning (9 toggles the console, 8 erases, 13 enters the line); a closed console ignores the
// rest, as it ignores the keyboard. It pumps as many messages as it posted: between two frames,
// where every program here types, the queue is empty and those are exactly its characters.
// True when the quit message came out of the queue meanwhile.
bool TypeText(std::string_view text);

// TypeText of the line followed by Enter (13): the console runs it as a command when it is open.
// The characters join whatever was already typed on the input line.
bool TypeLine(std::string_view line);

struct EntityCounts {
  int tanks = 0;        // enemy tanks (the good tank is not listed)
  int goodShells = 0;   // shells fired by the good tank
  int enemyShells = 0;  // shells fired by enemy tanks
  int packs = 0;        // health packs
  int Shells() const { return goodShells + enemyShells; }
};

// The listed entities by kind, in one walk of the list.
EntityCounts CountEntities();
