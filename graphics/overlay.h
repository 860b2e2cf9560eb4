// What a person can lay over the game: F1 help, F2 what the controllers saw in the last step (F4
// moves its panel to the next corner), F3 the heat map's legend (all off at start), always arrows
// to whatever left the field, and the viewer's timeline while the viewer plays. WndProc toggles
// them, Graphics::Render draws them last; they read the world, the world never reads them.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"
#include "world/vector2.h"

// The corners the F2 panel can stand in, in the order F4 moves it.
enum PanelCorner : int { TopRight = 0, TopLeft = 1, BottomLeft = 2, BottomRight = 3 };
constexpr int kPanelCorners = 4;

struct OverlayToggles {
  bool help = false;
  bool controller = false;
  bool legend = false;
  int panelCorner = TopRight;
};

extern OverlayToggles overlays;

// The viewer's timeline along the bottom of the window: where the viewing stands and where the
// kills and deaths of the whole game lie, in simulated seconds. Set by the viewer for every frame
// it draws; shown is false everywhere else, and then F1 lists the game's keys, not the viewer's.
struct ViewerTimeline {
  bool shown = false;
  double seconds = 0.0;
  double total = 0.0;
  std::vector<double> kills;
  std::vector<double> deaths;
};

extern ViewerTimeline viewerTimeline;

// The band the timeline fills: the full width, below the HUD's bottom lines.
constexpr float kTimelineTop = 576.0f;

// F1, F2 or F3 released flips its overlay, F4 moves the F2 panel to the next corner; any other
// key is left alone (false). While the F2 overlay is on, the AI fills the overlay's record.
bool ToggleOverlay(WPARAM key);
// F1 to F4: keys a replay viewer lets through to the window procedure, since they change only
// what is drawn over the game, never the match.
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

// A screen rectangle, right and bottom excluded.
struct LabelBox {
  float left, top, right, bottom;
  bool Overlaps(const LabelBox& o) const {
    return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
  }
};

// The width the font gives a text, a little on the wide side: labels are placed by it.
float TextWidth(const std::string& text);

// Where the HUD's texts are in this frame (mode, health, frame rate, state line and the notes
// above it, the two counters) and the timeline when the viewer shows one: labels keep out.
std::vector<LabelBox> HudBoxes();

// Where the labels of the last frame drawn went (the F2 enemy labels and the arrow labels), for
// checking that none covers another or the HUD.
const std::vector<LabelBox>& PlacedLabels();
