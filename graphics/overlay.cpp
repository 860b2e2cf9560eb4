#include "graphics/overlay.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "graphics/graphics.h"
#include "graphics/help_text.h"
#include "graphics/shapes.h"
#include "graphics/sprite.h"
#include "world/control_mode.h"
#include "world/controller_record.h"
#include "world/threat_map.h"
#include "world/world.h"

OverlayToggles overlays;
ViewerTimeline viewerTimeline;

namespace {

constexpr float kFieldWidth = 800.0f;
constexpr float kFieldHeight = 600.0f;
constexpr int kRow = kLineHeight;

constexpr D3DCOLOR kPanel = 0xC0000000;  // dark, translucent: the heat map stays visible
// The F2 panel is the largest and stands over the field: lighter, so that a tile or a pack
// beneath it still shows.
constexpr D3DCOLOR kControllerPanel = 0x90000000;
constexpr D3DCOLOR kTimelineTrack = 0xFF606060;
constexpr D3DCOLOR kTimelinePlayed = 0xFFA0A0A0;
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
void Panel(float left, float top, float width, int rows, D3DCOLOR fill = kPanel) {
  const float bottom = top + rows * kRow + 8.0f;
  FillRectangle(left, top, left + width, bottom, fill);
  DrawRectangle(left, top, left + width, bottom, kPanelEdge);
}

// Labels go where they cover nothing already placed: the HUD's texts, the F2 panel, each other.
// A crowd off the field places hundreds of labels, each trying up to 195 places, so the boxes
// taken are also filed in a coarse grid over the window and a place is checked only against the
// boxes filed in the cells it covers: the same answer as checking every box, since two boxes that
// overlap share a cell. Before that, a bit per pixel of the window marks the pixels lying wholly
// inside some box taken: a place that wholly holds a marked pixel surely overlaps, and in a crowd
// nearly every place tried is refused that way, by a few words read.
class LabelPlacer {
 public:
  explicit LabelPlacer(const std::vector<LabelBox>& kept)
      : latest_(kColumns * kRows, -1), solid_(static_cast<std::size_t>(kHeight + 1) * kWords, 0) {
    for (const LabelBox& box : kept) Keep(box);
  }

  // A box of w x h nearest (x, y): tried there first, then moved in steps of (stepX, stepY) and
  // across them, always inside the window. Only when no place near is free does it take the
  // first one anyway.
  LabelBox Place(float x, float y, float w, float h, float stepX, float stepY) {
    // Across the steps: a vertical step moves sideways by a width, a horizontal one by a row.
    const float acrossX = stepX == 0.0f ? w + 2.0f : 0.0f;
    const float acrossY = stepX == 0.0f ? 0.0f : h + 1.0f;
    LabelBox first{};
    // Places worked out from moderate numbers have no NaN edge, which spares the test of each.
    auto moderate = [](float v) { return std::fabs(v) < 1e30f; };
    const bool finite = moderate(x) && moderate(y) && moderate(w) && moderate(h) &&
                        moderate(stepX) && moderate(stepY);
    if (finite && (stepX == 0.0f || stepY == 0.0f))
      return PlaceOnGrid(Search{x, y, w, h, stepX, stepY, acrossX, acrossY});
    // Every other search keeps this loop as it was: which of two NaNs a sum gives follows the
    // order of operands the compiler chose, and boxes with NaN edges are placed too.
    for (const Offset& o : Offsets()) {
      const float left = std::clamp(x + stepX * o.along + acrossX * o.across, 0.0f,
                                    std::max(0.0f, kFieldWidth - w));
      const float top = std::clamp(y + stepY * o.along + acrossY * o.across, 0.0f,
                                   std::max(0.0f, kFieldHeight - h));
      const LabelBox box{left, top, left + w, top + h};
      if (&o == &Offsets().front()) first = box;
      if (finite ? ClearOfBoxes(box) : Clear(box)) return Take(box);
    }
    return Take(first);
  }

