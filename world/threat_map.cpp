#include "world/threat_map.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "world/image_files.h"
#include "world/world.h"

// Defined in this order so that the palette, built second, is destroyed first at exit.
ThreatCell ThreatMap[kMapCells];
Sprite ThreatPalette[kPaletteSize];

static_assert(kFirstPaletteImage + kPaletteSize == kImageFileCount, "the palette ends the images");

namespace {

// What one entity of size s adds to a cell whose whole-index offset from the entity's own cell
// has the squared length d2: 1 - d / s clamped to [0, 1], in single precision. The stencils and
// the direct walk both use this one expression, so their values agree bit for bit.
float Contribution(std::uint64_t d2, float s) {
  const float d = std::sqrt(static_cast<float>(d2));
  float k = 1.0f - d / s;
  if (k < 0.0f) k = 0.0f;
  if (k > 1.0f) k = 1.0f;
  return k;
}

// The non-zero contributions of one size, column by column: column dx (from -reach to reach) adds
// values[start[dx + reach] + n] to the cell at row offset n - half[dx + reach], for n from 0 to
// 2 * half[dx + reach]. A column's non-zero values are one run, symmetric about the entity's row,
// because the contribution only shrinks as the offset grows.
struct Stencil {
  float size = 0.0f;
  int reach = -1;
  std::vector<int> half;
  std::vector<int> start;
  std::vector<float> values;
};

// Whole sizes up to this many cells get a stencil. With a whole size the float bounds of the
// direct walk are exact, so the stencil covers the very cells it visits; any other size (the game
// makes 3, 5 and 8 only) is walked directly, as are sizes beyond the last slot of the cache.
constexpr float kMaxStencilSize = 32.0f;
constexpr int kStencilSlots = 8;
Stencil stencils[kStencilSlots];
int stencilCount = 0;

void BuildStencil(Stencil& st, float s) {
  st.size = s;
  const int bound = static_cast<int>(std::ceil(s));
  st.reach = -1;
  st.half.clear();
  st.start.clear();
  st.values.clear();
  // Every offset with a non-zero value has |dx| and |dy| below s, so bound covers them all.
  for (int dx = -bound; dx <= bound; ++dx) {
    const auto dx2 = static_cast<std::uint64_t>(dx * dx);
    if (Contribution(dx2, s) > 0.0f) st.reach = dx < 0 ? -dx : dx;
  }
  for (int dx = -st.reach; dx <= st.reach; ++dx) {
    const auto dx2 = static_cast<std::uint64_t>(dx * dx);
    int h = 0;
    while (h + 1 <= bound &&
           Contribution(dx2 + static_cast<std::uint64_t>((h + 1) * (h + 1)), s) > 0.0f)
      ++h;
    st.half.push_back(h);
    st.start.push_back(static_cast<int>(st.values.size()));
    for (int dy = -h; dy <= h; ++dy)
      st.values.push_back(Contribution(dx2 + static_cast<std::uint64_t>(dy * dy), s));
  }
}

// The stencil of size s, built on first sight; null when s has none.
const Stencil* StencilFor(float s) {
  if (!(s >= 1.0f && s <= kMaxStencilSize) || s != std::floor(s)) return nullptr;
  for (int i = 0; i < stencilCount; ++i)
    if (stencils[i].size == s) return &stencils[i];
  if (stencilCount == kStencilSlots) return nullptr;
  BuildStencil(stencils[stencilCount], s);
  return &stencils[stencilCount++];
}

// The floats x for which TruncToInt(x) / kTileSize is c, as far as [lo, hi) tells: every x in
// [lo, hi) gives c, so a tank still inside it has not changed cell, and telling so takes two
// comparisons rather than the conversion. Truncation toward zero makes cell 0 two tiles wide and
// moves the closed end of a negative cell to its right. Cells beyond 2^20 tiles (whose bounds
// would stop being whole floats) get an empty span and are always converted.
struct Span {
  float lo;
  float hi;
  bool Holds(float v) const { return v >= lo && v < hi; }
};

Span CellSpan(int c) {
  constexpr int kExactCells = 1 << 20;
  constexpr float kTile = static_cast<float>(kTileSize);
  constexpr float kInf = std::numeric_limits<float>::infinity();
  if (c > kExactCells || c < -kExactCells) return {kInf, -kInf};
  const float left = static_cast<float>(c) * kTile;
  if (c > 0) return {left, left + kTile};
  if (c == 0) return {std::nextafter(-kTile, 0.0f), kTile};
  return {std::nextafter(left - kTile, kInf), std::nextafter(left, kInf)};
}

// One entity with a positive size, as the map sees it: its cell and size, the box of grid cells
// it may add to (columns colLo..colHi and rows rowLo..rowHi, inclusive; empty when lo > hi), and
// the spans of positions that keep it in its cell.
struct Source {
  const Entity* entity;
  int c;
  int r;
  float s;
  const Stencil* stencil;  // null: walked directly
  int colLo, colHi, rowLo, rowHi;
  Span xs, ys;

