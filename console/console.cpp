/*
 * Keeps a bounded history of messages and entered commands and draws the newest above the line
 * being typed. AddLine and Enter both store through Keep, which applies the limits. Neither
 * drawing method shows text until Init has created the font.
 */
#include "console/console.h"

#include <cstdlib>
#include <ctime>

Console* Console::Instance() {
  static Console* instance = new Console();
  return instance;
}

Console::~Console() {
  if (font) font->Release();
}

bool Console::Init(IDirect3DDevice9* device) {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  D3DXCreateFontA(device, 18, 0, FW_DONTCARE, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                  DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "Arial", &font);
  return true;
}

void Console::Keep(std::string line) {
  if (line.size() > kMaxLineLength) line.resize(kMaxLineLength);
  lines.push_back(std::move(line));
  // Each call adds one line, so dropping the oldest one is enough to hold the limit.
  if (lines.size() > kMaxKeptLines) lines.pop_front();
}

void Console::AddLine(std::string text) { Keep(std::move(text)); }

void Console::AddLine(const char* text) { Keep(text ? text : ""); }

void Console::DrawString(const std::string& text, int x, int y) {
  // Without a font (none installed) there is simply no text.
  if (font == nullptr) return;
  RECT rect{x, y, 800, 600};
  font->DrawTextA(nullptr, text.c_str(), -1, &rect, 0, 0xFFFFFFFF);
}

void Console::Draw() {
  if (!visible) return;
  if (font != nullptr) {
    int n = static_cast<int>(lines.size());
    auto line = lines.rbegin();
    for (int i = 1; i <= kMaxShownLines && i <= n; ++i, ++line) {
      // The newest line (i = 1) lands at 180 - 18 = 162, the tenth at 0.
      textRect.top = kInputLineTop - kLineHeight * i;
      font->DrawTextA(nullptr, line->c_str(), -1, &textRect, 0, 0xFFFFFFFF);
    }
    textRect.top = kInputLineTop;
    font->DrawTextA(nullptr, input.c_str(), -1, &textRect, 0, 0xFF00FF00);
  }
  textRect.top = 0;
}

void Console::OnChar(int ch) {
  if (ch == 9) {
    visible = !visible;
    return;
  }
  if (!visible) return;
  if (ch == 8) {
    if (!input.empty()) input.pop_back();
  } else if (ch == 13) {
    if (input.empty()) return;
    // Stored before Execute so that the command precedes any message it adds; Execute reads input,
    // so clearing comes last.
    Keep(input);
    Execute();
    input.clear();
  } else if (ch == 'l' && !lines.empty() && input.empty()) {
    // Recall needs an empty input line; otherwise 'l' is typed as a letter.
    input = lines.back();
  } else if (input.size() < kMaxLineLength) {
    input.push_back(static_cast<char>(ch & 0xFF));
  }
}
