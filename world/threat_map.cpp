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

static_assert(kMapColumns <= 32 && kMapRows <= 32, "columns and rows are kept as bits of a word");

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

// A column is summed in kLanes floats: its rows and a spare one, so that the sum is a fixed
// number of whole four-float steps that the compiler turns into vector adds.
constexpr int kLanes = (kMapRows + 3) / 4 * 4;

// The contributions of one size, padded with zeros so that any entity that reaches the grid adds
// a whole column of kLanes values with no bounds to work out: an entity in row r adds
// column(dx)[offset - r + row] to row `row` of the grid column dx away from its own. Adding 0
// leaves a sum as it was (no sum is ever -0), so the zeros change nothing.
struct Stencil {
  float size = 0.0f;
  int reach = -1;  // the largest |dx| (and |dy|) with a value above 0
  int offset = 0;
  int length = 0;  // of one padded column
  std::vector<float> values;

  const float* Column(int dx) const { return values.data() + (dx + reach) * length; }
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
  // Every offset with a value above 0 is shorter than s, so its |dx| and |dy| are at most the
  // largest whole offset along a row that has one.
  st.reach = -1;
  for (int d = 0; d <= bound; ++d)
    if (Contribution(static_cast<std::uint64_t>(d * d), s) > 0.0f) st.reach = d;
  // The entity's row runs from -reach to kMapRows - 1 + reach for it to reach the grid, and the
  // column is read from row 0 to kLanes - 1.
  st.offset = kMapRows - 1 + st.reach;
  st.length = st.offset + kLanes + st.reach;
  st.values.assign(static_cast<std::size_t>((2 * st.reach + 1) * st.length), 0.0f);
  for (int dx = -st.reach; dx <= st.reach; ++dx)
    for (int dy = -st.reach; dy <= st.reach; ++dy)
      st.values[static_cast<std::size_t>((dx + st.reach) * st.length + st.offset + dy)] =
          Contribution(static_cast<std::uint64_t>(dx * dx + dy * dy), s);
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

// Bits lo..hi of a word, 0 <= lo <= hi < 32.
std::uint32_t BitsFromTo(int lo, int hi) {
  const std::uint32_t upTo = hi == 31 ? ~0u : (1u << (hi + 1)) - 1u;
  return upTo & ~((1u << lo) - 1u);
}

// One entity with a positive size, as the map sees it: its cell and size, the grid columns
// colLo..colHi and rows rowLo..rowHi it may add to (no columns, colLo > colHi, when it reaches no
// cell of the grid), and the spans of positions that keep it in its cell.
struct Source {
  const Entity* entity;
  int c;
  int r;
  float s;
  const Stencil* stencil;  // null: walked directly
  int colLo, colHi, rowLo, rowHi;
  Span xs, ys;
  std::uint32_t rowBits;  // rows rowLo..rowHi, one bit each; 0 with no columns