  void Keep(const LabelBox& box) {
    const int index = static_cast<int>(taken_.size());
    taken_.push_back(box);
    // A box with a NaN edge overlaps nothing, so it is filed nowhere.
    if (std::isnan(box.left) || std::isnan(box.right) || std::isnan(box.top) ||
        std::isnan(box.bottom))
      return;
    const Span s = SpanOf(box);
    for (int row = s.row0; row <= s.row1; ++row)
      for (int col = s.col0; col <= s.col1; ++col) {
        int& latest = latest_[row * kColumns + col];
        filed_.push_back(Filed{index, latest});
        latest = static_cast<int>(filed_.size()) - 1;
      }
    const Pixels p = PixelsIn(box);
    Columns c;
    Cover(p, c);
    std::uint64_t* row = solid_.data() + static_cast<std::size_t>(p.y0) * kWords + c.first;
    for (int y = p.y0; y < p.y1; ++y, row += kWords)
      for (int word = 0; word < c.words; ++word) row[word] |= c.masks[word];
  }

 private:
  static constexpr float kCell = 32.0f;
  static constexpr int kColumns = 25, kRows = 19;  // 800 x 600 and a little over
  static constexpr int kWidth = 800, kHeight = 600, kWords = (kWidth + 63) / 64;

  // The window's pixels (unit squares) lying wholly inside a box, edges included: [x0, x1) x
  // [y0, y1). Two boxes that both wholly hold one pixel overlap.
  struct Pixels {
    int x0, x1, y0, y1;
  };
  // Clamped to [0, most] first, a coordinate's floor is its truncation and its ceiling one more
  // where that drops a fraction: no call into the maths library for each of the many boxes tried.
  static Pixels PixelsIn(const LabelBox& b) {
    auto low = [](float v, int most) {
      const float c = std::clamp(v, 0.0f, static_cast<float>(most));
      const int whole = static_cast<int>(c);
      return whole + (static_cast<float>(whole) < c ? 1 : 0);
    };
    auto high = [](float v, int most) {
      return static_cast<int>(std::clamp(v, 0.0f, static_cast<float>(most)));
    };
    return Pixels{low(b.left, kWidth), high(b.right, kWidth), low(b.top, kHeight),
                  high(b.bottom, kHeight)};
  }

  // The window's columns a box wholly covers, as masks of the words of a row they fall in; no
  // words where it covers none. Only the first `words` masks are set.
  struct Columns {
    int first = 0, words = 0;
    std::uint64_t masks[kWords];
  };
  static void Cover(const Pixels& p, Columns& c) {
    if (p.x0 >= p.x1) {
      c.words = 0;
      return;
    }
    c.first = p.x0 >> 6;
    c.words = ((p.x1 - 1) >> 6) - c.first + 1;
    // Whole words, but the first one from x0's bit on and the last one up to (x1 - 1)'s.
    constexpr std::uint64_t kAll = ~std::uint64_t{0};
    const std::uint64_t head = kAll << (p.x0 & 63), tail = kAll >> (63 - ((p.x1 - 1) & 63));
    for (int word = 0; word < c.words; ++word)
      c.masks[word] = (word == 0 ? head : kAll) & (word == c.words - 1 ? tail : kAll);
  }
  // Whether `rows` rows of the window from `row` on (the first word of a row) hold a marked pixel
  // in the columns: the masks are made once for all the rows, and in a crowd the first row read
  // nearly always answers.
  static bool HoldsSolidPixel(const Columns& c, const std::uint64_t* row, int rows) {
    row += c.first;
    for (; rows > 0; --rows, row += kWords)
      for (int word = 0; word < c.words; ++word)
        if (row[word] & c.masks[word]) return true;
    return false;
  }
  bool HoldsSolidPixel(const LabelBox& box) const {
    const Pixels p = PixelsIn(box);
    Columns c;
    Cover(p, c);
    return HoldsSolidPixel(c, RowOf(p.y0), p.y1 - p.y0);
  }
  const std::uint64_t* RowOf(int y) const {
    return solid_.data() + static_cast<std::size_t>(y) * kWords;
  }

  // How far a label is moved: up to 14 steps along, up to 6 across either way.
  static constexpr int kAlong = 14, kAcross = 6;
  struct Offset {
    int along;
    int across;
  };

  // One Place call's numbers, and its place at an offset: the sums of Place's own loop, in the
  // same order. Only moderate numbers come here, and on numbers without a NaN a sum or a product
  // gives the same bits whichever operand the compiler puts first.
  struct Search {
    float x, y, w, h, stepX, stepY, acrossX, acrossY;
    LabelBox At(const Offset& o) const {
      const float left = std::clamp(x + stepX * o.along + acrossX * o.across, 0.0f,
                                    std::max(0.0f, kFieldWidth - w));
      const float top = std::clamp(y + stepY * o.along + acrossY * o.across, 0.0f,
                                   std::max(0.0f, kFieldHeight - h));
      return LabelBox{left, top, left + w, top + h};
    }
  };
  struct Span {
    int col0, col1, row0, row1;
  };

