#include "graphics/overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "world/controller_record.h"
#include "console/console.h"
#include "graphics/graphics.h"
#include "graphics/help_text.h"
#include "graphics/shapes.h"
#include "graphics/sprite.h"
#include "world/control_mode.h"
#include "world/threat_map.h"
#include "world/world.h"

OverlayToggles overlays;

namespace {

constexpr float kFieldWidth = 800.0f;
constexpr float kFieldHeight = 600.0f;
constexpr int kRow = kLineHeight;

constexpr D3DCOLOR kPanel = 0xC0000000;  // dark, translucent: the heat map stays visible
constexpr D3DCOLOR kPanelEdge = 0xFF808080;
constexpr D3DCOLOR kFieldBackground = 0xFF000064;  // the colour Render clears to
constexpr D3DCOLOR kBar = 0xFF4080C0;
constexpr D3DCOLOR kChosen = 0xFFFFD040;
constexpr D3DCOLOR kTargetLine = 0xFFFFFFFF;
constexpr D3DCOLOR kCellEdge = 0xFFFFFFFF;
constexpr D3DCOLOR kLowerEdge = 0xFF40FF40;
constexpr D3DCOLOR kOtherEdge = 0xFFA0A0A0;
constexpr D3DCOLOR kFireRange = 0xFFFF4040;
constexpr D3DCOLOR kChaseRange = 0xFFFFA040;
constexpr D3DCOLOR kGoodArrow = 0xFF40FF40;
constexpr D3DCOLOR kEnemyArrow = 0xFFFF5050;
constexpr D3DCOLOR kOtherArrow = 0xFFE0E0E0;

// The overlay's own record, attached while the F2 overlay is on.
ControllerRecord record;

void Text(const std::string& text, float x, float y) {
  Console::Instance()->DrawString(text, static_cast<int>(std::lround(x)),
                                  static_cast<int>(std::lround(y)));
}

std::string Fixed(float value, int digits) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.*f", digits, static_cast<double>(value));
  return buffer;
}

// A threat value in the width of a tile: ".93" below 1, "1.2" from there on.
std::string Short(float value) {
  if (value >= 0.995f) return Fixed(value, 1);
  const std::string s = Fixed(value, 2);
  return s[0] == '0' ? s.substr(1) : s;
}

// A panel of `rows` text lines at (left, top), `width` wide.
void Panel(float left, float top, float width, int rows) {
  const float bottom = top + rows * kRow + 8.0f;
  FillRectangle(left, top, left + width, bottom, kPanel);
  DrawRectangle(left, top, left + width, bottom, kPanelEdge);
}

// The tile of cell (col, row) as the renderer draws it: centred on (32 col, 32 row).
void OutlineTile(int col, int row, D3DCOLOR colour) {
  const float left = col * static_cast<float>(kTileSize) - kTileSize / 2.0f;
  const float top = row * static_cast<float>(kTileSize) - kTileSize / 2.0f;
  DrawRectangle(left, top, left + kTileSize - 1, top + kTileSize - 1, colour);
  DrawRectangle(left + 1, top + 1, left + kTileSize - 2, top + kTileSize - 2, colour);
}

void Marker(Vector2 at, D3DCOLOR colour) {
  DrawRectangle(at.x - 6, at.y - 6, at.x + 6, at.y + 6, colour);
  DrawLine(at.x - 9, at.y, at.x + 10, at.y, colour);
  DrawLine(at.x, at.y - 9, at.x, at.y + 10, colour);
}

const char* StateName(int state) {
  switch (state) {
    case TankState::Run: return "Run";
    case TankState::GetHealth: return "GetHealth";
    case TankState::GotoAttack: return "GotoAttack";
    case TankState::Attack: return "Attack";
    case TankState::Idle: return "Idle";
    default: return "none";
  }
}

const char* RuleName(EnemyRule rule) {
  switch (rule) {
    case EnemyRule::Fire: return "fire";
    case EnemyRule::Chase: return "chase";
    case EnemyRule::Patrol: return "patrol";
    default: return "wait";
  }
}