  bool SameSize(float size) const {
    return std::bit_cast<std::uint32_t>(s) == std::bit_cast<std::uint32_t>(size);
  }
  // Same cell and size: the same contribution to every cell.
  bool Gives(int col, int row, float size) const { return c == col && r == row && SameSize(size); }
};

Source MakeSource(const Entity* e, int c, int r, float s) {
  Source src{e, c, r, s, StencilFor(s), 0, -1, 0, -1, CellSpan(c), CellSpan(r), 0};
  if (src.stencil != nullptr) {
    // c and r are cells of a pixel position divided by 32, far from overflowing with reach added.
    const int reach = src.stencil->reach;
    src.colLo = std::max(c - reach, 0);
    src.colHi = std::min(c + reach, kMapColumns - 1);
    src.rowLo = std::max(r - reach, 0);
    src.rowHi = std::min(r + reach, kMapRows - 1);
  } else {
    // The float bounds of the plain walk: rows from lo truncated while the row (as a float) is
    // below hi. The rows and columns walked are small whole numbers, exact as floats, so "i < hi"
    // is "i < ceil(hi)". lo is at least 0 and hi at most the grid's edge; hi stays far above the
    // int range's floor since r does.
    float rowLo = static_cast<float>(r) - s;
    if (rowLo < 0) rowLo = 0;
    float rowHi = static_cast<float>(r) + s;
    if (rowHi > kMapRows) rowHi = kMapRows;
    float colLo = static_cast<float>(c) - s;
    if (colLo < 0) colLo = 0;
    float colHi = static_cast<float>(c) + s;
    if (colHi > kMapColumns) colHi = kMapColumns;
    src.rowLo = TruncToInt(rowLo);
    src.rowHi = TruncToInt(std::ceil(rowHi)) - 1;
    src.colLo = TruncToInt(colLo);
    src.colHi = TruncToInt(std::ceil(colHi)) - 1;
  }
  if (src.rowLo > src.rowHi) {
    src.colLo = 0;
    src.colHi = -1;
  }
  if (src.colLo <= src.colHi) src.rowBits = BitsFromTo(src.rowLo, src.rowHi);
  return src;
}

// Adds one padded stencil column into sum, in place.
void AddLanes(const float* add, float* sum) {
#pragma GCC ivdep  // the stencil is never the sum
  for (int lane = 0; lane < kLanes; ++lane) sum[lane] += add[lane];
}

// Adds the contribution of a source walked directly to grid column col (one of its columns) into
// sum, in place.
void AddWalkedColumn(const Source& src, int col, float* sum) {
  for (int row = src.rowLo; row <= src.rowHi; ++row) {
    // 64-bit, and the squares summed unsigned, so that no far-off entity overflows.
    const long long dx = static_cast<long long>(col) - src.c;
    const long long dy = static_cast<long long>(row) - src.r;
    sum[row] += Contribution(
        static_cast<std::uint64_t>(dx * dx) + static_cast<std::uint64_t>(dy * dy), src.s);
  }
}

// Blue above 0, one colour warmer past each of 0.2, 0.4, 0.6 and 0.8: counted rather than
// branched on, since neighbouring cells rarely share a band.
ThreatColour ColourOf(float t) {
  const int warmer = (t > 0.2f) + (t > 0.4f) + (t > 0.6f) + (t > 0.8f);
  return static_cast<ThreatColour>(Blue - warmer);
}

// Whether ColourOf(t) is the band, for t > 0, in two comparisons: a sum that changed mostly
// stays in the band it was in. Each band is the t with lo < t <= hi, by ColourOf's comparisons.
bool InBand(float t, ThreatColour band) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  static constexpr float lo[kPaletteSize] = {0.8f, 0.6f, 0.4f, 0.2f, -kInf, kInf};
  static constexpr float hi[kPaletteSize] = {kInf, 0.8f, 0.6f, 0.4f, 0.2f, -kInf};
  return t > lo[band] && !(t > hi[band]);
}

// The map's own record of the last update: the sum of every cell exactly as a walk over that
// update's entities in list order gives it, and the colour each cell's sprite holds. The grid's
// values are copies of these sums.
float sums[kMapCells];
ThreatColour held[kMapCells];

// The sources of the last update, in list order.
std::vector<Source> sources;

// The columns to sum again, one bit each, and in each of them the rows whose sums may change:
// those within reach of a source that came, went or moved. Every other cell of the column is
// summed from the same values in the same order as last time, so its sum stays as it is.
std::uint32_t dirty = 0;
std::uint32_t dirtyRows[kMapColumns] = {};

void MarkDirty(const Source& src) {
  if (src.colLo > src.colHi) return;
  dirty |= BitsFromTo(src.colLo, src.colHi);
  for (int col = src.colLo; col <= src.colHi; ++col) dirtyRows[col] |= src.rowBits;
}

// The dirty columns summed afresh, kLanes floats each.
alignas(16) float fresh[kMapColumns][kLanes];