  // The cells a box's edges fall in, from its least to its greatest coordinate on each axis (an
  // inverted box overlaps what covers the gap between its edges), clamped to the grid: clamping
  // keeps the order of coordinates, so boxes that share a point still share a cell.
  static int CellOf(float v, int count) {
    const float cell = std::floor(v / kCell);
    if (!(cell > 0.0f)) return 0;
    return cell >= static_cast<float>(count - 1) ? count - 1 : static_cast<int>(cell);
  }
  static Span SpanOf(const LabelBox& b) {
    return Span{CellOf(std::min(b.left, b.right), kColumns),
                CellOf(std::max(b.left, b.right), kColumns),
                CellOf(std::min(b.top, b.bottom), kRows), CellOf(std::max(b.top, b.bottom), kRows)};
  }

  bool Clear(const LabelBox& box) const {
    // A NaN edge overlaps nothing (and would not convert to a pixel).
    if (std::isnan(box.left) || std::isnan(box.right) || std::isnan(box.top) ||
        std::isnan(box.bottom))
      return true;
    return ClearOfBoxes(box);
  }
  // Clear for a box with no NaN edge.
  bool ClearOfBoxes(const LabelBox& box) const {
    return !HoldsSolidPixel(box) && ClearOfFiled(box);
  }
  // Clear of every box filed in the cells the box covers.
  bool ClearOfFiled(const LabelBox& box) const {
    const Span s = SpanOf(box);
    for (int row = s.row0; row <= s.row1; ++row)
      for (int col = s.col0; col <= s.col1; ++col)
        for (int f = latest_[row * kColumns + col]; f >= 0; f = filed_[f].before)
          if (box.Overlaps(taken_[filed_[f].box])) return false;
    return true;
  }

  // When one of the steps is zero the places form a grid: a place's left comes from one of its
  // offset's two numbers and its top from the other (a vertical step moves the top along and the
  // left across, a horizontal one the reverse), while the other number only adds a zero. So each
  // distinct left's columns and each distinct top's rows are worked out once, not once for each of
  // the 195 places, and a place equal to one refused already is not tried again: clamping at the
  // window's edges makes many places one. A zero added leaves an edge's value as it was (at most
  // -0 for +0, which compare equal), and whether a place is clear depends on its edges' values
  // alone, so the place chosen is the one the plain search chooses; its box is then worked out
  // just as the plain search does, to the bit.
  LabelBox PlaceOnGrid(const Search& s) {
    const bool vertical = s.stepX == 0.0f;
    const int lefts = vertical ? kAcrosses : kAlongs, tops = vertical ? kAlongs : kAcrosses;
    // The place at the i-th left (or top) with the other number of its offset zero.
    auto on = [&](bool acrossAxis, int i) {
      return s.At(acrossAxis ? Offset{0, i - kAcross} : Offset{i, 0});
    };
    // The grid's lefts and rights, the first index of the run of equal ones each is in (clamping
    // makes equal ones neighbours) and the columns of that first one; the same for its tops and
    // bottoms, with their rows.
    float left[kMost], right[kMost], top[kMost], bottom[kMost];
    int leftFirst[kMost], topFirst[kMost];
    Columns columns[kMost];
    const std::uint64_t* rowFrom[kMost];
    int rowCount[kMost];
    for (int i = 0; i < lefts; ++i) {
      const LabelBox b = on(vertical, i);
      left[i] = b.left;
      right[i] = b.right;
      const bool same = i > 0 && left[i] == left[i - 1] && right[i] == right[i - 1];
      leftFirst[i] = same ? leftFirst[i - 1] : i;
      if (!same) Cover(PixelsIn(b), columns[i]);
    }
    for (int i = 0; i < tops; ++i) {
      const LabelBox b = on(!vertical, i);
      top[i] = b.top;
      bottom[i] = b.bottom;
      const bool same = i > 0 && top[i] == top[i - 1] && bottom[i] == bottom[i - 1];
      topFirst[i] = same ? topFirst[i - 1] : i;
      const Pixels p = PixelsIn(b);
      rowFrom[i] = RowOf(p.y0);
      rowCount[i] = p.y1 - p.y0;
    }
    // A bit for each pair of first left and first top refused.
    std::uint16_t refused[kMost] = {};
    static_assert(kMost <= 16);
    const std::vector<GridIndex>& order = GridOrder(vertical);
    for (std::size_t k = 0; k < order.size(); ++k) {
      const int l = leftFirst[order[k].left], t = topFirst[order[k].top];
      const std::uint16_t bit = static_cast<std::uint16_t>(1u << l);
      if (refused[t] & bit) continue;
      if (!HoldsSolidPixel(columns[l], rowFrom[t], rowCount[t]) &&
          ClearOfFiled(LabelBox{left[l], top[t], right[l], bottom[t]}))
        return Take(s.At(Offsets()[k]));
      refused[t] |= bit;
    }
    return Take(s.At(Offsets().front()));
  }

