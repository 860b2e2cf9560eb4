// The overlays in rendered frames read back pixel by pixel: F1 to F3 toggle them through the
// window procedure and change nothing else, the help panel, the legend's swatches, the controller
// view of the fuzzy and the crisp rule and of the enemies, and the arrows to what left the field.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/wnd_proc.h"
#include "console/console.h"
#include "graphics/graphics.h"
#include "graphics/overlay.h"
#include "tests/support/ai_scene.h"
#include "world/control_mode.h"
#include "world/controller_record.h"
#include "world/world_step.h"

namespace {

using velmora_test::CellCentre;
using velmora_test::FillThreat;
using velmora_test::PlaceAt;
using velmora_test::SendToGame;
using velmora_test::SetThreat;

constexpr std::uint32_t kBackground = 0x000064;
constexpr std::uint32_t kChosen = 0xFFD040;
constexpr std::uint32_t kWhite = 0xFFFFFF;

class OverlayTest : public velmora_test::EmptyWorldTest {
 protected:
  void SetUp() override {
    EmptyWorldTest::SetUp();
    ResetOverlays();
    Console::Instance()->visible = false;
    PlatformCaptureFrames(true);
    PlatformRecordText(true);
    PlaceAt(*world.goodTank, Vector2(400, 300));
  }
  void TearDown() override {
    ResetOverlays();
    PlatformRecordText(false);
    PlatformRecordedText().clear();
    PlatformCaptureFrames(false);
    EmptyWorldTest::TearDown();
  }

  static PlatformFrame Frame() {
    PlatformRecordedText().clear();
    Graphics::Instance()->Render(0.02);
    return PlatformLastFrame();
  }

  static bool Drew(const std::string& text) {
    for (const PlatformTextDraw& d : PlatformRecordedText())
      if (d.text == text) return true;
    return false;
  }

  static bool DrewPart(const std::string& part) {
    for (const PlatformTextDraw& d : PlatformRecordedText())
      if (d.text.find(part) != std::string::npos) return true;
    return false;
  }

  static std::uint32_t Rgb(const PlatformFrame& f, int x, int y) { return f.At(x, y) & 0xFFFFFF; }

  // True when the colour is at (x, y) or one pixel beside it: lines and circles are rasterised
  // from float end points and may land a pixel either way.
  static bool Near(const PlatformFrame& f, int x, int y, std::uint32_t rgb) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (Rgb(f, x + dx, y + dy) == rgb) return true;
    return false;
  }

  // The dark translucent panel over the background.
  static bool PanelOverBackground(std::uint32_t rgb) {
    return (rgb & 0xFFFF00) == 0 && (rgb & 0xFF) < 0x30;
  }
};

TEST_F(OverlayTest, FunctionKeysToggleOnReleaseAndChangeNothingElse) {
  struct Case {
    WPARAM key;
    bool OverlayToggles::*flag;
  };
  Console* console = Console::Instance();
  for (const Case& c :
       {Case{VK_F1, &OverlayToggles::help}, Case{VK_F2, &OverlayToggles::controller},
        Case{VK_F3, &OverlayToggles::legend}}) {
    SCOPED_TRACE(c.key);
    const int mode = controlMode;
    const std::size_t lines = console->lines.size();
    const std::size_t listed = world.entities.size();
    // Pressing and auto-repeat do nothing: only the release toggles, once.
    EXPECT_EQ(SendToGame(WM_KEYDOWN, c.key, 0), 1);
    EXPECT_EQ(SendToGame(WM_KEYDOWN, c.key, LPARAM{1} << 30), 1);
    EXPECT_FALSE(overlays.*c.flag);
    EXPECT_EQ(SendToGame(WM_KEYUP, c.key), 1);
    EXPECT_TRUE(overlays.*c.flag);
    EXPECT_EQ(SendToGame(WM_KEYUP, c.key), 1);
    EXPECT_FALSE(overlays.*c.flag);
    EXPECT_EQ(controlMode, mode);
    EXPECT_FALSE(world.upHeld || world.leftHeld || world.rightHeld);
    EXPECT_EQ(console->lines.size(), lines);
    EXPECT_TRUE(console->input.empty());
    EXPECT_EQ(world.entities.size(), listed);
  }

  // The game's own keys keep their meaning with every overlay on.
  SendToGame(WM_KEYUP, VK_F1);
  SendToGame(WM_KEYUP, VK_F2);
  SendToGame(WM_KEYUP, VK_F3);
  SendToGame(WM_KEYUP, VK_SHIFT);
  EXPECT_EQ(controlMode, ControlMode::User);
  SendToGame(WM_KEYDOWN, VK_UP, 0);
  EXPECT_TRUE(world.upHeld);
  EXPECT_TRUE(overlays.help && overlays.controller && overlays.legend);
}