// The point each Run direction would head for: the top-left corner of the cell three away.
Vector2 RunPoint(const FuzzyRecord& f, int direction) {
  int col = f.runCol;
  int row = f.runRow;
  if (direction == RunUp) row -= 3;
  else if (direction == RunDown) row += 3;
  else if (direction == RunLeft) col -= 3;
  else col += 3;
  return Vector2(static_cast<float>(col * kTileSize), static_cast<float>(row * kTileSize));
}

void DrawFuzzyMarks(const FuzzyRecord& f, const Tank& good) {
  if (f.scored) {
    for (int d = 0; d < kRunDirections; ++d) {
      const Vector2 p = RunPoint(f, d);
      const bool chosen = d == f.runChoice;
      FillRectangle(p.x - 3, p.y - 3, p.x + 3, p.y + 3, chosen ? kChosen : kOtherEdge);
      const float v = f.runValues[d];
      Text(v >= 1000.0f ? "off" : Fixed(v, 2), p.x + 5, p.y - 9);
    }
  }
  Vector2 target;
  bool hasTarget = true;
  switch (f.state) {
    case TankState::Run: target = f.targets[ScoreRun]; break;
    case TankState::GetHealth: target = f.targets[ScoreGetHealth]; break;
    case TankState::GotoAttack: target = f.targets[ScoreGotoAttack]; break;
    case TankState::Idle: target = kFieldCentre; break;
    default: hasTarget = false; break;
  }
  if (hasTarget) {
    DrawLine(good.position.x, good.position.y, target.x, target.y, kTargetLine);
    Marker(target, kChosen);
  } else if (f.state == TankState::Attack) {
    // The shot leaves along the tank's heading, whatever it points at.
    DrawArrow(good.position.x, good.position.y, good.position.x + good.direction.x * 48.0f,
              good.position.y + good.direction.y * 48.0f, kChosen);
  }
}

void DrawCrispMarks(const CrispRecord& c, const Tank& good) {
  if (!c.onGrid) return;
  OutlineTile(c.col, c.row, kCellEdge);
  if (!c.evade) return;
  for (int i = 0; i < kCrispNeighbours; ++i) {
    if (!c.neighbourExists[i]) continue;
    const int col = c.col + kCrispNeighbourCol[i];
    const int row = c.row + kCrispNeighbourRow[i];
    OutlineTile(col, row, c.neighbourLower[i] ? kLowerEdge : kOtherEdge);
    Text(Short(c.neighbourThreat[i]), col * kTileSize - 12.0f, row * kTileSize - 9.0f);
  }
  if (c.slideCol != 0 || c.slideRow != 0)
    DrawArrow(good.position.x, good.position.y, good.position.x + c.slideCol * 40.0f,
              good.position.y + c.slideRow * 40.0f, kChosen);
}

void DrawEnemyMarks(const std::vector<EnemyRecord>& enemies) {
  for (const EnemyRecord& e : enemies) {
    DrawCircle(e.position.x, e.position.y, e.fireRange, kFireRange);
    DrawCircle(e.position.x, e.position.y, e.chaseRange, kChaseRange);
    Text(RuleName(e.rule), e.position.x - 16, e.position.y + 16);
  }
}

constexpr float kPanelLeft = 516.0f;
constexpr float kPanelTop = 22.0f;
constexpr float kPanelWidth = 280.0f;