  static constexpr int kAlongs = kAlong + 1, kAcrosses = 2 * kAcross + 1;
  static constexpr int kMost = std::max(kAlongs, kAcrosses);
  // Each offset, in the order of Offsets(), as the indices of its left and its top on the grid:
  // with vertical steps the left goes by across and the top by along, with horizontal ones the
  // reverse.
  struct GridIndex {
    std::uint8_t left, top;
  };
  static const std::vector<GridIndex>& GridOrder(bool vertical) {
    static const std::array<std::vector<GridIndex>, 2> orders = [] {
      std::array<std::vector<GridIndex>, 2> both;
      for (const Offset& o : Offsets()) {
        const auto along = static_cast<std::uint8_t>(o.along);
        const auto across = static_cast<std::uint8_t>(o.across + kAcross);
        both[0].push_back(GridIndex{along, across});
        both[1].push_back(GridIndex{across, along});
      }
      return both;
    }();
    return orders[vertical ? 1 : 0];
  }

  // Nearest first, a step across counting as four along, so that labels stack in from the edge
  // before they move aside.
  static const std::vector<Offset>& Offsets() {
    static const std::vector<Offset> offsets = [] {
      std::vector<Offset> all;
      for (int along = 0; along <= kAlong; ++along)
        for (int across = -kAcross; across <= kAcross; ++across)
          all.push_back(Offset{along, across});
      std::stable_sort(all.begin(), all.end(), [](const Offset& a, const Offset& b) {
        return a.along + 4 * std::abs(a.across) < b.along + 4 * std::abs(b.across);
      });
      return all;
    }();
    return offsets;
  }
  LabelBox Take(const LabelBox& box) {
    Keep(box);
    placedLabels.push_back(box);
    return box;
  }

  std::vector<LabelBox> taken_;
  // The boxes filed in each cell, newest first, as chains through one list rather than a list of
  // each cell's own (which a crowd's frame would allocate anew, cell by cell): latest_ holds, for
  // each of the kRows x kColumns cells, the index in filed_ of the last box filed there, or -1.
  struct Filed {
    int box;     // index into taken_
    int before;  // the box filed in the same cell before it, or -1
  };
  std::vector<int> latest_;
  std::vector<Filed> filed_;
  // kHeight rows of kWords: the pixels lying wholly inside a box. One more row below, never
  // marked, keeps a pointer that steps a row past the window's last row (from a word past a row's
  // first) inside the vector.
  std::vector<std::uint64_t> solid_;