TEST_F(OverlayTest, ControllerRecordIsAttachedOnlyWhileTheControllerOverlayIsOn) {
  EXPECT_EQ(controllerRecord, nullptr);
  SendToGame(WM_KEYUP, VK_F1);
  SendToGame(WM_KEYUP, VK_F3);
  EXPECT_EQ(controllerRecord, nullptr);
  SendToGame(WM_KEYUP, VK_F2);
  EXPECT_NE(controllerRecord, nullptr);
  SendToGame(WM_KEYUP, VK_F2);
  EXPECT_EQ(controllerRecord, nullptr);
}

TEST_F(OverlayTest, HelpPanelShowsAndSecondPressLeavesTheFrameAsBefore) {
  const PlatformFrame before = Frame();
  SendToGame(WM_KEYUP, VK_F1);
  const PlatformFrame shown = Frame();
  for (const char* text :
       {"Keys", "Shift", "next mode: fuzzy, user, crisp", "tank size col row",
        "Crisp Tanks:", "deaths of the good tank", "Velmora:", "enemy tanks it destroyed"})
    EXPECT_TRUE(Drew(text)) << text;
  // Inside the panel, clear of text, the background shows darkened; its edge is grey.
  EXPECT_TRUE(PanelOverBackground(Rgb(shown, 670, 509))) << std::hex << Rgb(shown, 670, 509);
  EXPECT_EQ(Rgb(shown, 238, 300), 0x808080u);
  EXPECT_EQ(Rgb(before, 670, 509), kBackground);

  SendToGame(WM_KEYUP, VK_F1);
  const PlatformFrame hidden = Frame();
  EXPECT_FALSE(Drew("Keys"));
  // Below the top row, whose frame-rate text may take a new sample, the frame is as before.
  for (int y = 20; y < hidden.height; ++y)
    for (int x = 0; x < hidden.width; ++x)
      ASSERT_EQ(hidden.At(x, y), before.At(x, y)) << x << "," << y;
}

TEST_F(OverlayTest, LegendSwatchesShowTheColourTheTilesOfTheirBandShow) {
  struct Band {
    ThreatColour colour;
    const char* text;
  };
  const Band bands[] = {{Red, "Red: above 0.8"},
                        {Orange, "Orange: 0.6 to 0.8"},
                        {Yellow, "Yellow: 0.4 to 0.6"},
                        {Green, "Green: 0.2 to 0.4"},
                        {Blue, "Blue: 0.1 to 0.2"}};
  SendToGame(WM_KEYUP, VK_F3);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(bands[i].text);
    // A lone tile of the band's colour, far from the legend.
    FillThreat(0.0f);
    ThreatCell& cell = ThreatMap[20 * kMapRows + 15];
    cell.threat = 0.5f;
    cell.sprite.CopyTexture(ThreatPalette[bands[i].colour]);
    const PlatformFrame f = Frame();
    EXPECT_TRUE(Drew(bands[i].text));
    // The tile of cell (20, 15) is centred on (640, 480); swatch i on (30, 246 + 36 i).
    for (int d = -10; d <= 10; d += 5) {
      EXPECT_EQ(Rgb(f, 30 + d, 246 + 36 * i + d), Rgb(f, 640 + d, 480 + d)) << d;
      EXPECT_NE(Rgb(f, 30 + d, 246 + 36 * i + d), kBackground) << d;
    }
  }
  EXPECT_TRUE(Drew("0.1 or less: not drawn"));
}