  // Same cell and size: the same contribution to every cell.
  bool Gives(int col, int row, float size) const { return c == col && r == row && SameSize(size); }
  bool SameSize(float size) const {
    return std::bit_cast<std::uint32_t>(s) == std::bit_cast<std::uint32_t>(size);
  }
};

Source MakeSource(const Entity* e, int c, int r, float s) {
  Source src{e, c, r, s, StencilFor(s), 0, -1, 0, -1, CellSpan(c), CellSpan(r)};
  if (src.stencil != nullptr) {
    // c and r are cells of a pixel position divided by 32, far from overflowing with reach added.
    const int reach = src.stencil->reach;
    src.colLo = std::max(src.c - reach, 0);
    src.colHi = std::min(src.c + reach, kMapColumns - 1);
    src.rowLo = std::max(src.r - reach, 0);
    src.rowHi = std::min(src.r + reach, kMapRows - 1);
    return src;
  }
  // The float bounds of the plain walk: rows from lo truncated while the row (as a float) is
  // below hi. The rows and columns walked are small whole numbers, exact as floats, so "i < hi"
  // is "i < ceil(hi)". lo is at least 0 and hi at most the grid's edge; hi stays far above the
  // int range's floor since r does.
  float rowLo = static_cast<float>(src.r) - s;
  if (rowLo < 0) rowLo = 0;
  float rowHi = static_cast<float>(src.r) + s;
  if (rowHi > kMapRows) rowHi = kMapRows;
  float colLo = static_cast<float>(src.c) - s;
  if (colLo < 0) colLo = 0;
  float colHi = static_cast<float>(src.c) + s;
  if (colHi > kMapColumns) colHi = kMapColumns;
  src.rowLo = TruncToInt(rowLo);
  src.rowHi = TruncToInt(std::ceil(rowHi)) - 1;
  src.colLo = TruncToInt(colLo);
  src.colHi = TruncToInt(std::ceil(colHi)) - 1;
  return src;
}

// The map's own record of the last update: the sum of every cell exactly as a walk over that
// update's entities in list order gives it, the colour each cell's sprite holds, and whether the
// cell's sum is above 0. The grid's values are copies of these sums.
float sums[kMapCells];
ThreatColour held[kMapCells];
bool live[kMapCells];

// The sources of the last update, in list order.
std::vector<Source> sources;

// The cells to sum afresh in this update: rows dirtyLo[col]..dirtyHi[col] of each column (a
// column's dirty cells are kept as the one run that covers them, since the runs that mark them
// overlap), and the columns and rows any of them spans.
int dirtyLo[kMapColumns];
int dirtyHi[kMapColumns];
int dirtyColLo, dirtyColHi, dirtyRowLo, dirtyRowHi;

void ClearDirty() {
  std::fill(std::begin(dirtyLo), std::end(dirtyLo), kMapRows);
  std::fill(std::begin(dirtyHi), std::end(dirtyHi), -1);
  dirtyColLo = kMapColumns;
  dirtyColHi = -1;
  dirtyRowLo = kMapRows;
  dirtyRowHi = -1;
}

void MarkRows(int col, int rowLo, int rowHi) {
  dirtyLo[col] = std::min(dirtyLo[col], rowLo);
  dirtyHi[col] = std::max(dirtyHi[col], rowHi);
  dirtyRowLo = std::min(dirtyRowLo, rowLo);
  dirtyRowHi = std::max(dirtyRowHi, rowHi);
}

// The rows of column col (inside the source's columns) that the source's stencil adds to.
void StencilRows(const Source& src, int col, int& rowLo, int& rowHi) {
  const int h = src.stencil->half[col - src.c + src.stencil->reach];
  rowLo = std::max(src.r - h, 0);
  rowHi = std::min(src.r + h, kMapRows - 1);
}

// Marks every cell the source may add to: its stencil's runs, or its whole box when walked.
void MarkDirty(const Source& src) {
  if (src.colLo > src.colHi || src.rowLo > src.rowHi) return;
  dirtyColLo = std::min(dirtyColLo, src.colLo);
  dirtyColHi = std::max(dirtyColHi, src.colHi);
  for (int col = src.colLo; col <= src.colHi; ++col) {
    int rowLo = src.rowLo;
    int rowHi = src.rowHi;
    if (src.stencil != nullptr) StencilRows(src, col, rowLo, rowHi);
    if (rowLo <= rowHi) MarkRows(col, rowLo, rowHi);
  }
}

// Adds the source's contribution to the dirty cells only; the others hold their sums already.
void AddToDirty(const Source& src) {
  const int colLo = std::max(src.colLo, dirtyColLo);
  const int colHi = std::min(src.colHi, dirtyColHi);
  if (colLo > colHi || std::max(src.rowLo, dirtyRowLo) > std::min(src.rowHi, dirtyRowHi)) return;
  for (int col = colLo; col <= colHi; ++col) {
    int rowLo = src.rowLo;
    int rowHi = src.rowHi;
    if (src.stencil != nullptr) StencilRows(src, col, rowLo, rowHi);
    rowLo = std::max(rowLo, dirtyLo[col]);
    rowHi = std::min(rowHi, dirtyHi[col]);
    float* dst = sums + col * kMapRows;
    if (src.stencil != nullptr) {
      const Stencil& st = *src.stencil;
      const int h = st.half[col - src.c + st.reach];
      // values[start + n] belongs to row r - h + n.
      const float* run = st.values.data() + st.start[col - src.c + st.reach] - (src.r - h);
      for (int row = rowLo; row <= rowHi; ++row) dst[row] += run[row];
      continue;
    }
    for (int row = rowLo; row <= rowHi; ++row) {
      // 64-bit, and the squares summed unsigned, so that no far-off entity overflows.
      const long long dx = static_cast<long long>(col) - src.c;
      const long long dy = static_cast<long long>(row) - src.r;
      // Adding 0 changes no sum, so cells the entity does not reach may be visited.
      dst[row] += Contribution(
          static_cast<std::uint64_t>(dx * dx) + static_cast<std::uint64_t>(dy * dy), src.s);
    }
  }
}

// Blue above 0, one colour warmer past each of 0.2, 0.4, 0.6 and 0.8: counted rather than
// branched on, since neighbouring cells rarely share a band.
ThreatColour ColourOf(float t) {
  const int warmer = (t > 0.2f) + (t > 0.4f) + (t > 0.6f) + (t > 0.8f);
  return static_cast<ThreatColour>(Blue - warmer);
}
}  // namespace