void DrawControllerPanel(const ControllerRecord& r) {
  const float x = kPanelLeft + 6;
  float y = kPanelTop + 4;
  int fire = 0, chase = 0, patrol = 0, wait = 0;
  for (const EnemyRecord& e : r.enemies) {
    if (e.rule == EnemyRule::Fire) ++fire;
    else if (e.rule == EnemyRule::Chase) ++chase;
    else if (e.rule == EnemyRule::Patrol) ++patrol;
    else ++wait;
  }
  const std::string enemies = "enemies: " + std::to_string(fire) + " fire, " +
                              std::to_string(chase) + " chase, " + std::to_string(patrol) +
                              " patrol" + (wait ? ", " + std::to_string(wait) + " wait" : "");

  if (r.steps == 0) {
    Panel(kPanelLeft, kPanelTop, kPanelWidth, 1);
    Text("controller: no step seen yet", x, y);
    return;
  }
  if (r.fuzzy.evaluated) {
    const FuzzyRecord& f = r.fuzzy;
    Panel(kPanelLeft, kPanelTop, kPanelWidth, 7);
    Text(std::string("Fuzzy: ") + StateName(f.state), x, y);
    y += kRow;
    if (!f.scored) {
      Text("GetHealth holds: not scored", x, y);
      y += 4 * kRow;
    } else {
      static const char* const kLabels[kFuzzyScores] = {"Run", "GetHealth", "GotoAttack", "Attack"};
      static const int kStates[kFuzzyScores] = {TankState::Run, TankState::GetHealth,
                                                TankState::GotoAttack, TankState::Attack};
      for (int i = 0; i < kFuzzyScores; ++i) {
        const bool chosen = f.state == kStates[i];
        const float value = std::clamp(f.scores[i], 0.0f, 1.0f);
        Text(kLabels[i], x, y);
        const float barLeft = x + 96;
        FillRectangle(barLeft, y + 4, barLeft + 100 * value, y + 14, chosen ? kChosen : kBar);
        DrawRectangle(barLeft, y + 3, barLeft + 100, y + 15, chosen ? kChosen : kPanelEdge);
        Text(Fixed(f.scores[i], 2), barLeft + 106, y);
        y += kRow;
      }
    }
    Text(f.speedRaised ? "speed " + Fixed(f.speed, 0) + ", raised by Run"
                       : "speed " + Fixed(f.speed, 0),
         x, y);
    y += kRow;
  } else if (r.crisp.evaluated) {
    const CrispRecord& c = r.crisp;
    Panel(kPanelLeft, kPanelTop, kPanelWidth, 4);
    Text(c.onGrid ? "Crisp: cell (" + std::to_string(c.col) + ", " + std::to_string(c.row) + ")"
                  : std::string("Crisp: off the grid"),
         x, y);
    y += kRow;
    Text("threat " + Fixed(c.cellThreat, 2) + (c.evade ? " > 0.6: evade" : " <= 0.6: hold"), x, y);
    y += kRow;
    if (!c.evade) Text("no slide", x, y);
    else if (c.slideCol == 0 && c.slideRow == 0) Text("no lower neighbour: no slide", x, y);
    else
      Text("slide (" + std::to_string(c.slideCol) + ", " + std::to_string(c.slideRow) + ")", x, y);
    y += kRow;
  } else {
    Panel(kPanelLeft, kPanelTop, kPanelWidth, 2);
    Text(r.mode == ControlMode::User ? "User control: no controller"
                                     : "controller: nothing recorded",
         x, y);
    y += kRow;
  }
  Text(enemies, x, y);
}

void DrawController() {
  if (controllerRecord != &record) return;
  const Tank* good = world.goodTank;
  if (record.steps > 0) {
    DrawEnemyMarks(record.enemies);
    if (good && record.fuzzy.evaluated) DrawFuzzyMarks(record.fuzzy, *good);
    if (good && record.crisp.evaluated) DrawCrispMarks(record.crisp, *good);
  }
  DrawControllerPanel(record);
}