TEST_F(OverlayTest, FuzzyViewShowsScoresChosenStateTargetAndEnemyRanges) {
  controlMode = ControlMode::Fuzzy;
  // 200 px to the right: beyond its 192 px chase range, so it patrols.
  Tank* enemy = velmora_test::AddEnemy(Vector2(600, 300), 3.0f);
  enemy->cell = Vector2(600 / 32.0f, 300 / 32.0f);
  SendToGame(WM_KEYUP, VK_F2);
  SendToGame(WM_KEYUP, VK_F4);  // the panel to the top left, off the marks
  StepWorld(static_cast<float>(1.0 / 70.0));
  const PlatformFrame f = Frame();

  // The scores, and what they came from: the inputs with their units, the memberships and each
  // rule's activation, as the machine computed them in the step. Each score is its one rule's
  // activation, so the rule stands on the score's line.
  for (const char* text :
       {"Fuzzy: GotoAttack", "scores: each the activation of its rule", "0.70", "0.00", "speed 500",
        "enemies: 0 fire, 0 chase, 1 patrol", "patrol", "inputs: memberships",
        "threat 0: high 0.00", "health 100 hp: low 0.00, very low 0.00",
        "Run: threat high, health low", "GetHealth: no pack listed", "GotoAttack: an enemy listed",
        "Attack: ready, approaching, in reach"})
    EXPECT_TRUE(Drew(text)) << text;
  // The inputs without terms share lines, as many as fit.
  for (const char* part : {"pack none", "enemies 1", "enemy 200 px", "reach 960 px",
                           "fire timer 0.01 s", "state before Run"})
    EXPECT_TRUE(DrewPart(part)) << part;
  // The chosen score's bar (GotoAttack, 0.7 of 40 px, the fifth line of the panel in the top
  // left corner) is filled in the highlight; Run's is empty.
  EXPECT_EQ(Rgb(f, 312, 107), kChosen);
  EXPECT_EQ(Rgb(f, 337, 101), kChosen);  // its frame
  EXPECT_TRUE(PanelOverBackground(Rgb(f, 312, 71))) << std::hex << Rgb(f, 312, 71);
  // The target marker on the enemy as the machine saw it, and the line to it from the tank.
  EXPECT_TRUE(Near(f, 600, 294, kChosen));
  EXPECT_TRUE(Near(f, 606, 300, kChosen));
  EXPECT_TRUE(Near(f, 480, 300, kWhite));
  // The enemy's fire and chase ranges, 96 and 192 px, as circles about where it stood.
  EXPECT_TRUE(Near(f, 600, 204, 0xFF4040));
  EXPECT_TRUE(Near(f, 696, 300, 0xFF4040));
  EXPECT_TRUE(Near(f, 600, 492, 0xFFA040));
  EXPECT_FALSE(Near(f, 600, 150, 0xFF4040));
}

TEST_F(OverlayTest, FuzzyViewWhileGetHealthHoldsSaysTheScoresWereNotComputed) {
  controlMode = ControlMode::Fuzzy;
  world.goodTank->state = TankState::GetHealth;
  velmora_test::AddPack(Vector2(200, 300));
  SendToGame(WM_KEYUP, VK_F2);
  StepWorld(static_cast<float>(1.0 / 70.0));
  const PlatformFrame f = Frame();
  EXPECT_TRUE(Drew("Fuzzy: GetHealth"));
  EXPECT_TRUE(Drew("GetHealth holds: not scored"));
  EXPECT_FALSE(Drew("0.70"));
  // The target is the pack.
  EXPECT_TRUE(Near(f, 200, 294, kChosen));
}

