// The console: what it draws where (read from the font's draw calls and from the frame), and how
// typed characters change its input line and message list.
#include <cstdint>
#include <list>
#include <ostream>
#include <string>
#include <vector>

#include "console/console.h"
#include "graphics/graphics.h"
#include "tests/support/headless.h"

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kGreen = 0xFF00FF00;

struct Drawn {
  std::string text;
  int x;
  int y;
  std::uint32_t colour;
};

bool operator==(const Drawn& a, const Drawn& b) {
  return a.text == b.text && a.x == b.x && a.y == b.y && a.colour == b.colour;
}

void PrintTo(const Drawn& d, std::ostream* os) {
  *os << '"' << d.text << "\" at (" << d.x << "," << d.y << ") colour " << std::hex << d.colour;
}

class ConsoleTest : public velmora_test::EmptyWorldTest {
 protected:
  velmora_test::SeamGuard seam;

  static Console& console() { return *Console::Instance(); }

  static void Type(const std::string& text) {
    for (char c : text) console().OnChar(static_cast<unsigned char>(c));
  }
  static void Enter(const std::string& text) {
    Type(text);
    console().OnChar(13);
  }

  // What one Console::Draw draws.
  static std::vector<Drawn> Draw() {
    PlatformRecordText(true);
    PlatformRecordedText().clear();
    console().Draw();
    std::vector<Drawn> drawn;
    for (const PlatformTextDraw& d : PlatformRecordedText())
      drawn.push_back(Drawn{d.text, d.x, d.y, d.colour});
    PlatformRecordText(false);
    return drawn;
  }

  static PlatformFrame Frame() {
    PlatformCaptureFrames(true);
    Graphics::Instance()->Render(0.02);
    return PlatformLastFrame();
  }
};

TEST_F(ConsoleTest, LinesStandAboveTheGreenInputLineNewestLowest) {
  console().AddLine("oldest");
  console().AddLine(std::string("middle"));
  console().AddLine("newest");
  console().input = "typed";
  const std::vector<Drawn> expected = {
      {"newest", 0, 162, kWhite},
      {"middle", 0, 144, kWhite},
      {"oldest", 0, 126, kWhite},
      {"typed", 0, 180, kGreen},
  };
  EXPECT_EQ(Draw(), expected);
  EXPECT_EQ(console().textRect.top, 0);
  EXPECT_EQ(console().textRect.left, 0);
  EXPECT_EQ(console().textRect.right, 640);
  EXPECT_EQ(console().textRect.bottom, 480);
}

TEST_F(ConsoleTest, OnlyTheNewestTenLinesAreShown) {
  for (int i = 0; i < 12; ++i) console().AddLine("line " + std::to_string(i));
  std::vector<Drawn> expected;
  for (int i = 11; i >= 2; --i)
    expected.push_back({"line " + std::to_string(i), 0, 180 - 18 * (12 - i), kWhite});
  expected.push_back({"", 0, 180, kGreen});
  EXPECT_EQ(Draw(), expected);
  EXPECT_EQ(expected[9].y, 0);
  EXPECT_EQ(console().lines.size(), 12u);
  EXPECT_EQ(console().textRect.top, 0);
}

// Recalling a long line and entering it again, over and over, keeps only the newest lines, each at
// most the longest line kept, and the console still shows and recalls what it did. (The lines are
// compared by size and content, so that a failure does not print them.)
TEST_F(ConsoleTest, RecallsOfALongLineKeepBoundedMemory) {
  const std::string longest(kMaxLineLength, 'x');
  Type(std::string(kMaxLineLength + 5000, 'x'));
  EXPECT_EQ(console().input.size(), kMaxLineLength);
  console().OnChar(13);
  for (int i = 0; i < 2000; ++i) {
    console().OnChar('l');
    console().OnChar(13);
  }
  std::size_t kept = 0;
  for (const std::string& line : console().lines) kept += line.size();
  EXPECT_EQ(console().lines.size(), kMaxKeptLines);
  EXPECT_LE(kept, kMaxKeptLines * kMaxLineLength);
  const std::vector<Drawn> drawn = Draw();
  ASSERT_EQ(drawn.size(), 11u);
  for (int i = 0; i < kMaxShownLines; ++i) {
    EXPECT_TRUE(drawn[i].text == longest) << i;
    EXPECT_EQ(drawn[i].y, 180 - 18 * (i + 1));
  }
  EXPECT_EQ(drawn[10], (Drawn{"", 0, 180, kGreen}));
  console().OnChar('l');
  EXPECT_TRUE(console().input == longest);
  // At the length, Backspace still takes off the last character and another may be typed.
  console().OnChar(8);
  console().OnChar('y');
  EXPECT_TRUE(console().input == longest.substr(1) + "y");
}

// A message longer than the longest line kept is cut, far beyond what a line can show: the
// window shows the same pixels for the cut line as for its first 27 rows of 250 of the narrowest
// glyph, more than the console's 480 x 640 pixels hold.
TEST_F(ConsoleTest, AMessageBeyondTheLengthIsCutWhereNothingOfItShows) {
  std::string rows;
  for (int row = 0; row < 27; ++row) rows += std::string(250, '\'') + "\n";
  const std::string message = rows + std::string(2 * kMaxLineLength, '\'');
  console().AddLine(message);
  EXPECT_TRUE(console().lines.back() == message.substr(0, kMaxLineLength));
  for (int i = 0; i < kMaxShownLines - 1; ++i) console().AddLine(std::string());
  const PlatformFrame cut = Frame();
  console().lines.clear();
  console().AddLine(rows);
  for (int i = 0; i < kMaxShownLines - 1; ++i) console().AddLine(std::string());
  EXPECT_EQ(Frame().pixels, cut.pixels);
}