// The heat map's colours with the bands of threat they stand for, from the hottest down. A band
// includes its upper bound; at 0.1 or less a tile is not drawn at all.
void DrawLegend() {
  struct Band {
    ThreatColour colour;
    const char* text;
  };
  static const Band kBands[] = {{Red, "Red: above 0.8"},
                                {Orange, "Orange: 0.6 to 0.8"},
                                {Yellow, "Yellow: 0.4 to 0.6"},
                                {Green, "Green: 0.2 to 0.4"},
                                {Blue, "Blue: 0.1 to 0.2"}};
  constexpr float left = 8.0f;
  constexpr float top = 206.0f;
  constexpr float rowHeight = 36.0f;
  constexpr int bands = static_cast<int>(sizeof kBands / sizeof kBands[0]);
  const float bottom = top + 24 + rowHeight * bands + 2 * kRow + 4;
  FillRectangle(left, top, left + 210, bottom, kPanel);
  DrawRectangle(left, top, left + 210, bottom, kPanelEdge);
  Text("Threat of a tile", left + 6, top + 4);
  for (int i = 0; i < bands; ++i) {
    const float y = top + 24 + rowHeight * i;
    // The palette's own texture over the field's own background colour: the tiles are
    // translucent, so this is exactly how a tile of the band looks on the field.
    FillRectangle(left + 6, y, left + 6 + kTileSize, y + kTileSize, kFieldBackground);
    Sprite swatch;
    swatch.CopyTexture(ThreatPalette[kBands[i].colour]);
    swatch.SetPosition(left + 6 + 16, y + 16, 1.0f);
    swatch.Draw(0.0f);
    Text(kBands[i].text, left + 46, y + 7);
  }
  const float y = top + 24 + rowHeight * bands;
  Text("0.1 or less: not drawn", left + 6, y);
  Text("upper bounds included", left + 6, y + kRow);
}

void DrawHelp() {
  // Each line is a heading (no description) or a key or command with what it does; the font is
  // proportional, so the descriptions get a column of their own.
  const int lines = static_cast<int>(kHelpLineCount);
  constexpr float left = 238.0f;
  constexpr float top = 162.0f;
  Panel(left, top, 440.0f, lines);
  for (int i = 0; i < lines; ++i) {
    const float y = top + 4 + i * kRow;
    if (kHelpLines[i].does == nullptr) {
      Text(kHelpLines[i].what, left + 8, y);
    } else {
      Text(kHelpLines[i].what, left + 20, y);
      Text(kHelpLines[i].does, left + 180, y);
    }
  }
}

D3DCOLOR ArrowColour(const OffFieldMark& m) {
  if (m.goodTank) return kGoodArrow;
  if (m.kind == static_cast<int>(EntityKind::Tank)) return kEnemyArrow;
  return kOtherArrow;
}

// Where the HUD writes the state line: from the left edge at this height, as wide as its longest.
constexpr float kStateLineTop = 552.0f;
constexpr float kStateLineRight = 400.0f;

struct LabelBox {
  float left, top, right, bottom;
  bool Overlaps(const LabelBox& o) const {
    return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
  }
};

// The good tank's arrow is drawn last, on top of any that share its place on the edge, and its
// label is placed first, nearest its arrow; a label that would cover one already placed moves
// further in from the edge until it is clear.
void DrawOffFieldArrows(const std::vector<OffFieldMark>& marks) {
  for (int pass = 0; pass < 2; ++pass)
    for (const OffFieldMark& m : marks) {
      if (m.goodTank != (pass == 1)) continue;
      const Vector2 tail = m.tip - m.towards * 26.0f;
      DrawArrow(tail.x, tail.y, m.tip.x, m.tip.y, ArrowColour(m));
    }
  constexpr float width = 78.0f;
  // The HUD's text at the bottom left, the state line and the note lines of a match or a replay
  // above it, stays readable: the labels keep out of it as they keep out of each other.
  const float notesTop =
      kStateLineTop - kRow * static_cast<float>(Graphics::Instance()->notes.size());
  std::vector<LabelBox> placed = {LabelBox{0.0f, notesTop, kStateLineRight, kStateLineTop + kRow}};
  for (int pass = 0; pass < 2; ++pass)
    for (const OffFieldMark& m : marks) {
      if (m.goodTank != (pass == 0)) continue;
      // Beyond the arrow's tail, clear of it, inside the window.
      const Vector2 tail = m.tip - m.towards * 26.0f;
      const float reach = std::fabs(m.towards.x) * width / 2 + std::fabs(m.towards.y) * kRow / 2;
      const Vector2 anchor = tail - m.towards * (reach + 3.0f);
      const bool vertical = std::fabs(m.towards.y) >= std::fabs(m.towards.x);
      const float stepX = vertical ? 0.0f : (m.towards.x > 0 ? -1.0f : 1.0f) * (width + 2);
      const float stepY = vertical ? (m.towards.y > 0 ? -1.0f : 1.0f) * (kRow + 1) : 0.0f;
      LabelBox box{};
      for (int tries = 0; tries < 12; ++tries) {
        const float x = std::clamp(anchor.x - width / 2 + stepX * tries, 0.0f, kFieldWidth - width);
        const float y =
            std::clamp(anchor.y - kRow / 2.0f + stepY * tries, 0.0f, kFieldHeight - kRow);
        box = LabelBox{x, y, x + width, y + kRow};
        bool clear = true;
        for (const LabelBox& other : placed) clear = clear && !box.Overlaps(other);
        if (clear) break;
      }
      placed.push_back(box);
      FillRectangle(box.left, box.top, box.right, box.bottom, kPanel);
      Text(TilesText(m.tiles), box.left + 3, box.top);
    }
}