TEST_F(OverlayTest, CrispViewOutlinesTheCellNeighboursAndSlide) {
  controlMode = ControlMode::Crisp;
  Tank& good = *world.goodTank;
  PlaceAt(good, CellCentre(10, 8));
  FillThreat(0.9f);
  SetThreat(10, 8, 0.7f);
  SetThreat(11, 8, 0.5f);
  SendToGame(WM_KEYUP, VK_F2);
  StepWorld(static_cast<float>(1.0 / 70.0));
  PlatformFrame f = Frame();
  for (const char* text :
       {"Crisp: cell (10, 8)", "threat 0.70 > 0.6: evade", "slide (1, 0)", ".50", ".90"})
    EXPECT_TRUE(Drew(text)) << text;
  // The tiles as drawn are centred on (32 col, 32 row): the cell's own outlined in white, the one
  // lower neighbour in green, the others in grey.
  EXPECT_EQ(Rgb(f, 304, 250), kWhite);
  EXPECT_EQ(Rgb(f, 337, 244), 0x40FF40u);
  EXPECT_EQ(Rgb(f, 272, 244), 0xA0A0A0u);
  // The slide, to the right from where the tank now stands.
  EXPECT_TRUE(
      Near(f, static_cast<int>(good.position.x) + 20, static_cast<int>(good.position.y), kChosen));

  // At the limit or under it the rule holds: the cell is outlined, no neighbour is shown.
  PlaceAt(good, CellCentre(10, 8));
  SetThreat(10, 8, 0.5f);
  StepWorld(static_cast<float>(1.0 / 70.0));
  f = Frame();
  EXPECT_TRUE(Drew("threat 0.50 <= 0.6: hold"));
  EXPECT_TRUE(Drew("no slide"));
  EXPECT_FALSE(Drew(".90"));
  EXPECT_EQ(Rgb(f, 304, 250), kWhite);
  EXPECT_NE(Rgb(f, 337, 244), 0x40FF40u);
}

TEST_F(OverlayTest, ArrowsPointToEverythingOffTheFieldWithItsDistanceInTiles) {
  struct Case {
    const char* what;
    Vector2 at;
    bool good;
    Vector2 tip;
    const char* label;
    std::uint32_t colour;
  };
  const Case cases[] = {
      {"good tank to the right", Vector2(1008, 300), true, Vector2(796, 300), "6.5 tiles",
       0x40FF40},
      {"enemy above the top-left corner", Vector2(-64, -64), false, Vector2(4, 4), "2.8 tiles",
       0xFF5050},
      {"enemy below", Vector2(400, 700), false, Vector2(400, 596), "3.1 tiles", 0xFF5050},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    velmora_test::ClearEntities();
    PlaceAt(*world.goodTank, Vector2(400, 300));
    if (c.good) PlaceAt(*world.goodTank, c.at);
    else velmora_test::AddEnemy(c.at, 3.0f);
    // Inside the field, even on its edge, nothing is marked.
    velmora_test::AddPack(Vector2(800, 600));

    const std::vector<OffFieldMark> marks = OffFieldMarks();
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].goodTank, c.good);
    EXPECT_FLOAT_EQ(marks[0].tip.x, c.tip.x);
    EXPECT_FLOAT_EQ(marks[0].tip.y, c.tip.y);
    EXPECT_EQ(TilesText(marks[0].tiles), c.label);

    // With every overlay off the arrow is still drawn: its head just inside the edge.
    const PlatformFrame f = Frame();
    EXPECT_TRUE(Drew(c.label));
    const Vector2 head = marks[0].tip - marks[0].towards * 4.0f;
    EXPECT_TRUE(Near(f, static_cast<int>(head.x), static_cast<int>(head.y), c.colour));
  }
}

TEST_F(OverlayTest, ArrowsSharingAPlaceKeepTheGoodTankOnTopAndEveryLabelReadable) {
  // A fuzzy good tank following an enemy off the bottom edge: both straight below one point.
  PlaceAt(*world.goodTank, Vector2(450, 2100));
  velmora_test::AddEnemy(Vector2(450, 2300), 3.0f);
  velmora_test::AddEnemy(Vector2(452, 2400), 5.0f);
  const PlatformFrame f = Frame();
  EXPECT_TRUE(Near(f, 450, 592, 0x40FF40));
  std::vector<int> tops;
  for (const char* label : {"46.9 tiles", "53.1 tiles", "56.2 tiles"})
    for (const PlatformTextDraw& d : PlatformRecordedText())
      if (d.text == label) tops.push_back(d.y);
  ASSERT_EQ(tops.size(), 3u);
  std::sort(tops.begin(), tops.end());
  // Stacked up from the edge, one text line apart, the good tank's nearest its arrow.
  EXPECT_GE(tops[1] - tops[0], kLineHeight);
  EXPECT_GE(tops[2] - tops[1], kLineHeight);
  for (const PlatformTextDraw& d : PlatformRecordedText()) {
    if (d.text == "46.9 tiles") {
      EXPECT_EQ(d.y, tops[2]);
    }
  }
}