void InitThreatMap() {
  for (int i = 0; i < kPaletteSize; ++i)
    ThreatPalette[i].Load(kImageFileNames[kFirstPaletteImage + i], true);
  for (int row = 0; row < kMapRows; ++row)
    for (int col = 0; col < kMapColumns; ++col) {
      ThreatCell& cell = ThreatMap[col * kMapRows + row];
      cell.threat = 0.0f;
      cell.sprite.CopyTexture(ThreatPalette[Red]);
      cell.sprite.SetPosition(static_cast<float>(col * cell.sprite.GetWidth()),
                              static_cast<float>(row * cell.sprite.GetHeight()), 1.0f);
    }
  // Every cell is 0 and Red now, as the sums of an empty list leave it.
  std::fill(std::begin(sums), std::end(sums), 0.0f);
  std::fill(std::begin(held), std::end(held), Red);
  std::fill(std::begin(live), std::end(live), false);
  sources.clear();
}

void UpdateThreatMap() {
  // The list is walked beside the last update's sources, pairing them in order by entity: the
  // sweep only removes from the list and new entities are appended, so the pairs line up. A
  // source of the last update that does not pair with the next entity here is taken as gone.
  // Any pairing that keeps both orders is sound: a cell that no unpaired or moved source reaches
  // is summed from the same values in the same order as last time, so its sum is the same bit for
  // bit, and only the other cells (the dirty ones) are summed again. The sources are rewritten in
  // place, and not at all in a frame where no tank changed cell: sources[0, w) are this update's,
  // sources[k, n) the last update's still to pair, and w <= k until all of those are used up.
  ClearDirty();
  const std::size_t n = sources.size();
  std::size_t w = 0;
  std::size_t k = 0;
  for (const Entity* e : world.entities) {
    const float s = e->GetSize();
    if (!(s > 0.0f)) continue;  // bullets and packs, and any size that spans no cell
    while (k < n && sources[k].entity != e) MarkDirty(sources[k++]);
    const float x = e->GetX();
    const float y = e->GetY();
    // The paired source, unless the last update's are used up; kept when it gives the same.
    const Source* then = k < n ? &sources[k++] : nullptr;
    const auto keep = [&] {
      if (w != k - 1) sources[w] = *then;
      ++w;
    };
    if (then != nullptr && then->SameSize(s) && then->xs.Holds(x) && then->ys.Holds(y)) {
      keep();
      continue;
    }
    const int c = TruncToInt(x) / kTileSize;
    const int r = TruncToInt(y) / kTileSize;
    if (then != nullptr) {
      if (then->Gives(c, r, s)) {
        keep();
        continue;
      }
      MarkDirty(*then);
    }
    const Source now = MakeSource(e, c, r, s);
    MarkDirty(now);
    if (w < sources.size()) {
      sources[w] = now;
    } else {
      sources.push_back(now);
    }
    ++w;
  }
  while (k < n) MarkDirty(sources[k++]);
  sources.resize(w);
  // Tanks change cells every few dozen frames, so most updates end here.
  if (dirtyColLo > dirtyColHi) return;

  for (int col = dirtyColLo; col <= dirtyColHi; ++col)
    for (int row = dirtyLo[col]; row <= dirtyHi[col]; ++row) sums[col * kMapRows + row] = 0.0f;
  for (const Source& src : sources) AddToDirty(src);

  for (int col = dirtyColLo; col <= dirtyColHi; ++col)
    for (int row = dirtyLo[col]; row <= dirtyHi[col]; ++row) {
      const int cell = col * kMapRows + row;
      const float t = sums[cell];
      if (t > 0.0f) {
        ThreatMap[cell].threat = t;
        live[cell] = true;
        // Sums grow from 0 by positive steps, so a cell at 0 is one that nothing reaches.
        const ThreatColour band = ColourOf(t);
        if (band != held[cell]) {
          held[cell] = band;
          ThreatMap[cell].sprite.CopyTexture(ThreatPalette[band]);
        }
      } else if (live[cell]) {
        // Threatened last time and not now: back to 0, keeping its sprite.
        ThreatMap[cell].threat = 0.0f;
        live[cell] = false;
      }
    }
}