bool OffField(Vector2 p) { return p.x < 0 || p.y < 0 || p.x > kFieldWidth || p.y > kFieldHeight; }

OffFieldMark MarkFor(Vector2 p) {
  constexpr float inset = 4.0f;
  OffFieldMark m;
  m.tip = Vector2(std::clamp(p.x, inset, kFieldWidth - inset),
                  std::clamp(p.y, inset, kFieldHeight - inset));
  Vector2 towards = p - m.tip;
  towards.Normalize();  // never zero: p lies outside the field, the tip inside
  m.towards = towards;
  const float dx = p.x < 0 ? -p.x : p.x > kFieldWidth ? p.x - kFieldWidth : 0.0f;
  const float dy = p.y < 0 ? -p.y : p.y > kFieldHeight ? p.y - kFieldHeight : 0.0f;
  m.tiles = std::sqrt(dx * dx + dy * dy) / kTileSize;
  return m;
}

}  // namespace

std::string TilesText(float tiles) { return Fixed(tiles, 1) + " tiles"; }

std::vector<OffFieldMark> OffFieldMarks() {
  std::vector<OffFieldMark> marks;
  if (world.goodTank && OffField(world.goodTank->position)) {
    marks.push_back(MarkFor(world.goodTank->position));
    marks.back().goodTank = true;
    marks.back().kind = static_cast<int>(EntityKind::Tank);
  }
  for (const Entity* e : world.entities)
    if (OffField(e->position)) {
      marks.push_back(MarkFor(e->position));
      marks.back().kind = static_cast<int>(e->kind);
    }
  return marks;
}

bool IsOverlayKey(WPARAM key) { return key == VK_F1 || key == VK_F2 || key == VK_F3; }

bool ToggleOverlay(WPARAM key) {
  if (key == VK_F1) overlays.help = !overlays.help;
  else if (key == VK_F3) overlays.legend = !overlays.legend;
  else if (key == VK_F2) {
    overlays.controller = !overlays.controller;
    if (overlays.controller) {
      record = ControllerRecord{};
      controllerRecord = &record;
    } else if (controllerRecord == &record) {
      controllerRecord = nullptr;
    }
  } else {
    return false;
  }
  return true;
}

void ResetOverlays() {
  overlays = OverlayToggles{};
  if (controllerRecord == &record) controllerRecord = nullptr;
}

void DrawOverlays() {
  const std::vector<OffFieldMark> marks = OffFieldMarks();
  if (!overlays.help && !overlays.controller && !overlays.legend && marks.empty()) return;
  BeginShapes();
  if (overlays.controller) DrawController();
  DrawOffFieldArrows(marks);
  if (overlays.legend) DrawLegend();
  if (overlays.help) DrawHelp();
  EndShapes();
}