TEST_F(OverlayTest, ArrowLabelsKeepClearOfTheStateLineAndTheNotesAboveIt) {
  // The good tank off the bottom-left corner, as in a replay where it chased an enemy out; its
  // label would land on the viewer's note line and the state line below it.
  PlaceAt(*world.goodTank, Vector2(-40, 640));
  for (std::size_t notes : {0u, 1u, 2u}) {
    SCOPED_TRACE(notes);
    Graphics::Instance()->notes.assign(notes, "REPLAY  seed 7  user  25.1 s / 60.0 s  x1");
    Frame();
    const int notesTop = 552 - kLineHeight * static_cast<int>(notes);
    bool labelled = false;
    for (const PlatformTextDraw& d : PlatformRecordedText()) {
      if (d.text != "1.8 tiles") continue;
      labelled = true;
      EXPECT_LE(d.y + kLineHeight, notesTop);
    }
    EXPECT_TRUE(labelled);
  }
  Graphics::Instance()->notes.clear();
}

// Labels never cover the HUD's texts, the F2 panel or each other, and never leave the window:
// marks off every edge beside a HUD text, one far off to the right, and enemies bunched so that
// their rule labels would fall on one another, with the panel in each corner in turn.
TEST_F(OverlayTest, LabelsKeepClearOfTheHudThePanelAndEachOtherInsideTheWindow) {
  controlMode = ControlMode::Fuzzy;
  PlaceAt(*world.goodTank, Vector2(-60, 8));  // off the left edge, level with the mode text
  for (const Vector2 at : {Vector2(430, -90), Vector2(760, -40), Vector2(880, 540),
                           Vector2(61008, 300), Vector2(720, 900), Vector2(-50, 590)})
    velmora_test::AddEnemy(at, 3.0f);
  for (int i = 0; i < 6; ++i) velmora_test::AddEnemy(Vector2(300 + 6 * i, 200 + 4 * i), 3.0f);
  for (const Vector2 at : {Vector2(30, 30), Vector2(770, 570), Vector2(20, 560)})
    velmora_test::AddEnemy(at, 3.0f);
  SendToGame(WM_KEYUP, VK_F2);
  StepWorld(static_cast<float>(1.0 / 70.0));
  Graphics::Instance()->notes = {"REPLAY  seed 7  user  25.1 s / 60.0 s  frame 1757  x1"};
  for (int corner = 0; corner < kPanelCorners; ++corner) {
    SCOPED_TRACE(corner);
    Frame();
    const std::vector<LabelBox>& labels = PlacedLabels();
    // 7 arrows (the good tank's among them) and the rules of the enemies not under the panel.
    ASSERT_GE(labels.size(), 7u + 3u);
    const std::vector<LabelBox> hud = HudBoxes();
    for (std::size_t i = 0; i < labels.size(); ++i) {
      const LabelBox& a = labels[i];
      EXPECT_GE(a.left, 0.0f) << i;
      EXPECT_GE(a.top, 0.0f) << i;
      EXPECT_LE(a.right, 800.0f) << i;
      EXPECT_LE(a.bottom, 600.0f) << i;
      for (const LabelBox& h : hud) EXPECT_FALSE(a.Overlaps(h)) << i << " covers the HUD";
      for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(a.Overlaps(labels[j])) << i << " on " << j;
    }
    // The far one's label is the whole of "1881.5 tiles", inside the window.
    bool far = false;
    for (const PlatformTextDraw& d : PlatformRecordedText())
      if (d.text == "1881.5 tiles") far = d.x + TextWidth(d.text) <= 800.0f;
    EXPECT_TRUE(far);
    SendToGame(WM_KEYUP, VK_F4);
  }
  Graphics::Instance()->notes.clear();
}

