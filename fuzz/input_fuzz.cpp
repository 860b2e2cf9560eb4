// libFuzzer target of the platform's input translation: every input is a script of SDL events
// (typed text, well-formed or not, key presses and releases, focus losses) put into SDL's queue and
// taken out through PeekMessageA, TranslateMessage and DispatchMessageA, as the game's frame loop
// does, into a window procedure of its own that records what arrives. The properties:
//   - no character of typed text ever arrives as a control code the console acts on (0, 8, 9, 13,
//     27): those come only from TranslateMessage, right after the press of their key;
//   - well-formed text arrives as one WM_CHAR per character, a Latin-1 code point as itself and
//     any other as '?'.
// A broken property aborts, so that libFuzzer keeps the input. Script bytes: an operation byte,
// then its operands (see Step).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/test_seam.h"
#include "platform/win32.h"

namespace {

std::vector<MSG>& Arrived() {
  static std::vector<MSG> arrived;
  return arrived;
}

LRESULT RecordMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG m{};
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  Arrived().push_back(m);
  return 0;
}

// The keys a script presses, by SDL's names: the four whose presses make control characters,
// and others around them.
const char* const kKeys[] = {"Tab",       "Return",     "Backspace",   "Escape", "Keypad Enter",
                             "Space",     "Left Shift", "Right Shift", "Up",     "Down",
                             "Left",      "Right",      "A",           "L",      "1",
                             "Left Ctrl", "Left Alt",   "F1",          "Delete", "Keypad 5"};

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "input property broken: %s\n", what.c_str());
  std::abort();
}

void Encode(std::uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool Printable(std::uint32_t cp) {
  return cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0) &&
         !(cp >= 0xD800 && cp <= 0xDFFF) && cp <= 0x10FFFF;
}

// Takes every pending message through the translation and to the window procedure; checks that
// each control character came right after the press of its own key.
void Pump() {
  std::vector<MSG>& arrived = Arrived();
  arrived.clear();
  MSG msg{};
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  for (std::size_t i = 0; i < arrived.size(); ++i) {
    const MSG& m = arrived[i];
    if (m.message != WM_CHAR) continue;
    const WPARAM c = m.wParam;
    if (c != 0 && c != 8 && c != 9 && c != 13 && c != 27) continue;
    const WPARAM key = c == 8 ? VK_BACK : c == 9 ? VK_TAB : c == 13 ? VK_RETURN : VK_ESCAPE;
    if (c == 0 || i == 0 || arrived[i - 1].message != WM_KEYDOWN || arrived[i - 1].wParam != key)
      Broken("WM_CHAR " + std::to_string(c) + " without the press of its key before it");
  }
}

// One operation of the script at data[at]; returns where the next one starts.
std::size_t Step(const std::uint8_t* data, std::size_t size, std::size_t at) {
  const std::uint8_t op = data[at++];
  switch (op % 4) {
    case 0: {
      // Raw bytes as text, printable ASCII or not UTF-8 at all, but no control bytes: whatever
      // arrives from them must not be a control character.
      std::string text;
      const std::size_t n = at < size ? data[at++] % 32 : 0;
      for (std::size_t k = 0; k < n && at < size; ++k, ++at)
        if (data[at] >= 0x20 && data[at] != 0x7F) text += static_cast<char>(data[at]);
      PlatformSimulateText(text.c_str());
      Pump();
      break;
    }
    case 1: {
      // Well-formed text of printable characters from anywhere in Unicode.
      std::string text;
      std::vector<WPARAM> expected;
      while (at + 3 <= size && text.size() < 28) {
        const std::uint32_t cp =
            ((std::uint32_t{data[at]} << 16) | (std::uint32_t{data[at + 1]} << 8) | data[at + 2]) %
            0x110000;
        at += 3;
        if (!Printable(cp)) break;
        Encode(cp, text);
        expected.push_back(cp <= 0xFF ? cp : '?');
      }
      PlatformSimulateText(text.c_str());
      Pump();
      std::vector<WPARAM> got;
      for (const MSG& m : Arrived())
        if (m.message == WM_CHAR) got.push_back(m.wParam);
      if (got != expected) Broken("the characters of \"" + text + "\" arrived otherwise");
      break;
    }
    case 2: {
      const std::size_t key = at < size ? data[at++] : 0;
      PlatformSimulateKey(kKeys[key % (sizeof kKeys / sizeof kKeys[0])], (op & 0x80) == 0);
      Pump();
      break;
    }
    default:
      PlatformSimulateFocusLoss();
      Pump();
      break;
  }
  return at;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = RecordMessage;
  wc.lpszClassName = "VelmoraInputFuzz";
  if (!RegisterClassExA(&wc)) std::abort();
  HWND window = CreateWindowExA(0, "VelmoraInputFuzz", "input", 0, 0, 0, 800, 600, nullptr, nullptr,
                                PlatformInstanceHandle(), nullptr);
  if (window == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Each input starts with no key held and nothing queued.
  PlatformSimulateFocusLoss();
  Pump();
  for (std::size_t at = 0; at < size;) at = Step(data, size, at);
  return 0;
}
