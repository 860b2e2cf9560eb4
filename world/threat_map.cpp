#include "world/threat_map.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "world/image_files.h"
#include "world/world.h"

// Defined in this order so that the palette, built second, is destroyed first at exit.
ThreatCell ThreatMap[kMapCells];
Sprite ThreatPalette[kPaletteSize];

static_assert(kFirstPaletteImage + kPaletteSize == kImageFileCount, "the palette ends the images");

namespace {

static_assert(kMapRows <= 32, "a column's touched rows are kept as bits of one word");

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

// The sums, column by column like the grid, and the rows each column touched this frame and last
// frame, one bit per row.
float sums[kMapCells];
std::uint32_t touched[kMapColumns];
std::uint32_t touchedBefore[kMapColumns];

// What the map is computed from: the cell and size of every entity with a positive size, in list
// order. The same inputs in the same order give the same sums bit for bit, so a frame whose
// inputs match the last one's has nothing to recompute. Tanks change cells every few dozen
// frames, so most frames are such frames.
struct Source {
  int c;
  int r;
  float s;
  bool operator==(const Source& o) const {
    return c == o.c && r == o.r &&
           std::bit_cast<std::uint32_t>(s) == std::bit_cast<std::uint32_t>(o.s);
  }
};
std::vector<Source> sources;
std::vector<Source> sourcesBefore;
bool sourcesValid = false;  // false until an update has run since InitThreatMap

std::uint32_t RowBits(int lo, int hi) {  // rows lo..hi inclusive, 0 <= lo <= hi < 32
  const std::uint32_t upTo = hi == 31 ? ~0u : (1u << (hi + 1)) - 1u;
  return upTo & ~((1u << lo) - 1u);
}

void AddStencil(const Stencil& st, int c, int r) {
  const int reach = st.reach;
  if (reach < 0) return;
  // c and r are cells of a pixel position divided by 32, far from overflowing with reach added.
  const int dxLo = c - reach < 0 ? -c : -reach;
  const int dxHi = c + reach >= kMapColumns ? kMapColumns - 1 - c : reach;
  for (int dx = dxLo; dx <= dxHi; ++dx) {
    const int h = st.half[dx + reach];
    const int rowLo = r - h < 0 ? 0 : r - h;
    const int rowHi = r + h >= kMapRows ? kMapRows - 1 : r + h;
    if (rowLo > rowHi) continue;
    const int col = c + dx;
    float* dst = sums + col * kMapRows + rowLo;
    const float* src = st.values.data() + st.start[dx + reach] + (rowLo - (r - h));
    for (int n = 0; n <= rowHi - rowLo; ++n) dst[n] += src[n];
    touched[col] |= RowBits(rowLo, rowHi);
  }
}

// The contribution walked cell by cell over the box around the entity's cell, the bounds kept
// as floats: for sizes that have no stencil.
void AddDirect(int c, int r, float s) {
  float rowLo = static_cast<float>(r) - s;
  if (rowLo < 0) rowLo = 0;
  float rowHi = static_cast<float>(r) + s;
  if (rowHi > kMapRows) rowHi = kMapRows;
  float colLo = static_cast<float>(c) - s;
  if (colLo < 0) colLo = 0;
  float colHi = static_cast<float>(c) + s;
  if (colHi > kMapColumns) colHi = kMapColumns;
  for (int i = TruncToInt(rowLo); static_cast<float>(i) < rowHi; ++i)
    for (int j = TruncToInt(colLo); static_cast<float>(j) < colHi; ++j) {
      // 64-bit, and the squares summed unsigned, so that no far-off entity overflows.
      const long long dx = static_cast<long long>(j) - c;
      const long long dy = static_cast<long long>(i) - r;
      const float k = Contribution(
          static_cast<std::uint64_t>(dx * dx) + static_cast<std::uint64_t>(dy * dy), s);
      // Adding 0 changes no value: only cells that receive something count as touched.
      if (!(k > 0.0f)) continue;
      sums[j * kMapRows + i] += k;
      touched[j] |= 1u << i;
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
  // Every cell is 0 now: nothing of an earlier world is left to clear or to keep.
  for (int col = 0; col < kMapColumns; ++col) touchedBefore[col] = 0;
  sourcesValid = false;
}

void UpdateThreatMap() {
  sources.clear();
  for (const Entity* e : world.entities) {
    const float s = e->GetSize();
    if (!(s > 0.0f)) continue;  // bullets and packs, and any size that spans no cell
    sources.push_back(
        Source{TruncToInt(e->GetX()) / kTileSize, TruncToInt(e->GetY()) / kTileSize, s});
  }
  if (sourcesValid && sources == sourcesBefore) return;
  sources.swap(sourcesBefore);
  sourcesValid = true;

  // The sums are a small dense array: clearing all of it costs less than finding its non-zeros.
  std::fill(std::begin(sums), std::end(sums), 0.0f);
  // Each cell sums its entities' contributions in list order, as a walk over the entities that
  // adds into the grid does; only the cells that receive something are written and recoloured.
  for (const Source& src : sourcesBefore) {
    if (const Stencil* st = StencilFor(src.s)) {
      AddStencil(*st, src.c, src.r);
    } else {
      AddDirect(src.c, src.r, src.s);
    }
  }
  for (int col = 0; col < kMapColumns; ++col) {
    ThreatCell* column = ThreatMap + col * kMapRows;
    // Cells threatened last frame and not now go back to 0 and keep their sprite.
    for (std::uint32_t gone = touchedBefore[col] & ~touched[col]; gone != 0; gone &= gone - 1)
      column[std::countr_zero(gone)].threat = 0.0f;
    const float* sum = sums + col * kMapRows;
    for (std::uint32_t now = touched[col]; now != 0; now &= now - 1) {
      const int row = std::countr_zero(now);
      const float t = sum[row];
      column[row].threat = t;
      column[row].sprite.CopyTexture(ThreatPalette[ColourOf(t)]);
    }
    touchedBefore[col] = touched[col];
    touched[col] = 0;
  }
}