TEST_F(ConsoleTest, ClosedConsoleDrawsNothingButDrawStringStillDraws) {
  console().AddLine("hidden");
  console().input = "also hidden";
  console().visible = false;
  EXPECT_TRUE(Draw().empty());

  PlatformRecordText(true);
  PlatformRecordedText().clear();
  console().DrawString("shown", 123, 45);
  ASSERT_EQ(PlatformRecordedText().size(), 1u);
  const PlatformTextDraw& d = PlatformRecordedText().front();
  EXPECT_EQ((Drawn{d.text, d.x, d.y, d.colour}), (Drawn{"shown", 123, 45, kWhite}));
}

TEST_F(ConsoleTest, EmptyOpenConsoleShowsNothingOnScreen) {
  ASSERT_TRUE(console().visible);
  const PlatformFrame open = Frame();
  console().visible = false;
  const PlatformFrame closed = Frame();
  EXPECT_EQ(open.pixels, closed.pixels);

  console().visible = true;
  console().input = "x";
  EXPECT_NE(Frame().pixels, closed.pixels);
}

TEST_F(ConsoleTest, LineWiderThanTheConsoleIsCutAt640) {
  console().AddLine(std::string(80, 'W'));
  const PlatformFrame frame = Frame();
  int inkedInside = 0;
  for (int y = 162; y < 180; ++y) {
    for (int x = 600; x < 640; ++x) inkedInside += (frame.At(x, y) & 0xFFFFFF) != 0x000064;
    for (int x = 640; x < 800; ++x)
      ASSERT_EQ(frame.At(x, y) & 0xFFFFFF, 0x000064u) << x << "," << y;
  }
  EXPECT_GT(inkedInside, 0);
}

// Text that runs past the right edge is cut there, and the line after it is still drawn.
TEST_F(ConsoleTest, AStringCutAtTheRightEdgeStillDrawsItsNextLine) {
  IDirect3DDevice9* device = Graphics::Instance()->GetDevice();
  PlatformCaptureFrames(true);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000064, 0.0f, 0);
  console().DrawString(std::string(200, 'W') + "\nW", 0, 300);
  device->Present(nullptr, nullptr, nullptr, nullptr);
  const PlatformFrame frame = PlatformLastFrame();
  int secondLine = 0;
  for (int y = 318; y < 336; ++y)
    for (int x = 0; x < 20; ++x) secondLine += (frame.At(x, y) & 0xFFFFFF) != 0x000064;
  EXPECT_GT(secondLine, 0);
}

TEST_F(ConsoleTest, TabTogglesAndTextTypedWhileClosedIsLost) {
  console().AddLine("kept");
  Type("ab");
  console().OnChar(9);
  EXPECT_FALSE(console().visible);
  Type("cd");
  console().OnChar(8);
  console().OnChar(13);
  EXPECT_EQ(console().input, "ab");
  console().OnChar(9);
  EXPECT_TRUE(console().visible);
  EXPECT_EQ(console().input, "ab");
  EXPECT_EQ(console().lines, (std::list<std::string>{"kept"}));
}

TEST_F(ConsoleTest, BackspaceAndEnterOnAnEmptyLineDoNothing) {
  console().OnChar(8);
  EXPECT_EQ(console().input, "");
  console().OnChar(13);
  EXPECT_TRUE(console().lines.empty());
  Type("abc");
  console().OnChar(8);
  EXPECT_EQ(console().input, "ab");
}

TEST_F(ConsoleTest, EnteredLineIsEchoedThenRunThenCleared) {
  Enter("kill");
  EXPECT_EQ(console().lines, (std::list<std::string>{"kill"}));
  EXPECT_EQ(console().input, "");
  EXPECT_EQ(world.deaths, 1);
}

TEST_F(ConsoleTest, LetterLOnAnEmptyLineRecallsTheNewestLine) {
  // With no lines yet an "l" is typed like any other letter.
  Type("l");
  EXPECT_EQ(console().input, "l");
  Type("l");
  EXPECT_EQ(console().input, "ll");
  console().input.clear();

  // After a three-word tank command the newest line is the usage message, not the command.
  Enter("tank big 10");
  const std::string usage =
      "type 'tank' or 'tank size[big|med|small] xpos[0-25] ypos[0-19]',Dumbass";
  ASSERT_EQ(console().lines.back(), usage);
  Type("l");
  EXPECT_EQ(console().input, usage);

  // Inside a word it is an ordinary letter.
  console().input.clear();
  Type("kill");
  EXPECT_EQ(console().input, "kill");
}

TEST_F(ConsoleTest, OtherCodesAreAppendedAsTheirLowByte) {
  console().OnChar(27);
  console().OnChar(0x141);
  console().OnChar(200);
  console().OnChar(' ');
  EXPECT_EQ(console().input, std::string("\x1b"
                                         "A\xc8 "));
}

}  // namespace