// Sums the dirty columns afresh from every source that reaches them, in list order, then copies
// into the grid the cells whose sum changed, recolouring those whose band changed.
void SumDirtyColumns() {
  const int first = std::countr_zero(dirty);
  const int last = 31 - std::countl_zero(dirty);
  for (int col = first; col <= last; ++col)
    std::fill(std::begin(fresh[col]), std::end(fresh[col]), 0.0f);
  // Source by source, so that each column receives its sources in list order. Only the rows that
  // may change are read back below, so a source that reaches none of a column's is left out of
  // it: it would add only zeros there. A column with rows to read back is a dirty one.
  for (const Source& src : sources) {
    const int colLo = std::max(src.colLo, first);
    const int colHi = std::min(src.colHi, last);
    if (colLo > colHi) continue;
    if (src.stencil == nullptr) {
      for (int col = colLo; col <= colHi; ++col)
        if (dirtyRows[col] & src.rowBits) AddWalkedColumn(src, col, fresh[col]);
      continue;
    }
    // The stencil's columns lie one after another, one padded column apart.
    const Stencil& st = *src.stencil;
    const float* add = st.Column(colLo - src.c) + st.offset - src.r;
    for (int col = colLo; col <= colHi; ++col, add += st.length)
      if (dirtyRows[col] & src.rowBits) AddLanes(add, fresh[col]);
  }
  for (; dirty != 0; dirty &= dirty - 1) {
    const int col = std::countr_zero(dirty);
    std::uint32_t rows = dirtyRows[col];
    dirtyRows[col] = 0;
    for (; rows != 0; rows &= rows - 1) {
      const int row = std::countr_zero(rows);
      const int cell = col * kMapRows + row;
      const float t = fresh[col][row];
      if (std::bit_cast<std::uint32_t>(t) == std::bit_cast<std::uint32_t>(sums[cell])) continue;
      sums[cell] = t;
      ThreatMap[cell].threat = t;
      // Sums grow from 0 by positive steps, so a cell at 0 is one that nothing reaches: it keeps
      // its sprite.
      if (!(t > 0.0f)) continue;
      if (InBand(t, held[cell])) continue;
      const ThreatColour band = ColourOf(t);
      if (band != held[cell]) {
        held[cell] = band;
        ThreatMap[cell].sprite.CopyTexture(ThreatPalette[band]);
      }
    }
  }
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
  sources.clear();
  dirty = 0;
  std::fill(std::begin(dirtyRows), std::end(dirtyRows), 0u);
}

void UpdateThreatMap() {
  // The list is walked beside the last update's sources, pairing them in order by entity: the
  // sweep only removes from the list and new entities are appended, so the pairs line up. A
  // source of the last update that does not pair with the next entity here is taken as gone.
  // Any pairing that keeps both orders is sound: a column that no unpaired or moved source
  // reaches is summed from the same values in the same order as last time, so its sums are the
  // same bit for bit, and only the other columns are summed again. The sources are rewritten in
  // place, and not at all in a frame where no tank changed cell: sources[0, w) are this update's,
  // sources[k, n) the last update's still to pair, and w <= k until all of those are used up.
  const std::size_t n = sources.size();
  std::size_t w = 0;
  std::size_t k = 0;
  for (const Entity* e : world.entities) {
    const float s = e->GetSize();
    if (!(s > 0.0f)) continue;  // bullets and packs, and any size that spans no cell
    // Most tanks pair with the next source and stay in its cell: kept as it is, in two tests per
    // axis and no conversion.
    if (k < n) {
      const Source& then = sources[k];
      if (then.entity == e && then.SameSize(s) && then.xs.Holds(e->GetX()) &&
          then.ys.Holds(e->GetY())) {
        if (w != k) sources[w] = then;
        ++w;
        ++k;
        continue;
      }
    }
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
  if (dirty != 0) SumDirtyColumns();
}