// The widths labels are placed by are never narrower than what the font draws.
TEST_F(OverlayTest, TextWidthIsAtLeastTheDrawnWidth) {
  PlaceAt(*world.goodTank, Vector2(-3000, -3000));
  for (const char* text : {"1908.1 tiles", "Using Fuzzy State Machine.", "patrol", "chase", "wait",
                           "MWMW mwmw", "iiii llll ....", "0123456789", "fll: hunter: GotoAttack",
                           "REPLAY  seed 103  fuzzy  12.3 s / 300.0 s  frame 861  x0.25"}) {
    SCOPED_TRACE(text);
    Graphics::Instance()->notes = {text};
    const PlatformFrame f = Frame();
    // The note's line, below the counters' first line and left of them.
    int right = -1;
    for (int y = 540; y < 552; ++y)
      for (int x = 0; x < 640; ++x)
        if (Rgb(f, x, y) != kBackground) right = std::max(right, x);
    ASSERT_GT(right, 0);
    EXPECT_GE(TextWidth(text), static_cast<float>(right + 1));
  }
  Graphics::Instance()->notes.clear();
}

// F4 walks the panel round the corners; where it covers the field it is translucent, so a pack
// beneath it still shows.
TEST_F(OverlayTest, PanelMovesBetweenCornersAndAPackShowsThroughIt) {
  controlMode = ControlMode::Fuzzy;
  SendToGame(WM_KEYUP, VK_F2);
  StepWorld(static_cast<float>(1.0 / 70.0));
  // A point inside the panel in each corner, in the order F4 moves it.
  const int inside[kPanelCorners][2] = {{780, 60}, {20, 60}, {20, 500}, {780, 480}};
  for (int corner = 0; corner < kPanelCorners; ++corner) {
    SCOPED_TRACE(corner);
    const PlatformFrame f = Frame();
    for (int other = 0; other < kPanelCorners; ++other)
      EXPECT_EQ(PanelOverBackground(Rgb(f, inside[other][0], inside[other][1])), other == corner)
          << other;
    SendToGame(WM_KEYUP, VK_F4);
  }
  EXPECT_EQ(overlays.panelCorner, TopRight);
  // A pack where the panel stands: its red cross shows through, darkened, not the panel's black.
  velmora_test::AddPack(Vector2(760, 60));
  StepWorld(0.0f);
  const std::uint32_t under = Rgb(Frame(), 760, 60);
  EXPECT_GT(under >> 16, 0x40u) << std::hex << under;
  EXPECT_FALSE(PanelOverBackground(under));
}

}  // namespace

// A crowd's labels land where they always have: hundreds of marks off every edge, many sharing a
// place, and bunched enemies whose rule labels stack, so that most labels search far and some
// find no free place at all. The boxes are pinned as a hash of their coordinates, recorded from
// the plain search of every placed box.
TEST_F(OverlayTest, ACrowdsLabelsKeepTheirPlaces) {
  controlMode = ControlMode::Fuzzy;
  PlaceAt(*world.goodTank, Vector2(-60, 8));
  std::uint32_t seed = 12345;
  auto next = [&seed](int range) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>((seed >> 8) % static_cast<std::uint32_t>(range));
  };
  for (int i = 0; i < 400; ++i) {
    const float along = next(1400) - 300.0f, out = 20.0f + next(900);
    const int edge = i % 4;
    velmora_test::AddEnemy(edge == 0   ? Vector2(along, -out)
                           : edge == 1 ? Vector2(along, 600.0f + out)
                           : edge == 2 ? Vector2(-out, along)
                                       : Vector2(800.0f + out, along),
                           3.0f);
  }
  for (int i = 0; i < 60; ++i)
    velmora_test::AddEnemy(Vector2(500 + next(60), 350 + next(40)), 3.0f);
  SendToGame(WM_KEYUP, VK_F2);
  StepWorld(static_cast<float>(1.0 / 70.0));
  Frame();
  const std::vector<LabelBox>& labels = PlacedLabels();
  std::uint64_t hash = 14695981039346656037ull;
  for (const LabelBox& b : labels)
    for (const float v : {b.left, b.top, b.right, b.bottom}) {
      std::uint32_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      hash = (hash ^ bits) * 1099511628211ull;
    }
  EXPECT_EQ(labels.size(), 861u);
  EXPECT_EQ(hash, 9788100300884911787ull);
}
