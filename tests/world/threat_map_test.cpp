#include "world/threat_map.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <ostream>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "graphics/graphics.h"
#include "tests/support/headless.h"
#include "tests/support/scene.h"

namespace {

using velmora_test::AddEnemy;
using velmora_test::CellCentre;
using velmora_test::EmptyWorldTest;
using velmora_test::PixelAt;

constexpr std::uint32_t kBackground = 0x000064;

ThreatCell& CellAt(int col, int row) { return ThreatMap[col * kMapRows + row]; }

bool Holds(int col, int row, ThreatColour colour) {
  return CellAt(col, row).sprite.texture == ThreatPalette[colour].texture;
}

const char* ColourName(int colour) {
  static const char* const names[] = {"Red", "Orange", "Yellow", "Green", "Blue", "Indigo"};
  return names[colour];
}

// Which palette sprite the cell holds, for readable failures.
const char* HeldColour(int col, int row) {
  for (int c = 0; c < kPaletteSize; ++c)
    if (Holds(col, row, static_cast<ThreatColour>(c))) return ColourName(c);
  return "none";
}

// The palette textures must be distinct for a colour check to mean anything.
void ExpectDistinctPalette() {
  std::set<const IDirect3DTexture9*> textures;
  for (const Sprite& s : ThreatPalette) {
    ASSERT_NE(s.texture, nullptr);
    textures.insert(s.texture);
  }
  ASSERT_EQ(textures.size(), static_cast<size_t>(kPaletteSize));
}

// Every cell still as start-up left it: no threat and the Red sprite.
void ExpectUntouchedMap() {
  for (int col = 0; col < kMapColumns; ++col)
    for (int row = 0; row < kMapRows; ++row) {
      SCOPED_TRACE(testing::Message() << "cell (" << col << ", " << row << ")");
      EXPECT_EQ(ThreatAt(col, row), 0.0f);
      EXPECT_TRUE(Holds(col, row, Red)) << HeldColour(col, row);
    }
}

// The threat of a tank of size s in cell (c, r) at cell (col, row): max(0, 1 - d / s) over the
// distance between whole cell indices, whether or not (c, r) lies on the grid.
float Contribution(int c, int r, float s, int col, int row) {
  const float dx = static_cast<float>(col - c);
  const float dy = static_cast<float>(row - r);
  const float k = 1.0f - std::sqrt(dx * dx + dy * dy) / s;
  return k > 0.0f ? k : 0.0f;
}

// The offsets (±a, ±b) and (±b, ±a): the cells a lone tank must treat alike.
std::vector<std::pair<int, int>> Images(int a, int b) {
  std::set<std::pair<int, int>> out;
  for (int sa : {-1, 1})
    for (int sb : {-1, 1}) {
      out.insert({sa * a, sb * b});
      out.insert({sb * b, sa * a});
    }
  return {out.begin(), out.end()};
}

// How a table value is met: to within the table's four decimals, exactly, or at a band bound
// from below. 1 - 1/5 and 1 - 2/5 land on 0.8 and 0.6 exactly in single precision, but 1 - 3/5 and
// 1 - 4/5 land one unit in the last place below 0.4 and 0.2; either way the value does not exceed
// the bound and so falls into the lower band.
enum Match { Near, Exact, AtBound };

struct Row {
  int dc;
  int dr;
  float threat;
  Match match;
  ThreatColour colour;  // a cell left at 0 keeps the Red of start-up
};

struct LoneTank {
  float size;
  std::vector<Row> rows;
};

const LoneTank kLoneTanks[] = {
    {3,
     {{0, 0, 1.0f, Exact, Red},
      {1, 0, 0.6667f, Near, Orange},
      {1, 1, 0.5286f, Near, Yellow},
      {2, 0, 0.3333f, Near, Green},
      {2, 1, 0.2546f, Near, Green},
      {2, 2, 0.0572f, Near, Blue},
      {3, 0, 0.0f, Exact, Red},
      {3, 1, 0.0f, Exact, Red},
      {4, 0, 0.0f, Exact, Red}}},
    {5,
     {{0, 0, 1.0f, Exact, Red},
      {1, 0, 0.8f, Exact, Orange},
      {1, 1, 0.7172f, Near, Orange},
      {2, 0, 0.6f, Exact, Yellow},
      {2, 1, 0.5528f, Near, Yellow},
      {2, 2, 0.4343f, Near, Yellow},
      {3, 0, 0.4f, AtBound, Green},
      {4, 0, 0.2f, AtBound, Blue},
      {5, 0, 0.0f, Exact, Red},
      {4, 3, 0.0f, Exact, Red}}},
    {8,
     {{0, 0, 1.0f, Exact, Red},
      {1, 0, 0.875f, Exact, Red},
      {1, 1, 0.8232f, Near, Red},
      {2, 0, 0.75f, Exact, Orange},
      {2, 1, 0.7205f, Near, Orange},
      {2, 2, 0.6464f, Near, Orange},
      {3, 0, 0.625f, Exact, Orange},
      {4, 0, 0.5f, Exact, Yellow},
      {5, 0, 0.375f, Exact, Green},
      {7, 0, 0.125f, Exact, Blue},
      {8, 0, 0.0f, Exact, Red}}},
};

void PrintTo(const LoneTank& lone, std::ostream* os) { *os << "size " << lone.size; }

class LoneTankTest : public EmptyWorldTest, public testing::WithParamInterface<LoneTank> {};

TEST_P(LoneTankTest, ContributionsAndColoursAroundItsCell) {
  const LoneTank& lone = GetParam();
  ExpectDistinctPalette();
  const int c = 12;
  const int r = 9;
  // Anywhere inside the cell maps to the cell.
  AddEnemy(Vector2(c * 32 + 31.5f, r * 32 + 0.25f), lone.size);
  UpdateThreatMap();
  for (const Row& row : lone.rows)
    for (auto [dc, dr] : Images(row.dc, row.dr)) {
      SCOPED_TRACE(testing::Message()
                   << "size " << lone.size << " offset (" << dc << ", " << dr << ")");
      const float got = ThreatAt(c + dc, r + dr);
      switch (row.match) {
        case Near: EXPECT_NEAR(got, row.threat, 5e-5f); break;
        case Exact: EXPECT_EQ(got, row.threat); break;
        case AtBound:
          EXPECT_LE(got, row.threat);
          EXPECT_GE(got, std::nextafter(row.threat, 0.0f));
          break;
      }
      EXPECT_TRUE(Holds(c + dc, r + dr, row.colour))
          << "expected " << ColourName(row.colour) << ", holds " << HeldColour(c + dc, r + dr);
    }
  // Nothing beyond the radius, anywhere on the grid.
  for (int col = 0; col < kMapColumns; ++col)
    for (int row = 0; row < kMapRows; ++row) {
      const float dx = static_cast<float>(col - c);
      const float dy = static_cast<float>(row - r);
      if (std::sqrt(dx * dx + dy * dy) >= lone.size) {
        EXPECT_EQ(ThreatAt(col, row), 0.0f) << "cell (" << col << ", " << row << ")";
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, LoneTankTest, testing::ValuesIn(kLoneTanks),
                         [](const testing::TestParamInfo<LoneTank>& info) {
                           return "Size" + std::to_string(static_cast<int>(info.param.size));
                         });

using ThreatMapTest = EmptyWorldTest;

TEST_F(ThreatMapTest, EmptyListLeavesTheMapAtZero) {
  UpdateThreatMap();
  ExpectUntouchedMap();
}

TEST_F(ThreatMapTest, BulletsAndHealthPacksAddNothing) {
  velmora_test::AddShell(CellCentre(5, 5), Vector2(1, 0), true);
  velmora_test::AddShell(CellCentre(5, 5), Vector2(0, 1), false);
  velmora_test::AddShell(CellCentre(0, 0), Vector2(0, 1), false);
  velmora_test::AddPack(CellCentre(5, 5));
  velmora_test::AddPack(CellCentre(24, 18));
  UpdateThreatMap();
  ExpectUntouchedMap();
}

TEST_F(ThreatMapTest, OverlappingTanksAddUp) {
  AddEnemy(CellCentre(12, 9), 3);
  AddEnemy(CellCentre(12, 9) + Vector2(10, -12), 3);
  AddEnemy(CellCentre(4, 4), 3);
  AddEnemy(CellCentre(6, 4), 3);
  UpdateThreatMap();

  EXPECT_EQ(ThreatAt(12, 9), 2.0f);
  EXPECT_NEAR(ThreatAt(13, 9), 2 * 0.66667f, 1e-5f);
  EXPECT_NEAR(ThreatAt(12, 11), 2 * 0.33333f, 1e-5f);
  EXPECT_TRUE(Holds(12, 11, Orange)) << HeldColour(12, 11);
  EXPECT_NEAR(ThreatAt(14, 10), 2 * 0.25464f, 1e-5f);
  EXPECT_TRUE(Holds(14, 10, Yellow)) << HeldColour(14, 10);

  // Two tanks two cells apart: the cell between gets 2/3 from each.
  EXPECT_NEAR(ThreatAt(5, 4), 2 * 0.66667f, 1e-5f);
  EXPECT_TRUE(Holds(5, 4, Red)) << HeldColour(5, 4);
  EXPECT_NEAR(ThreatAt(4, 4), 1.0f + 0.33333f, 1e-5f);
  EXPECT_NEAR(ThreatAt(5, 5), 2 * 0.52860f, 1e-5f);
}

// The cell is found by truncating the position toward zero, so a tank just left of the field is in
// column 0 and one a tile further out is in column -1 and still reaches in.
struct EdgeCase {
  const char* name;
  Vector2 at;
  float size;
  int col;
  int row;
  int probeCol;
  int probeRow;
  float probeThreat;
  ThreatColour probeColour;
};

const EdgeCase kEdgeCases[] = {
    {"TopLeftCell", {16, 16}, 3, 0, 0, 1, 1, 0.5286f, Yellow},
    {"BottomRightCell", {784, 592}, 5, 24, 18, 24, 17, 0.8f, Orange},
    {"MinusTenIsColumnZero", {-10, 304}, 3, 0, 9, 0, 9, 1.0f, Red},
    {"Minus31p99IsColumnZero", {-31.99f, 304}, 3, 0, 9, 0, 9, 1.0f, Red},
    {"MinusFortyIsColumnMinusOne", {-40, 304}, 3, -1, 9, 0, 9, 0.6667f, Orange},
    {"MinusThirtyTwoIsColumnMinusOne", {-32, 304}, 3, -1, 9, 0, 9, 0.6667f, Orange},
    {"AboveTheFieldIsRowMinusOne", {400, -40}, 5, 12, -1, 12, 0, 0.8f, Orange},
    {"RightOfTheFieldReachesColumn24", {840, 300}, 3, 26, 9, 24, 9, 0.3333f, Green},
    {"BelowTheWindowIsRowNineteen", {200, 616}, 8, 6, 19, 6, 18, 0.875f, Red},
    {"FarOffReachesNothing", {-200, 300}, 3, -6, 9, 0, 9, 0.0f, Red},
};

void PrintTo(const EdgeCase& e, std::ostream* os) { *os << e.name; }

class ThreatEdgeTest : public EmptyWorldTest, public testing::WithParamInterface<EdgeCase> {};

TEST_P(ThreatEdgeTest, OnlyCellsOnTheGridAreWritten) {
  const EdgeCase& e = GetParam();
  AddEnemy(e.at, e.size);
  UpdateThreatMap();
  for (int col = 0; col < kMapColumns; ++col)
    for (int row = 0; row < kMapRows; ++row) {
      SCOPED_TRACE(testing::Message() << "cell (" << col << ", " << row << ")");
      const float expected = Contribution(e.col, e.row, e.size, col, row);
      EXPECT_NEAR(ThreatAt(col, row), expected, 1e-6f);
      if (expected == 0.0f) {
        EXPECT_TRUE(Holds(col, row, Red)) << HeldColour(col, row);
      }
    }
  EXPECT_NEAR(ThreatAt(e.probeCol, e.probeRow), e.probeThreat, 5e-5f);
  EXPECT_TRUE(Holds(e.probeCol, e.probeRow, e.probeColour)) << HeldColour(e.probeCol, e.probeRow);
}

INSTANTIATE_TEST_SUITE_P(Positions, ThreatEdgeTest, testing::ValuesIn(kEdgeCases),
                         [](const testing::TestParamInfo<EdgeCase>& info) {
                           return std::string(info.param.name);
                         });

// Positions beyond the int range must not overflow the cell arithmetic or index the grid.
TEST_F(ThreatMapTest, TanksBeyondTheIntRangeColourNothing) {
  const float inf = std::numeric_limits<float>::infinity();
  const Vector2 positions[] = {{1e30f, 300},   {-1e30f, 300},    {400, 1e30f}, {400, -1e30f},
                               {1e30f, 1e30f}, {-1e30f, -1e30f}, {inf, 300},   {-inf, -inf},
                               {3e9f, 300},    {-3e9f, 300}};
  for (const Vector2& at : positions) AddEnemy(at, 8);
  AddEnemy(Vector2(-1e30f, 300), 30);
  UpdateThreatMap();
  ExpectUntouchedMap();
}

TEST_F(ThreatMapTest, ValuesAreRecomputedEveryFrame) {
  Tank* tank = AddEnemy(CellCentre(10, 9), 3);
  UpdateThreatMap();
  UpdateThreatMap();
  EXPECT_EQ(ThreatAt(10, 9), 1.0f);
  EXPECT_NEAR(ThreatAt(11, 9), 0.66667f, 1e-5f);

  velmora_test::PlaceAt(*tank, CellCentre(16, 9));
  UpdateThreatMap();
  EXPECT_EQ(ThreatAt(16, 9), 1.0f);
  EXPECT_EQ(ThreatAt(10, 9), 0.0f);
  EXPECT_EQ(ThreatAt(11, 9), 0.0f);
}

// The map as the plain computation gives it: every cell cleared, each entity's box of cells
// walked with float bounds, 1 - d / s added per cell, then every cell above 0 recoloured and the
// others left with the colour they had. The update must match it bit for bit, frame after frame.
class PlainThreatMap {
 public:
  PlainThreatMap() { colour_.fill(Red); }

  void Update() {
    threat_.fill(0.0f);
    for (const Entity* e : world.entities) {
      const int c = TruncToInt(e->GetX()) / kTileSize;
      const int r = TruncToInt(e->GetY()) / kTileSize;
      const float s = e->GetSize();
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
          // The squares of far-off offsets need 64 bits, their sum an unsigned 64.
          const long long dx = static_cast<long long>(j) - c;
          const long long dy = static_cast<long long>(i) - r;
          const float d = std::sqrt(static_cast<float>(static_cast<std::uint64_t>(dx * dx) +
                                                       static_cast<std::uint64_t>(dy * dy)));
          float k = 1.0f - d / s;
          if (k < 0.0f) k = 0.0f;
          if (k > 1.0f) k = 1.0f;
          threat_[j * kMapRows + i] += k;
        }
    }
    for (int cell = 0; cell < kMapCells; ++cell) {
      const float t = threat_[cell];
      if (!(t > 0.0f)) continue;
      colour_[cell] = t > 0.8f   ? Red
                      : t > 0.6f ? Orange
                      : t > 0.4f ? Yellow
                      : t > 0.2f ? Green
                                 : Blue;
    }
  }

  void ExpectSameAsTheGame(const char* what) const {
    int mismatches = 0;
    for (int cell = 0; cell < kMapCells && mismatches < 5; ++cell) {
      const float got = ThreatMap[cell].threat;
      const bool same =
          std::bit_cast<std::uint32_t>(got) == std::bit_cast<std::uint32_t>(threat_[cell]) &&
          ThreatMap[cell].sprite.texture == ThreatPalette[colour_[cell]].texture;
      if (!same) {
        ++mismatches;
        ADD_FAILURE() << what << ": cell (" << cell / kMapRows << ", " << cell % kMapRows
                      << ") holds " << got << " " << HeldColour(cell / kMapRows, cell % kMapRows)
                      << ", the plain computation gives " << threat_[cell] << " "
                      << ColourName(colour_[cell]);
      }
    }
  }

  bool AnyAbove(float t) const {
    for (float v : threat_)
      if (v > t) return true;
    return false;
  }

 private:
  std::array<float, kMapCells> threat_{};
  std::array<ThreatColour, kMapCells> colour_{};
};

// Random crowds of the game's sizes and of odd ones (fractions, tiny, beyond the grid, 0,
// negative, infinite, NaN) at positions on and off the grid, moved between frames so that cells
// are threatened, left and threatened again, or left where they were; shells and packs mixed in.
TEST_F(ThreatMapTest, MatchesThePlainComputationOverRandomFrames) {
  ExpectDistinctPalette();
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float oddSizes[] = {0.0f,  -2.0f, 0.5f,  1e-7f, 1.0f, 2.5f, 7.99f, 12.0f,
                            31.0f, 32.0f, 33.0f, 40.0f, 1e9f, inf,  nan};
  const float oddCoordinates[] = {-31.99f, -32.0f, -40.0f, 0.0f, 799.99f, 800.0f, 831.0f,
                                  608.0f,  -1e30f, 1e30f,  3e9f, -inf,    inf,    nan};
  std::mt19937 random(12);
  PlainThreatMap plain;
  bool sawRed = false;
  for (int scene = 0; scene < 40; ++scene) {
    velmora_test::ClearEntities();
    const int count = std::uniform_int_distribution<int>(0, scene < 30 ? 30 : 200)(random);
    if (scene == 0) {
      // Sizes whose float bounds round: r + 1e-7 is r from row 2 on, which leaves the tank's
      // own cell out, and 9 + 3.0000002 rounds down to 12 while 9 - 3.0000002 rounds up to 6,
      // which keeps one tiny contribution above the tank and none below.
      for (int cell : {0, 1, 2, 10, 18}) AddEnemy(CellCentre(cell, cell), 1e-7f);
      AddEnemy(CellCentre(12, 9), 3.0000002f);
      AddEnemy(CellCentre(0, 18), 0.5f);
    }
    for (int i = 0; i < count; ++i) {
      const int kind = std::uniform_int_distribution<int>(0, 9)(random);
      const Vector2 at(std::uniform_real_distribution<float>(-300.0f, 1100.0f)(random),
                       std::uniform_real_distribution<float>(-300.0f, 900.0f)(random));
      if (kind == 0) {
        velmora_test::AddShell(at, Vector2(0, 1), true);
      } else if (kind == 1) {
        velmora_test::AddPack(at);
      } else if (kind == 2) {
        AddEnemy(at, oddSizes[random() % std::size(oddSizes)]);
      } else {
        const float sizes[] = {3.0f, 5.0f, 8.0f};
        AddEnemy(at, sizes[random() % 3]);
      }
    }
    for (int frame = 0; frame < 8; ++frame) {
      // Some frames move nothing, as most frames of play do.
      const bool still = frame > 0 && random() % 3 == 0;
      for (Entity* e : world.entities) {
        if (still || random() % 3 != 0) continue;
        Vector2 at =
            e->position + Vector2(std::uniform_real_distribution<float>(-70.0f, 70.0f)(random),
                                  std::uniform_real_distribution<float>(-70.0f, 70.0f)(random));
        if (random() % 25 == 0) at.x = oddCoordinates[random() % std::size(oddCoordinates)];
        if (random() % 25 == 0) at.y = oddCoordinates[random() % std::size(oddCoordinates)];
        velmora_test::PlaceAt(*e, at);
      }
      UpdateThreatMap();
      plain.Update();
      plain.ExpectSameAsTheGame(
          (testing::Message() << "scene " << scene << " frame " << frame).GetString().c_str());
      sawRed = sawRed || plain.AnyAbove(0.8f);
    }
  }
  EXPECT_TRUE(sawRed) << "the scenes threatened nothing";
}

// The list itself changing between frames, as play changes it and beyond: tanks destroyed from
// the middle of the list, tanks and shells appended, an entity put in ahead of others, two tanks
// swapping places in the list, a tank changing size where it stands, a freed tank's memory taken
// by the next new one, and tanks crossing cells meanwhile. Every value must stay the plain walk's
// bit for bit, however the update pairs this frame's tanks with the last one's.
TEST_F(ThreatMapTest, MatchesThePlainComputationAsTheListChanges) {
  ExpectDistinctPalette();
  std::mt19937 random(27);
  PlainThreatMap plain;
  const float sizes[] = {3.0f, 5.0f, 8.0f, 2.5f};
  const auto somewhere = [&] {
    return Vector2(std::uniform_real_distribution<float>(-100.0f, 900.0f)(random),
                   std::uniform_real_distribution<float>(-100.0f, 700.0f)(random));
  };
  const auto nth = [&](std::size_t i) {
    auto it = world.entities.begin();
    std::advance(it, static_cast<long>(i % world.entities.size()));
    return it;
  };
  for (int i = 0; i < 12; ++i) AddEnemy(somewhere(), sizes[random() % 4]);
  for (int frame = 0; frame < 400; ++frame) {
    const int change = static_cast<int>(random() % 8);
    if (change == 0 && world.entities.size() > 2) {
      auto it = nth(random());
      delete *it;
      world.entities.erase(it);
      // The next tank may well be given the freed memory, and it is appended.
      if (random() % 2 == 0) AddEnemy(somewhere(), sizes[random() % 4]);
    } else if (change == 1) {
      AddEnemy(somewhere(), sizes[random() % 4]);
    } else if (change == 2) {
      velmora_test::AddShell(somewhere(), Vector2(0, 1), true);
    } else if (change == 3 && !world.entities.empty()) {
      // Put in ahead of entities listed before it.
      Tank* tank = AddEnemy(somewhere(), sizes[random() % 4]);
      world.entities.pop_back();
      world.entities.insert(nth(random()), tank);
    } else if (change == 4 && world.entities.size() > 1) {
      std::iter_swap(nth(random()), nth(random()));
    } else if (change == 5 && !world.entities.empty()) {
      (*nth(random()))->size = sizes[random() % 4];
    }
    for (Entity* e : world.entities)
      if (random() % 4 == 0)
        velmora_test::PlaceAt(
            *e,
            e->position + Vector2(std::uniform_real_distribution<float>(-40.0f, 40.0f)(random),
                                  std::uniform_real_distribution<float>(-40.0f, 40.0f)(random)));
    UpdateThreatMap();
    plain.Update();
    plain.ExpectSameAsTheGame((testing::Message() << "frame " << frame).GetString().c_str());
    if (HasFailure()) break;
  }
}

// Start-up resets the map: values written by hand or left from an earlier world are cleared,
// and the next update starts from nothing.
TEST_F(ThreatMapTest, RestartClearsWhatTheLastWorldLeft) {
  AddEnemy(CellCentre(12, 9), 8);
  UpdateThreatMap();
  ASSERT_EQ(ThreatAt(12, 9), 1.0f);
  ResetWorld(false);
  ExpectUntouchedMap();
  AddEnemy(CellCentre(3, 3), 3);
  UpdateThreatMap();
  EXPECT_EQ(ThreatAt(3, 3), 1.0f);
  EXPECT_EQ(ThreatAt(12, 9), 0.0f);
  EXPECT_EQ(ThreatAt(11, 9), 0.0f);
}

class ThreatDrawTest : public EmptyWorldTest {
 protected:
  void SetUp() override {
    EmptyWorldTest::SetUp();
    PlatformCaptureFrames(true);
  }
  void TearDown() override {
    PlatformCaptureFrames(false);
    EmptyWorldTest::TearDown();
  }
  // The pixel at the centre of the tile of cell (col, row) in a freshly rendered frame.
  static std::uint32_t RenderedCell(int col, int row) {
    Graphics::Instance()->Render(0.016);
    return PixelAt(col * kTileSize, row * kTileSize);
  }
};

// A cell is drawn only above 0.1; the cell chosen lies clear of the good tank, the console and
// the HUD texts.
TEST_F(ThreatDrawTest, CellsAreDrawnOnlyAboveOneTenth) {
  const int col = 20;
  const int row = 12;
  struct Case {
    float threat;
    bool drawn;
  };
  const Case cases[] = {
      {0.0f, false},
      {0.05f, false},
      {std::nextafter(0.1f, 0.0f), false},
      {0.1f, false},
      {std::nextafter(0.1f, 1.0f), true},
      {0.15f, true},
      {1.0f, true},
      {2.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "threat " << c.threat);
    CellAt(col, row).threat = c.threat;
    const std::uint32_t pixel = RenderedCell(col, row);
    if (c.drawn) {
      EXPECT_NE(pixel, kBackground);
    } else {
      EXPECT_EQ(pixel, kBackground);
    }
  }
}

// A cell keeps the colour it last had when its threat drops to 0, and a cell recoloured Blue
// below the cut-off is not drawn: neither stale nor faint colours show.
TEST_F(ThreatDrawTest, StaleAndFaintColoursDoNotShow) {
  ExpectDistinctPalette();
  Tank* tank = AddEnemy(CellCentre(18, 8), 3);
  UpdateThreatMap();
  ASSERT_TRUE(Holds(19, 8, Orange)) << HeldColour(19, 8);
  ASSERT_TRUE(Holds(20, 10, Blue)) << HeldColour(20, 10);
  EXPECT_EQ(RenderedCell(20, 10), kBackground) << "0.0572 is below the cut-off";
  EXPECT_NE(RenderedCell(20, 9), kBackground) << "0.2546 is drawn";
  EXPECT_NE(RenderedCell(19, 8), kBackground);

  velmora_test::PlaceAt(*tank, CellCentre(4, 14));
  UpdateThreatMap();
  EXPECT_EQ(ThreatAt(19, 8), 0.0f);
  EXPECT_TRUE(Holds(19, 8, Orange)) << "stale colour kept, holds " << HeldColour(19, 8);
  EXPECT_TRUE(Holds(20, 9, Green)) << HeldColour(20, 9);
  EXPECT_EQ(RenderedCell(19, 8), kBackground);
  EXPECT_EQ(RenderedCell(20, 9), kBackground);
  EXPECT_NE(RenderedCell(4, 12), kBackground) << "the tank's new surroundings are drawn";
}

}  // namespace
