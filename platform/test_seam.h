// Hooks for tests, benchmarks and tools beside the game: read back what the last presented frame
// showed, record the texts drawn, replace the clock, and feed the message queue. The game itself
// never calls these, save the frame read-back for the video and PNGs of a replay; with none of
// them used the layer behaves as the real platform.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32.h"

struct PlatformFrame {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, row by row from the top-left

  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// While capturing, every Present first reads the frame back; off by default (it costs time).
void PlatformCaptureFrames(bool on);
const PlatformFrame& PlatformLastFrame();
bool PlatformSaveLastFrame(const char* pngPath);

struct PlatformTextDraw {
  std::string text;
  int x = 0;
  int y = 0;
  std::uint32_t colour = 0;
};

// While recording, every font text draw is appended to the list, whether or not a glyph shows.
void PlatformRecordText(bool on);
std::vector<PlatformTextDraw>& PlatformRecordedText();

// Where the software renderer draws into the window's pixels, boxes, opaque lines, white text and
// unmodulated images are drawn straight into them by the layer's own loops (on by default; see
// platform/direct_draw.h). Off, every draw goes through SDL's renderer: tests compare the two,
// pixel for pixel.
void PlatformUseDirectPixels(bool on);
// Whether a frame drawn the direct way leaves alone the pixels that still hold what the frame
// before put there (on by default; see platform/direct_draw.h). Off, every pixel of the frame's
// clear and heat map is written again in every frame: tests compare the two, frame by frame.
void PlatformKeepFrames(bool on);
// How many pixels of frames' clears and heat maps have been left alone since the process started,
// their pixels holding them from the frame before.
std::uint64_t PlatformKeptPixels();
// How many draws have gone the direct way since the process started.
std::uint64_t PlatformDirectPixelDraws();

// The variants of the direct loops: Auto takes the widest this processor runs; the others force
// one (plain C++, 16-byte SSE2 steps, 32-byte AVX2 steps). Forcing a variant this build or
// processor lacks changes nothing and answers false.
enum class PlatformPixelLoops { Auto, Plain, Sse2, Avx2 };
bool PlatformForcePixelLoops(PlatformPixelLoops loops);

// The pixel work of a frame's draws, listed while recording: what the direct loops do, and the
// glyphs SDL blends for text in other colours. For the limit benchmark, which does the same work
// with nothing of the game around it.
struct PlatformPixelWork {
  enum class Kind { Fill, Blend, Ink, TurnedInk, Line };
  Kind kind = Kind::Fill;
  int x = 0, y = 0, w = 0, h = 0;  // the pixels worked on; for a line, w pixels and h = 1
};
void PlatformRecordPixelWork(bool on);
std::vector<PlatformPixelWork>& PlatformRecordedPixelWork();

// Pixel layouts the device can be made to draw into instead of its window, for tests of the
// direct loops in layouts other than the window's.
enum class PlatformPixelLayout { Window, Xrgb8888, Argb8888, Abgr8888, Rgb565 };
// Makes the device draw with a software renderer into 800 x 600 pixels of this layout (Window:
// back to the window). Textures and fonts belong to the renderer they were made with: make them
// again after a switch. False when SDL cannot make the pixels or the renderer.
bool PlatformDrawInto(PlatformPixelLayout layout);

// Replace the performance counter (and its frequency) and Sleep; pass empty functions to restore.
void PlatformSetClock(std::function<std::int64_t()> counter, std::int64_t frequency,
                      std::function<void(DWORD)> sleeper);

// Make ExecutableFolder answer this folder instead of the program's own; empty restores it. For
// tests of an image missing from both places the game looks in.
void PlatformSetExecutableFolder(const std::string& folder);

// Feed the input translation through SDL's own event queue, as the system would: a key pressed
// or released, named as SDL names it ("Left Shift", "Escape", "Up"); false for an unknown name or
// before the video is up. A focus loss comes as SDL makes it: a release of every key pressed here
// and not released, then the loss of the keyboard focus.
bool PlatformSimulateKey(const char* keyName, bool down);
void PlatformSimulateFocusLoss();
// Puts typed text into SDL's queue as its text input would deliver it (one event, up to 31 bytes
// of UTF-8, the rest cut off). False before the video is up.
bool PlatformSimulateText(const char* utf8);

// Put a message into the queue as if the window had received it.
void PlatformPostMessage(const MSG& msg);

// The window the game created, and its client size in pixels (for checks on resizing).
HWND PlatformMainWindow();

// How many textures exist right now (to check that nothing leaks a texture).
int PlatformLiveTextures();

// How many image textures hold pixels right now: one per image file in use, however many texture
// handles (one per sprite that loaded it) share it.
int PlatformImageTextures();

// Forget the decoded images kept between texture loads (see the texture loader).
void PlatformDropImageCache();

// Keeps SDL from installing its SIGINT and SIGTERM handlers, which turn the signals into a quit
// event: a program that plays without a message loop (a worker of the arena) would never see it.
// Call before the window is created.
void PlatformLeaveSignalsAlone();
