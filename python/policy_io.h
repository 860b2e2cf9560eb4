// What a Python policy sees of the world and how its action reaches the game: the observation as
// numpy arrays, the action read and checked, and the action's keys posted to the game window.
// Shared by the velmora module's Env and the arena's py: controllers, so that one policy sees the
// very same numbers and presses the very same keys in both. Called between two frames of a match.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

// Rows of the fixed-size entity arrays: entities past these, in list order, are left out.
constexpr int kObservedTanks = 64;
constexpr int kObservedShells = 256;
constexpr int kObservedPacks = 32;
// Columns: the good tank (x, y, heading x, heading y, health, speed, gun), an enemy tank (x, y,
// size, heading x, heading y), a shell (x, y, heading x, heading y, side), a pack (x, y).
constexpr int kGoodFields = 7;
constexpr int kTankFields = 5;
constexpr int kShellFields = 5;
constexpr int kPackFields = 2;

// A person's keys for one frame: the arrows held through the step, and a Space press and release
// before it (the shot of user control).
struct FrameKeys {
  bool up = false;
  bool left = false;
  bool right = false;
  bool fire = false;
};

// The world as it stands between two frames, as a dict of fresh numpy arrays (README: "Drive the
// tank from Python").
pybind11::dict Observe();

// Reads an action: four values, each 0 or 1 (False or True), for up, left, right and fire, as a
// list, a tuple or a numpy array. False with what is wrong in error.
bool ReadAction(pybind11::handle action, FrameKeys& keys, std::string& error);

// Posts to the game window the key messages that take the held arrows from held to wanted, and a
// Space press and release when wanted fires, then pumps them through the match's filter to
// WndProc, as a person's keyboard would between two frames. held becomes wanted's arrows.
void PressKeys(FrameKeys& held, const FrameKeys& wanted);