 public:
  static std::vector<LabelBox> placedLabels;
};

std::vector<LabelBox> LabelPlacer::placedLabels;

// A label on a dark box: readable over tiles and sprites alike.
void Label(const std::string& text, const LabelBox& box) {
  FillRectangle(box.left, box.top, box.right, box.bottom, kPanel);
  Text(text, box.left + 3, box.top);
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

void DrawEnemyMarks(const std::vector<EnemyRecord>& enemies, const LabelBox& panel,
                    LabelPlacer& labels) {
  for (const EnemyRecord& e : enemies) {
    DrawCircle(e.position.x, e.position.y, e.fireRange, kFireRange);
    DrawCircle(e.position.x, e.position.y, e.chaseRange, kChaseRange);
  }
  // Below each tank, or stacked further down (or beside) where another label already is. A tank
  // under the panel gets none: the panel would hide it, and a label pushed out from under it
  // would stand far from its tank; the panel's last line counts the rules of all of them.
  for (const EnemyRecord& e : enemies) {
    const std::string rule = RuleName(e.rule);
    const float width = TextWidth(rule);
    if (panel.Overlaps({e.position.x - 16, e.position.y + 16, e.position.x - 16 + width,
                        e.position.y + 16 + kRow}))
      continue;
    const LabelBox box =
        labels.Place(e.position.x - 16, e.position.y + 16, width, kRow, 0.0f, kRow + 1);
    Text(rule, box.left, box.top);
  }
}

// One line of the F2 panel: text, and optionally a bar of a degree from 0 to 1 with its figure
// at the right.
struct PanelLine {
  std::string text;
  float indent = 0.0f;
  float bar = -1.0f;  // no bar below 0
  bool chosen = false;
  std::string figure;
};

PanelLine Line(std::string text, float indent = 0.0f) {
  PanelLine line;
  line.text = std::move(text);
  line.indent = indent;
  return line;
}

PanelLine BarLine(std::string text, float degree, bool chosen, float figure) {
  PanelLine line = Line(std::move(text), 10.0f);
  line.bar = std::clamp(degree, 0.0f, 1.0f);
  line.chosen = chosen;
  line.figure = Fixed(figure, 2);
  return line;
}

constexpr float kPanelWidth = 384.0f;
constexpr float kBarLeft = 298.0f;  // from the panel's left
constexpr float kBarWidth = 40.0f;

std::string Value(float v, const std::string& unit) {
  if (std::isinf(v)) return "none";
  const bool whole = v == std::floor(v) || ((unit == "px" || unit == "hp") && std::fabs(v) >= 10);
  return Fixed(v, whole ? 0 : 2) + (unit.empty() ? "" : " " + unit);
}

// Cut to fit `width` pixels, ".." at the cut.
std::string Fit(const std::string& text, float width) {
  if (TextWidth(text) <= width) return text;
  std::string cut = text;
  while (!cut.empty() && TextWidth(cut + "..") > width) cut.pop_back();
  return cut + "..";
}

// The rule's text on a line of its own with its activation, going on over a second line when it
// is long, cut at a space.
void AddRuleLines(std::string text, float activation, bool chosen, std::vector<PanelLine>& lines) {
  if (text.rfind("if ", 0) == 0) text.erase(0, 3);
  const float room = kBarLeft - 20;
  std::string rest;
  if (TextWidth(text) > room) {
    std::size_t cut = text.size();
    while (cut > 0 && (text[cut - 1] != ' ' || TextWidth(text.substr(0, cut - 1)) > room)) --cut;
    if (cut > 0) {
      rest = text.substr(cut);
      text.erase(cut - 1);
    }
  }
  lines.push_back(BarLine(Fit(text, room), activation, chosen, activation));
  if (!rest.empty()) lines.push_back(Line(Fit(rest, kPanelWidth - 40), 24.0f));
}

void AddExplanation(const RuleExplanation& e, bool rules, std::vector<PanelLine>& lines) {
  lines.push_back(Line("inputs: memberships"));
  // Inputs with terms take a line each; the others share lines.
  std::string shared;
  const float room = kPanelWidth - 24;
  for (std::size_t i = 0; i < e.inputCount; ++i) {
    const ExplainedInput& in = e.inputs[i];
    std::string text = in.name + " ";
    text +=
        in.unit == "state" ? TankStateName(static_cast<int>(in.value)) : Value(in.value, in.unit);
    if (in.termCount == 0) {
      if (!shared.empty() && TextWidth(shared + ", " + text) > room) {
        lines.push_back(Line(shared, 10.0f));
        shared.clear();
      }
      shared += (shared.empty() ? "" : ", ") + text;
      continue;
    }
    text += ":";
    for (std::size_t t = 0; t < in.termCount; ++t)
      text += (t ? ", " : " ") + in.terms[t].name + " " + Fixed(in.terms[t].degree, 2);
    lines.push_back(Line(Fit(text, room), 10.0f));
  }
  if (!shared.empty()) lines.push_back(Line(shared, 10.0f));
  if (!rules) return;
  lines.push_back(Line("rules: activation"));
  for (std::size_t r = 0; r < e.ruleCount; ++r)
    AddRuleLines(e.ruleList[r].text, e.ruleList[r].activation, false, lines);
}

// Whether each score is the activation of one rule, the rules in the order of the scores: then
// the rules are shown on the lines of their scores.
bool OneRulePerScore(const FuzzyRecord& f) {
  const RuleExplanation& e = f.explanation;
  if (!e.filled || e.ruleCount != kFuzzyScores) return false;
  for (int i = 0; i < kFuzzyScores; ++i)
    if (e.ruleList[static_cast<std::size_t>(i)].activation != f.scores[i]) return false;
  return true;
}

std::string EnemySummary(const std::vector<EnemyRecord>& enemies) {
  int fire = 0, chase = 0, patrol = 0, wait = 0;
  for (const EnemyRecord& e : enemies) {
    if (e.rule == EnemyRule::Fire) ++fire;
    else if (e.rule == EnemyRule::Chase) ++chase;
    else if (e.rule == EnemyRule::Patrol) ++patrol;
    else ++wait;
  }
  return "enemies: " + std::to_string(fire) + " fire, " + std::to_string(chase) + " chase, " +
         std::to_string(patrol) + " patrol" + (wait ? ", " + std::to_string(wait) + " wait" : "");
}

std::vector<PanelLine> ControllerLines(const ControllerRecord& r) {
  std::vector<PanelLine> lines;
  if (r.steps == 0) {
    lines.push_back(Line("controller: no step seen yet"));
    return lines;
  }
  if (r.fuzzy.evaluated) {
    const FuzzyRecord& f = r.fuzzy;
    // An fll: engine names itself; the built-in rules are the fuzzy machine's, with its ramps or
    // with crisp4's steps.
    const RuleExplanation& e = f.explanation;
    const bool explained = f.scored && e.filled;
    std::string title = "Fuzzy";
    if (explained && e.rules.rfind("fll:", 0) == 0) title = e.rules;
    else if (explained && e.rules != "fuzzy ramps") title += " (" + e.rules + ")";
    lines.push_back(Line(title + ": " + TankStateName(f.state)));
    if (!f.scored) {
      lines.push_back(Line("GetHealth holds: not scored"));
    } else {
      static const char* const kLabels[kFuzzyScores] = {"Run", "GetHealth", "GotoAttack", "Attack"};
      static const int kStates[kFuzzyScores] = {TankState::Run, TankState::GetHealth,
                                                TankState::GotoAttack, TankState::Attack};
      const bool merged = OneRulePerScore(f);
      lines.push_back(Line(merged ? "scores: each the activation of its rule" : "scores"));
      for (int i = 0; i < kFuzzyScores; ++i) {
        const bool chosen = f.state == kStates[i];
        if (merged)
          AddRuleLines(e.ruleList[static_cast<std::size_t>(i)].text, f.scores[i], chosen, lines);
        else lines.push_back(BarLine(kLabels[i], f.scores[i], chosen, f.scores[i]));
      }
      if (explained) AddExplanation(e, !merged, lines);
    }
    lines.push_back(Line(f.speedRaised ? "speed " + Fixed(f.speed, 0) + ", raised by Run"
                                       : "speed " + Fixed(f.speed, 0)));
  } else if (r.crisp.evaluated) {
    const CrispRecord& c = r.crisp;
    lines.push_back(
        Line(c.onGrid ? "Crisp: cell (" + std::to_string(c.col) + ", " + std::to_string(c.row) + ")"
                      : std::string("Crisp: off the grid")));
    lines.push_back(
        Line("threat " + Fixed(c.cellThreat, 2) + (c.evade ? " > 0.6: evade" : " <= 0.6: hold")));
    if (!c.evade) lines.push_back(Line("no slide"));
    else if (c.slideCol == 0 && c.slideRow == 0)
      lines.push_back(Line("no lower neighbour: no slide"));
    else
      lines.push_back(
          Line("slide (" + std::to_string(c.slideCol) + ", " + std::to_string(c.slideRow) + ")"));
  } else {
    lines.push_back(Line(r.mode == ControlMode::User ? "User control: no controller"
                                                     : "controller: nothing recorded"));
  }
  lines.push_back(Line(EnemySummary(r.enemies)));
  return lines;
}

// The panel's box in its corner, clear of the HUD's lines at the top and bottom of that side.
LabelBox ControllerPanelBox(int rows) {
  const float height = rows * kRow + 8.0f;
  const bool right = overlays.panelCorner == TopRight || overlays.panelCorner == BottomRight;
  const bool bottom = overlays.panelCorner == BottomLeft || overlays.panelCorner == BottomRight;
  const float left = right ? kFieldWidth - 4 - kPanelWidth : 4.0f;
  float top = kRow + 4.0f;
  if (bottom) {
    // Above the counters at the right, above the notes and the state line at the left.
    const float above =
        right ? 520.0f : 552.0f - kRow * static_cast<float>(Graphics::Instance()->notes.size());
    top = std::max(kRow + 4.0f, above - 4.0f - height);
  }
  return LabelBox{left, top, left + kPanelWidth, std::min(top + height, kFieldHeight)};
}

void DrawControllerPanel(const std::vector<PanelLine>& lines, const LabelBox& box) {
  const int rows = static_cast<int>((box.bottom - box.top - 8.0f) / kRow);
  Panel(box.left, box.top, kPanelWidth, rows, kControllerPanel);
  float y = box.top + 4;
  const float x = box.left + 6;
  for (int i = 0; i < rows && i < static_cast<int>(lines.size()); ++i, y += kRow) {
    const PanelLine& line = lines[static_cast<std::size_t>(i)];
    Text(line.text, x + line.indent, y);
    if (line.bar < 0.0f) continue;
    const float barLeft = box.left + kBarLeft;
    const D3DCOLOR colour = line.chosen ? kChosen : kBar;
    FillRectangle(barLeft, y + 4, barLeft + kBarWidth * line.bar, y + 14, colour);
    DrawRectangle(barLeft, y + 3, barLeft + kBarWidth, y + 15, line.chosen ? kChosen : kPanelEdge);
    Text(line.figure, barLeft + kBarWidth + 8, y);
  }
}

// The lines of the panel are laid out first, so that the panel's box is known before any label
// is placed: labels keep out of it.
void DrawController(LabelPlacer& labels) {
  if (controllerRecord != &record) return;
  const std::vector<PanelLine> lines = ControllerLines(record);
  const int fit = static_cast<int>((kFieldHeight - 2 * kRow - 16.0f) / kRow);
  const LabelBox box = ControllerPanelBox(std::min(static_cast<int>(lines.size()), fit));
  labels.Keep(box);
  const Tank* good = world.goodTank;
  if (record.steps > 0) {
    DrawEnemyMarks(record.enemies, box, labels);
    if (good && record.fuzzy.evaluated) DrawFuzzyMarks(record.fuzzy, *good);
    if (good && record.crisp.evaluated) DrawCrispMarks(record.crisp, *good);
  }
  DrawControllerPanel(lines, box);
}

// The viewer's timeline: the whole game from left to right, what was played in a lighter track,
// kills as green ticks above the track, deaths as red ticks below it, and the position.
void DrawTimeline() {
  const ViewerTimeline& t = viewerTimeline;
  constexpr float left = 8.0f;
  constexpr float right = kFieldWidth - 8.0f;
  constexpr float mid = kTimelineTop + 12.0f;
  FillRectangle(0.0f, kTimelineTop, kFieldWidth, kFieldHeight, kPanel);
  const auto at = [&](double seconds) {
    const double share = t.total > 0.0 ? std::clamp(seconds / t.total, 0.0, 1.0) : 0.0;
    return left + static_cast<float>(share) * (right - left);
  };
  FillRectangle(left, mid - 2, right, mid + 2, kTimelineTrack);
  FillRectangle(left, mid - 2, at(t.seconds), mid + 2, kTimelinePlayed);
  for (const double k : t.kills) FillRectangle(at(k) - 1, mid - 10, at(k) + 1, mid - 3, kGoodArrow);
  for (const double d : t.deaths)
    FillRectangle(at(d) - 1, mid + 3, at(d) + 1, mid + 10, kEnemyArrow);
  const float now = at(t.seconds);
  FillRectangle(now - 2, mid - 11, now + 2, mid + 11, kChosen);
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
  // proportional, so the descriptions get a column of their own. The viewer has keys of its own.
  const bool viewer = viewerTimeline.shown;
  const HelpLine* help = viewer ? kViewerHelpLines : kHelpLines;
  const int lines = static_cast<int>(viewer ? kViewerHelpLineCount : kHelpLineCount);
  constexpr float left = 238.0f;
  const float top = viewer ? 130.0f : 162.0f;
  Panel(left, top, 440.0f, lines);
  for (int i = 0; i < lines; ++i) {
    const float y = top + 4 + i * kRow;
    if (help[i].does == nullptr) {
      Text(help[i].what, left + 8, y);
    } else {
      Text(help[i].what, left + 20, y);
      Text(help[i].does, left + 180, y);
    }
  }
}

D3DCOLOR ArrowColour(const OffFieldMark& m) {
  if (m.goodTank) return kGoodArrow;
  if (m.kind == static_cast<int>(EntityKind::Tank)) return kEnemyArrow;
  return kOtherArrow;
}

// The good tank's arrow is drawn last, on top of any that share its place on the edge, and its
// label is placed first, nearest its arrow; a label that would cover one already placed, or a
// text of the HUD, moves further in from the edge, or beside, until it is clear.
void DrawOffFieldArrows(const std::vector<OffFieldMark>& marks, LabelPlacer& labels) {
  for (int pass = 0; pass < 2; ++pass)
    for (const OffFieldMark& m : marks) {
      if (m.goodTank != (pass == 1)) continue;
      const Vector2 tail = m.tip - m.towards * 26.0f;
      DrawArrow(tail.x, tail.y, m.tip.x, m.tip.y, ArrowColour(m));
    }
  for (int pass = 0; pass < 2; ++pass)
    for (const OffFieldMark& m : marks) {
      if (m.goodTank != (pass == 0)) continue;
      const std::string text = TilesText(m.tiles);
      const float width = TextWidth(text) + 6.0f;
      // Beyond the arrow's tail, clear of it, inside the window.
      const Vector2 tail = m.tip - m.towards * 26.0f;
      const float reach = std::fabs(m.towards.x) * width / 2 + std::fabs(m.towards.y) * kRow / 2;
      const Vector2 anchor = tail - m.towards * (reach + 3.0f);
      const bool vertical = std::fabs(m.towards.y) >= std::fabs(m.towards.x);
      const float stepX = vertical ? 0.0f : (m.towards.x > 0 ? -1.0f : 1.0f) * (width + 2);
      const float stepY = vertical ? (m.towards.y > 0 ? -1.0f : 1.0f) * (kRow + 1) : 0.0f;
      const LabelBox box =
          labels.Place(anchor.x - width / 2, anchor.y - kRow / 2.0f, width, kRow, stepX, stepY);
      Label(text, box);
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

bool IsOverlayKey(WPARAM key) {
  return key == VK_F1 || key == VK_F2 || key == VK_F3 || key == VK_F4;
}

bool ToggleOverlay(WPARAM key) {
  if (key == VK_F1) overlays.help = !overlays.help;
  else if (key == VK_F3) overlays.legend = !overlays.legend;
  else if (key == VK_F4) overlays.panelCorner = (overlays.panelCorner + 1) % kPanelCorners;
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

float TextWidth(const std::string& text) {
  // Advances of the HUD's Arial at height 18, in pixels, rounded up: narrow punctuation and
  // letters, the wide ones, capitals and the rest.
  float width = 0.0f;
  for (const char c : text) {
    if (std::strchr(" .,:;'!|il", c)) width += 5.0f;
    else if (std::strchr("ftjr()-[]/", c)) width += 6.0f;
    else if (c == 'm' || c == 'w' || c == 'M' || c == 'W') width += 14.0f;
    else if (c >= 'A' && c <= 'Z') width += 12.0f;
    else width += 9.0f;
  }
  return width;
}

std::vector<LabelBox> HudBoxes() {
  const Graphics* graphics = Graphics::Instance();
  const float notesTop = 552.0f - kRow * static_cast<float>(graphics->notes.size());
  float notesRight = 400.0f;  // the longest state line
  for (const std::string& note : graphics->notes)
    notesRight = std::max(notesRight, TextWidth(note));
  std::vector<LabelBox> boxes = {
      {0.0f, 0.0f, TextWidth(ModeText(controlMode)), kRow},
      {400.0f, 0.0f, 400.0f + TextWidth("Health: 100.000"), kRow},
      {700.0f, 0.0f, kFieldWidth, kRow},
      {0.0f, notesTop, notesRight, 552.0f + kRow},
      {650.0f, 520.0f, kFieldWidth, 552.0f + kRow},
  };
  if (viewerTimeline.shown) boxes.push_back({0.0f, kTimelineTop, kFieldWidth, kFieldHeight});
  return boxes;
}

const std::vector<LabelBox>& PlacedLabels() { return LabelPlacer::placedLabels; }

void DrawOverlays() {
  LabelPlacer::placedLabels.clear();
  const std::vector<OffFieldMark> marks = OffFieldMarks();
  if (!overlays.help && !overlays.controller && !overlays.legend && marks.empty() &&
      !viewerTimeline.shown)
    return;
  BeginShapes();
  LabelPlacer labels(HudBoxes());
  if (viewerTimeline.shown) DrawTimeline();
  if (overlays.controller) DrawController(labels);
  DrawOffFieldArrows(marks, labels);
  if (overlays.legend) DrawLegend();
  if (overlays.help) DrawHelp();
  EndShapes();
}
