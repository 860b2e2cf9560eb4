// What a person can lay over the game: F1 help, F2 what the controllers saw in the last step, F3
// the heat map's legend (all off at start), and always arrows to whatever left the field. WndProc
// toggles them, Graphics::Render draws them last; they read the world, the world never reads them.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"
#include "world/vector2.h"

struct OverlayToggles {
  bool help = false;
  bool controller = false;
  bool legend = false;
};

extern OverlayToggles overlays;

// F1, F2 or F3 released flips its overlay; any other key is left alone (false). While the F2
// overlay is on, the AI fills the overlay's controller record.
bool ToggleOverlay(WPARAM key);
// F1, F2 or F3: keys a replay viewer lets through to the window procedure, since they change
// only what is drawn over the game, never the match.
bool IsOverlayKey(WPARAM key);
// All overlays off and the record detached, as at program start.
void ResetOverlays();
// Called by Graphics::Render after the HUD.
void DrawOverlays();

// An arrow to something outside the field: its tip just inside the window's edge, the unit
// direction from the tip towards the thing, and how far the thing is from the field, in tiles.
struct OffFieldMark {
  Vector2 tip;
  Vector2 towards;
  float tiles = 0.0f;
  bool goodTank = false;
  int kind = 0;  // the entity's EntityKind
};

// One mark for the good tank and for each listed entity whose centre lies outside 800 x 600.
std::vector<OffFieldMark> OffFieldMarks();

// The label of a mark, "2.5 tiles".
std::string TilesText(float tiles);
