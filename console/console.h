// The in-game text console: the program's one channel for messages, the line being typed, and the
// font of every text on screen. OnChar takes each typed character from the window procedure;
// Draw runs once per frame inside Graphics::Render; the HUD draws through DrawString.
#pragma once

#include <cstddef>
#include <list>
#include <string>

#include "platform/d3dx9.h"
#include "world/vector2.h"

class ConsoleBase {
 public:
  virtual ~ConsoleBase() = default;
};

constexpr int kMaxShownLines = 10;
constexpr int kLineHeight = 18;
constexpr int kInputLineTop = 180;
// Bounds on what the console keeps, far beyond what it ever shows: the newest ten lines are drawn
// and only the newest is recalled, and a drawn line shows at most 27 rows of 640 pixels (a few
// thousand characters of the narrowest glyph). Without them every recall of a long line, entered
// again, would keep another copy for good. Older lines are dropped; characters typed beyond the
// length are ignored, and a longer message is cut.
constexpr std::size_t kMaxKeptLines = 1000;
constexpr std::size_t kMaxLineLength = 65536;

class Console : public ConsoleBase {
 public:
  static Console* Instance();
  ~Console() override;

  // Seeds the random generator from the clock and creates the "Arial" font. Always true.
  bool Init(IDirect3DDevice9* device);
  void AddLine(std::string text);
  void AddLine(const char* text);
  void DrawString(const std::string& text, int x, int y);
  void Draw();
  void OnChar(int ch);
  void Execute();

  ID3DXFont* font = nullptr;
  RECT textRect{0, 0, 640, 480};
  std::list<std::string> lines;
  std::string input;
  bool visible = true;

 private:
  Console() = default;
  void Keep(std::string line);
};

// The integer value of a command word: leading white space, an optional sign, then decimal digits
// up to the first other character; 0 when there are none; saturated at the 32-bit range.
int WordValue(const std::string& word);
// The pixel position of tile (col, row): (32 x col, 32 x row).
Vector2 TilePosition(int col, int row);
