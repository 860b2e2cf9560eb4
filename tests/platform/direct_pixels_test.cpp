// The layer draws boxes, opaque lines, white text and untinted images, turned or not, straight
// into the software renderer's pixels. Each scene here is drawn that way and again through SDL's
// renderer alone, and the two frames must be the same pixel for pixel: every alpha over every
// byte value, lines clipped at every edge, text cut by its rectangle and the window, images across
// every edge and turned by a spread of angles, translucent tiles straight over the clear and over
// drawn pixels, and draws of both kinds interleaved. Every variant
// of the loops (plain, SSE2, AVX2) is forced in turn, in the window's pixel layout (xRGB) and in
// ARGB pixels in memory; in layouts the loops do not write, every draw must go through SDL.
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "console/console.h"
#include "graphics/graphics.h"
#include "graphics/help_text.h"
#include "tests/support/headless.h"
#include "tests/support/vertex.h"
#include "world/threat_map.h"

namespace {

using velmora_test::At;
using velmora_test::Vertex;
constexpr DWORD kFvf = velmora_test::kVertexFvf;

const char* const kImages[] = {"Red.png",    "Blue.png",   "SmallTank.png", "GoodSmallTank.png",
                               "Health.png", "Bullet.png", "Yellow.png"};

// What a scene draws with: the device, a font and a sprite of the renderer that draws, and the
// game's images loaded on it.
class Canvas {
 public:
  explicit Canvas(IDirect3DDevice9* d, bool ownFont) : device(d) {
    if (ownFont)
      D3DXCreateFontA(device, 18, 0, FW_DONTCARE, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                      DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "Arial", &ownedFont);
    font = ownFont ? ownedFont : Console::Instance()->font;
    D3DXCreateSprite(device, &sprite);
    for (const char* name : kImages) {
      IDirect3DTexture9* t = nullptr;
      D3DXCreateTextureFromFileExA(device, name, 0, 0, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                   D3DX_FILTER_NONE, D3DX_DEFAULT, 0xFFFF00FF, nullptr, nullptr,
                                   &t);
      images[name] = t;
    }
  }
  ~Canvas() {
    for (auto& [name, t] : images)
      if (t) t->Release();
    if (sprite) sprite->Release();
    if (ownedFont) ownedFont->Release();
  }
  bool Ready() const {
    for (const auto& [name, t] : images)
      if (t == nullptr) return false;
    return font != nullptr && sprite != nullptr;
  }

  void Box(float left, float top, float right, float bottom, D3DCOLOR c) {
    const Vertex v[4] = {At(left, top, c), At(right, top, c), At(left, bottom, c),
                         At(right, bottom, c)};
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex));
  }
  void Strip(const std::vector<Vertex>& v) {
    device->DrawPrimitiveUP(D3DPT_LINESTRIP, static_cast<UINT>(v.size() - 1), v.data(),
                            sizeof(Vertex));
  }
  void Text(const std::string& text, RECT rect, D3DCOLOR c) {
    font->DrawTextA(nullptr, text.c_str(), -1, &rect, 0, c);
  }
  // An image centred on (x, y) and turned by angle, as the game's Sprite::Draw makes the call.
  void Image(const char* name, float x, float y, float angle, D3DCOLOR c = 0xFFFFFFFF) {
    IDirect3DTexture9* t = images.at(name);
    D3DSURFACE_DESC desc;
    t->GetLevelDesc(0, &desc);
    D3DXMATRIX rotation, translation, transform;
    D3DXMatrixRotationZ(&rotation, angle);
    D3DXMatrixTranslation(&translation, x, y, 0.0f);
    D3DXMatrixMultiply(&transform, &rotation, &translation);
    sprite->SetTransform(&transform);
    const D3DXVECTOR3 centre{desc.Width / 2.0f, desc.Height / 2.0f, 0.0f};
    sprite->Draw(t, nullptr, &centre, nullptr, c);
  }

  // Every byte value in each channel, so that a blend over it meets them all: column x holds
  // x in one channel and 255 - x in another, a different pair in each band of rows.
  void Background() {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000064, 0.0f, 0);
    device->SetFVF(kFvf);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    for (int x = 0; x < 800; ++x) {
      const std::uint32_t v = static_cast<std::uint32_t>(x % 256);
      const std::uint32_t w = 255 - v;
      Box(static_cast<float>(x), 0, x + 1.0f, 200, 0xFF000000 | v << 16 | w << 8 | (v ^ 0x5A));
      Box(static_cast<float>(x), 200, x + 1.0f, 400, 0xFF000000 | w << 16 | (v ^ 0xA5) << 8 | v);
      Box(static_cast<float>(x), 400, x + 1.0f, 600,
          0xFF000000 | (v * 7 & 0xFF) << 16 | v << 8 | w);
    }
  }

  IDirect3DDevice9* device;
  ID3DXFont* font = nullptr;
  ID3DXSprite* sprite = nullptr;
  std::map<std::string, IDirect3DTexture9*> images;

 private:
  ID3DXFont* ownedFont = nullptr;
};

using Scene = std::function<void(Canvas&)>;

// The scene drawn over the background the direct way and through SDL alone; the frames must
// agree everywhere. Returns how many draws went the direct way.
std::uint64_t CompareBothWays(Canvas& canvas, const Scene& scene,
                              const Scene& background = &Canvas::Background) {
  PlatformCaptureFrames(true);
  PlatformUseDirectPixels(true);
  background(canvas);
  const std::uint64_t before = PlatformDirectPixelDraws();
  scene(canvas);
  canvas.device->Present(nullptr, nullptr, nullptr, nullptr);
  const std::uint64_t direct = PlatformDirectPixelDraws() - before;
  const PlatformFrame ours = PlatformLastFrame();
  PlatformUseDirectPixels(false);
  background(canvas);
  scene(canvas);
  canvas.device->Present(nullptr, nullptr, nullptr, nullptr);
  const PlatformFrame sdl = PlatformLastFrame();
  PlatformUseDirectPixels(true);
  PlatformCaptureFrames(false);
  EXPECT_EQ(ours.width, sdl.width);
  EXPECT_EQ(ours.height, sdl.height);
  if (ours.width != sdl.width || ours.height != sdl.height) return direct;
  int differing = 0;
  for (int y = 0; y < sdl.height; ++y)
    for (int x = 0; x < sdl.width; ++x)
      if (ours.At(x, y) != sdl.At(x, y) && ++differing <= 5)
        ADD_FAILURE() << "at " << x << "," << y << std::hex << ": direct " << ours.At(x, y)
                      << ", SDL " << sdl.At(x, y);
  EXPECT_EQ(differing, 0);
  return direct;
}

void TranslucentBoxes(Canvas& c) {
  c.device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  std::mt19937 random(7);
  // A band of two rows per alpha, across all 800 columns, over each of the three backgrounds.
  for (std::uint32_t a = 0; a < 256; ++a) {
    const D3DCOLOR colour = a << 24 | (random() & 0xFFFFFF);
    const float top = static_cast<float>(a % 100) * 2.0f + 200.0f * static_cast<float>(a / 100);
    c.Box(0.0f, top, 800.0f, top + 2.0f, colour);
  }
  // Fractional corners, boxes past each edge, and boxes narrower than a step of the loop.
  c.Box(10.6f, 20.3f, 300.9f, 200.2f, 0xC0000000);
  c.Box(-20.0f, -15.5f, 120.0f, 90.0f, 0x80FF4020);
  c.Box(700.2f, 550.0f, 900.0f, 700.0f, 0x40FFFFFF);
  c.Box(400.0f, 300.0f, 400.4f, 300.4f, 0x80FFFFFF);
  c.Box(33.0f, 40.0f, 36.0f, 400.0f, 0x7F123456);
  c.Box(-50.0f, -50.0f, -10.0f, -10.0f, 0xC0FFFFFF);
  c.device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

void OpaqueBoxes(Canvas& c) {
  c.device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  c.Box(5.5f, 5.5f, 40.9f, 30.1f, 0xFF40FF40);
  c.Box(790.0f, 590.0f, 900.0f, 900.0f, 0xFFFFD040);
  c.Box(300.0f, 300.0f, 300.2f, 300.2f, 0xFF0000FF);
  c.device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  // With blending off a translucent colour is written as it is.
  c.Box(100.0f, 100.0f, 180.0f, 150.0f, 0x80FF0000);
}

void Polylines(Canvas& c) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> far(-900.0f, 1700.0f);
  std::uniform_real_distribution<float> near(-5.0f, 805.0f);
  auto colour = [&] { return 0xFF000000 | (random() & 0xFFFFFF); };
  // Circles of every size, centred inside and outside the window, as the overlays draw them.
  for (int i = 0; i < 40; ++i) {
    const float cx = far(random) * 0.5f + 200.0f, cy = far(random) * 0.4f + 100.0f;
    const float r = 2.0f + static_cast<float>(i) * 13.7f;
    const D3DCOLOR k = colour();
    std::vector<Vertex> circle;
    for (int n = 0; n <= 48; ++n) {
      const double a = 2.0 * 3.14159265358979 * n / 48;
      circle.push_back(At(cx + r * static_cast<float>(std::cos(a)),
                          cy + r * static_cast<float>(std::sin(a)), k));
    }
    c.Strip(circle);
  }
  // Random open polylines: slanted, upright and 45-degree segments, repeated points, ends far
  // outside on every side.
  for (int i = 0; i < 60; ++i) {
    const D3DCOLOR k = colour();
    std::vector<Vertex> line;
    float x = near(random), y = near(random) * 0.75f;
    line.push_back(At(x, y, k));
    for (int n = 0; n < 6; ++n) {
      const int kind = static_cast<int>(random() % 5);
      if (kind == 0) x = far(random);
      else if (kind == 1) y = far(random) * 0.75f;
      else if (kind == 2) {
        const float d = near(random) - 400.0f;
        x += d;
        y += (random() & 1) ? d : -d;
      } else if (kind == 3) {
        x = far(random), y = far(random) * 0.75f;
      }
      line.push_back(At(x, y, k));
    }
    c.Strip(line);
  }
  // A closed square, a single point, and a segment list.
  c.Strip({At(50, 50, 0xFFFFFFFF), At(90, 50, 0xFFFFFFFF), At(90, 90, 0xFFFFFFFF),
           At(50, 90, 0xFFFFFFFF), At(50, 50, 0xFFFFFFFF)});
  c.Strip({At(120.7f, 130.2f, 0xFF00FF00), At(120.7f, 130.2f, 0xFF00FF00)});
  const Vertex list[4] = {At(0, 599, 0xFFFF0000), At(799, 0, 0xFFFF0000), At(-3, 300, 0xFF00FFFF),
                          At(803, 300, 0xFF00FFFF)};
  c.device->DrawPrimitiveUP(D3DPT_LINELIST, 2, list, sizeof(Vertex));
}

void TextCut(Canvas& c) {
  for (std::size_t i = 0; i < kHelpLineCount; ++i)
    c.Text(kHelpLines[i].what + std::string(" ") + (kHelpLines[i].does ? kHelpLines[i].does : ""),
           RECT{static_cast<LONG>(7 + 3 * i), static_cast<LONG>(18 * i), 800, 600}, 0xFFFFFFFF);
  std::string every;
  for (int ch = 32; ch < 256; ++ch) every += static_cast<char>(ch);
  c.Text(every, RECT{0, 360, 800, 600}, 0xFFFFFFFF);
  c.Text(every.substr(60), RECT{-37, 380, 800, 600}, 0xFFFFFFFF);
  // Cut by a small rectangle on every side, past the right and bottom of the window, and over
  // several lines.
  c.Text("WWWW clipped gjpqy", RECT{300, 410, 380, 421}, 0xFFFFFFFF);
  c.Text("the right edge of the window", RECT{700, 430, 900, 600}, 0xFFFFFFFF);
  c.Text("below the window", RECT{100, 592, 800, 700}, 0xFFFFFFFF);
  c.Text("one\ntwo lines\n\tthree", RECT{500, 450, 800, 600}, 0xFFFFFFFF);
  // Other colours go through SDL either way, and must stay in order with the white.
  c.Text("green input line", RECT{20, 520, 800, 600}, 0xFF00FF00);
  c.Text("white over green", RECT{24, 522, 800, 600}, 0xFFFFFFFF);
}

// Images unturned at whole and fractional places, across every edge and corner, tinted ones
// (which SDL draws either way) between them, and turned ones by a spread of angles: small and
// large, negative, beyond a whole turn, near a quarter turn, and cut by every edge.
void Images(Canvas& c) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> place(-40.0f, 840.0f);
  int k = 0;
  for (int row = 0; row <= 19; ++row)
    for (int col = 0; col <= 25; ++col, ++k) {
      const char* name = kImages[k % 7];
      const float x = 32.0f * col + (k % 3 == 0 ? 0.0f : 0.37f * (k % 5) - 0.6f);
      const float y = 32.0f * row + (k % 4 == 0 ? 0.0f : 0.29f * (k % 7) - 0.9f);
      c.Image(name, x, y, 0.0f, k % 17 == 0 ? 0xC0FFFFFF : 0xFFFFFFFF);
    }
  const float angles[] = {0.004f,      0.35f, 1.0f,       1.5707964f, 1.5707f, 2.2f,
                          3.14159265f, 4.0f,  4.7123890f, 5.9f,       6.2831f, 7.5f,
                          -0.8f,       -2.9f, 0.7853982f, 12.6f};
  for (int i = 0; i < 160; ++i) {
    const char* name = kImages[2 + i % 5];
    const float angle = angles[i % 16] + 0.013f * static_cast<float>(i / 16);
    const float x = i < 16 ? (i % 2 ? -9.5f : 805.3f) : place(random);
    const float y = i < 16 ? 40.0f * i + 0.25f : place(random) * 0.75f;
    c.Image(name, x, y, angle, i % 23 == 0 ? 0xFFFF8080 : 0xFFFFFFFF);
  }
  for (const float angle : {0.5f, 2.0f, 4.0f, 5.5f}) {
    c.Image("SmallTank.png", -14.2f, -13.7f, angle);
    c.Image("SmallTank.png", 813.6f, 612.4f, angle);
  }
}

// A crowd of opaque images drawn over one another, as thousands of tanks are: turned and not,
// many at the same angle, across every edge, piled up where they are thickest, so that most of
// their pixels are hidden by images drawn after them; a translucent tile now and then splits the
// crowd in two.
struct CrowdDraw {
  const char* name;
  float x, y, angle;
};

std::vector<CrowdDraw> CrowdDraws() {
  std::mt19937 random(9);
  std::uniform_real_distribution<float> spread(-30.0f, 830.0f);
  std::normal_distribution<float> pile(0.0f, 40.0f);
  const char* const names[] = {"SmallTank.png", "GoodSmallTank.png", "Bullet.png", "Health.png"};
  const float angles[] = {0.0f, 0.3f, 1.1f, 2.7f, 4.4f, 5.95f, 0.3f, 1.1f};
  std::vector<CrowdDraw> draws;
  for (int i = 0; i < 900; ++i) {
    const bool piled = i % 3 != 0;
    const float x = piled ? 400.0f + pile(random) : spread(random);
    const float y = piled ? 300.0f + pile(random) : spread(random) * 0.75f;
    const float angle = angles[random() % 8] + (i % 5 == 0 ? 0.001f * static_cast<float>(i) : 0.0f);
    draws.push_back(CrowdDraw{names[random() % 4], x, y, angle});
  }
  return draws;
}

void Crowd(Canvas& c) {
  const std::vector<CrowdDraw> draws = CrowdDraws();
  for (std::size_t i = 0; i < draws.size(); ++i) {
    c.Image(draws[i].name, draws[i].x, draws[i].y, draws[i].angle);
    if (i == 500) c.Image("Yellow.png", 400.0f, 300.0f, 0.0f);
  }
}

// The crowd, a translucent box over it, and the crowd again in the opposite order: the images
// hidden the first time lie on top the second, drawn from the turned images the first made.
void CrowdTwice(Canvas& c) {
  Crowd(c);
  c.device->SetFVF(kFvf);
  c.device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  c.Box(100, 100, 700, 500, 0x80204080);
  c.device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  const std::vector<CrowdDraw> draws = CrowdDraws();
  for (auto d = draws.rbegin(); d != draws.rend(); ++d) c.Image(d->name, d->x, d->y, d->angle);
}

// The game's own frame (tiles, turned tanks, HUD) and then more draws of every kind.
void GameFrameThenMore(Canvas& c) {
  int i = 0;
  for (Entity* e : world.entities) e->angle = 0.35f * static_cast<float>(++i) + 0.1f;
  UpdateThreatMap();
  Graphics::Instance()->Render(1.0 / 70.0);
  c.device->SetFVF(kFvf);
  c.device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  for (int n = 0; n < 12; ++n) {
    const float x = 30.0f + 60.0f * n;
    c.Box(x, 100, x + 50, 160, 0xC0000000);
    c.Text("over the box", RECT{static_cast<LONG>(x), 120, 800, 600}, 0xFFFFFFFF);
    c.Image("SmallTank.png", x + 20, 130, 0.3f * n);
    const Vertex tri[3] = {At(x, 200, 0xFFFF8000), At(x + 40, 210, 0xFFFF8000),
                           At(x + 10, 240, 0xFFFF8000)};
    c.device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(Vertex));
    c.Image("Red.png", x + 5.5f, 225, 0.0f);
    c.Strip({At(x, 190, 0xFF00FFFF), At(x + 45, 250, 0xFF00FFFF)});
    c.Box(x + 5, 230, x + 45, 260, 0x80FF00FF);
  }
  c.device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

// Translucent tiles straight after a clear, as the heat map is drawn: a grid of them with gaps,
// some cut by every edge of the window, some at fractional places, then tiles laid half over
// those already drawn.
void TilesOverClear(Canvas& c) {
  const char* const tiles[] = {"Red.png", "Blue.png", "Yellow.png"};
  int k = 0;
  for (int row = 0; row <= 19; ++row)
    for (int col = 0; col <= 25; ++col, ++k) {
      if (k % 5 == 2) continue;
      const float x = 32.0f * col - (row % 3 == 1 ? 12.0f : 0.0f) + (k % 7 == 0 ? 0.6f : 0.0f);
      const float y = 32.0f * row - (col % 4 == 3 ? 20.0f : 0.0f);
      c.Image(tiles[k % 3], x, y, 0.0f);
    }
  for (int i = 0; i < 12; ++i) c.Image(tiles[i % 3], 16.0f + 67.0f * i, 40.0f + 41.0f * i, 0.0f);
}

// Draws of every other kind, each made after a few tiles and followed by tiles laid over it:
// the tiles must blend over what it drew, not over the clear.
const std::map<std::string, Scene>& DrawsBetweenTiles() {
  static const std::map<std::string, Scene> draws = {
      {"translucent box",
       [](Canvas& c) {
         c.device->SetFVF(kFvf);
         c.device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
         c.Box(380, 280, 470, 350, 0x80204080);
         c.device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
       }},
      {"opaque box",
       [](Canvas& c) {
         c.device->SetFVF(kFvf);
         c.Box(380, 280, 470, 350, 0xFF20A040);
       }},
      {"line",
       [](Canvas& c) {
         c.device->SetFVF(kFvf);
         c.Strip({At(380, 280, 0xFF00FFFF), At(470, 350, 0xFF00FFFF)});
       }},
      {"text",
       [](Canvas& c) {
         c.Text("under tiles", RECT{380, 290, 800, 600}, 0xFFFFFFFF);
       }},
      {"tinted tile", [](Canvas& c) { c.Image("Yellow.png", 410.0f, 310.0f, 0.0f, 0xC0FFFFFF); }},
      {"tank", [](Canvas& c) { c.Image("SmallTank.png", 410.0f, 310.0f, 0.0f); }},
      {"turned tank", [](Canvas& c) { c.Image("SmallTank.png", 410.0f, 310.0f, 0.7f); }},
      {"turned tile", [](Canvas& c) { c.Image("Red.png", 410.0f, 310.0f, 0.7f); }},
  };
  return draws;
}

// The game's clear alone, for scenes that start from it.
void ClearOnly(Canvas& c) { c.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000064, 0.0f, 0); }

const std::map<std::string, Scene>& Scenes() {
  static const std::map<std::string, Scene> scenes = {{"translucent boxes", TranslucentBoxes},
                                                      {"opaque boxes", OpaqueBoxes},
                                                      {"polylines", Polylines},
                                                      {"text", TextCut},
                                                      {"images", Images},
                                                      {"crowd", Crowd},
                                                      {"crowd twice", CrowdTwice}};
  return scenes;
}

class DirectDrawTest
    : public ::testing::TestWithParam<std::tuple<PlatformPixelLoops, PlatformPixelLayout>> {
 protected:
  void SetUp() override {
    velmora_test::StartHeadless();
    ResetWorld(true);
    device = Graphics::Instance()->GetDevice();
    ASSERT_NE(device, nullptr);
    const auto [loops, layout] = GetParam();
    if (!PlatformForcePixelLoops(loops)) GTEST_SKIP() << "this processor lacks the variant";
    ASSERT_TRUE(PlatformDrawInto(layout));
    inMemory = layout != PlatformPixelLayout::Window;
  }
  void TearDown() override {
    PlatformForcePixelLoops(PlatformPixelLoops::Auto);
    PlatformUseDirectPixels(true);
    if (device) device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    // The canvas, with its textures and font on the memory renderer, is gone by now.
    PlatformDrawInto(PlatformPixelLayout::Window);
    ShutdownWorld();
  }

  IDirect3DDevice9* device = nullptr;
  bool inMemory = false;
};

TEST_P(DirectDrawTest, EverySceneSameAsSdl) {
  Canvas canvas(device, inMemory);
  ASSERT_TRUE(canvas.Ready());
  for (const auto& [name, scene] : Scenes()) {
    SCOPED_TRACE(name);
    EXPECT_GT(CompareBothWays(canvas, scene), 0u) << "the direct loops were not used";
  }
  {
    SCOPED_TRACE("tiles over the clear");
    EXPECT_GT(CompareBothWays(canvas, TilesOverClear, ClearOnly), 0u);
    SCOPED_TRACE("tiles over drawn pixels");
    EXPECT_GT(CompareBothWays(canvas, TilesOverClear), 0u);
  }
  for (const auto& [name, draw] : DrawsBetweenTiles()) {
    SCOPED_TRACE("tiles after: " + name);
    const Scene between = [&draw](Canvas& c) {
      for (int i = 0; i < 6; ++i) c.Image("Blue.png", 16.0f + 40.0f * i, 16.0f, 0.0f);
      draw(c);
      for (int i = 0; i < 6; ++i)
        c.Image(i % 2 ? "Red.png" : "Blue.png", 370.0f + 16.0f * i, 270.0f + 14.0f * i, 0.0f);
    };
    EXPECT_GT(CompareBothWays(canvas, between, ClearOnly), 0u);
  }
}

// The game's frame in the window, each variant forced: its textures belong to the window's
// renderer.
class GameFrameTest : public ::testing::TestWithParam<PlatformPixelLoops> {
 protected:
  void SetUp() override {
    velmora_test::StartHeadless();
    ResetWorld(true);
    if (!PlatformForcePixelLoops(GetParam())) GTEST_SKIP() << "this processor lacks the variant";
    // A clock that stands still keeps the frame-rate text the same in both frames: it is worked
    // out anew only once half a second has passed.
    PlatformSetClock([] { return std::int64_t{1}; }, 1000, [](DWORD) {});
  }
  void TearDown() override {
    PlatformSetClock({}, 0, {});
    PlatformForcePixelLoops(PlatformPixelLoops::Auto);
    ShutdownWorld();
  }
};

TEST_P(GameFrameTest, InterleavedWithMoreDrawsSameAsSdl) {
  Canvas canvas(Graphics::Instance()->GetDevice(), false);
  ASSERT_TRUE(canvas.Ready());
  EXPECT_GT(CompareBothWays(canvas, GameFrameThenMore), 0u);
}

INSTANTIATE_TEST_SUITE_P(Variants, GameFrameTest,
                         ::testing::Values(PlatformPixelLoops::Plain, PlatformPixelLoops::Sse2,
                                           PlatformPixelLoops::Avx2));

// Frame k of a run in which the heat map, the tanks and the text change a little from frame to
// frame, as in the game, with frames that break the pattern: a box, a line and an image drawn
// through SDL in one frame only (the next must put back what was under them), the tiles moved by
// 8 pixels, a draw before the clear, two clears in a frame, another clear colour, and a tile laid
// over one already drawn.
void ChangingFrame(Canvas& c, int k) {
  const char* const tiles[] = {"Red.png", "Blue.png", "Yellow.png"};
  if (k == 6) c.Box(100, 100, 300, 200, 0xFF20A040);  // before the clear
  c.device->Clear(0, nullptr, D3DCLEAR_TARGET, k == 8 ? 0xFF003000 : 0xFF000064, 0.0f, 0);
  if (k == 7) {
    c.Image("Red.png", 48.0f, 48.0f, 0.0f);
    c.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000064, 0.0f, 0);
  }
  const float shift = k == 5 ? 8.0f : 0.0f;
  for (int row = 0; row < kMapRows; ++row)
    for (int col = 0; col < kMapColumns; ++col) {
      // Most cells keep their colour; a few change every frame, more every third frame.
      const unsigned h = static_cast<unsigned>(col * 7 + row * 13);
      const unsigned phase = (h % 5 == 0) ? static_cast<unsigned>(k) : static_cast<unsigned>(k / 3);
      const unsigned pick = (h + phase) % 4;
      if (pick == 3) continue;
      c.Image(tiles[pick], 32.0f * col + shift, 32.0f * row + shift, 0.0f);
    }
  if (k == 9) c.Image("Blue.png", 100.0f, 100.0f, 0.0f);  // over tiles already drawn
  for (int i = 0; i < 6; ++i) {
    const float x = 60.0f + 110.0f * i + 3.0f * k, y = 80.0f + 70.0f * i + 2.0f * k;
    c.Image("SmallTank.png", x, y, 0.2f * (i + k));
    c.Image("Bullet.png", x + 30.0f, y, 0.0f);
  }
  c.Text("frame " + std::to_string(k * 37), RECT{10, 560, 800, 600}, 0xFFFFFFFF);
  c.device->SetFVF(kFvf);
  if (k == 2) {
    c.device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    c.Box(200, 250, 420, 330, 0x80204080);
    c.device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  }
  if (k == 3) c.Strip({At(20, 500, 0xFF00FFFF), At(780, 420, 0xFF00FFFF)});
  if (k == 10) c.Image("Health.png", 500.0f, 300.0f, 0.4f, 0xC0FFFFFF);  // tinted: SDL draws it
  if (k == 10) c.Text("through SDL", RECT{300, 20, 800, 600}, 0xFF40FF40);
  if (k == 10) c.Image("Health.png", 150.0f, 450.0f, 0.0f, 0xC0FFFFFF);
  c.device->Present(nullptr, nullptr, nullptr, nullptr);
}

// The frames drawn one after another with the pixels of each kept for the next must be the
// frames drawn whole, each of them, pixel for pixel.
TEST_P(DirectDrawTest, KeptFramesSameAsFramesDrawnWhole) {
  Canvas canvas(device, inMemory);
  ASSERT_TRUE(canvas.Ready());
  PlatformCaptureFrames(true);
  auto run = [&](bool keep) {
    PlatformKeepFrames(keep);
    std::vector<PlatformFrame> frames;
    for (int k = 0; k < 14; ++k) {
      ChangingFrame(canvas, k);
      frames.push_back(PlatformLastFrame());
    }
    return frames;
  };
  const std::uint64_t before = PlatformKeptPixels();
  const std::vector<PlatformFrame> kept = run(true);
  const std::uint64_t left = PlatformKeptPixels() - before;
  const std::vector<PlatformFrame> whole = run(false);
  PlatformKeepFrames(true);
  PlatformCaptureFrames(false);
  // More than half of each ordinary frame's base is left alone.
  EXPECT_GT(left, 8u * 800u * 600u / 2u);
  EXPECT_EQ(PlatformKeptPixels() - before, left) << "pixels left alone with keeping off";
  for (std::size_t k = 0; k < kept.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    ASSERT_EQ(kept[k].width, whole[k].width);
    ASSERT_EQ(kept[k].height, whole[k].height);
    int differing = 0;
    for (int y = 0; y < whole[k].height; ++y)
      for (int x = 0; x < whole[k].width; ++x)
        if (kept[k].At(x, y) != whole[k].At(x, y) && ++differing <= 3)
          ADD_FAILURE() << "at " << x << "," << y << std::hex << ": kept " << kept[k].At(x, y)
                        << ", whole " << whole[k].At(x, y);
    EXPECT_EQ(differing, 0);
  }
}

std::string Name(const ::testing::TestParamInfo<DirectDrawTest::ParamType>& info) {
  const char* loops[] = {"Auto", "Plain", "Sse2", "Avx2"};
  const char* layouts[] = {"Window", "Xrgb8888", "Argb8888", "Abgr8888", "Rgb565"};
  return std::string(loops[static_cast<int>(std::get<0>(info.param))]) +
         layouts[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Variants, DirectDrawTest,
                         ::testing::Combine(::testing::Values(PlatformPixelLoops::Plain,
                                                              PlatformPixelLoops::Sse2,
                                                              PlatformPixelLoops::Avx2),
                                            ::testing::Values(PlatformPixelLayout::Window,
                                                              PlatformPixelLayout::Argb8888)),
                         Name);

// Layouts the loops do not write (red and blue swapped, 16-bit pixels): every draw goes through
// SDL, and the frames are SDL's alone.
class RefusedLayoutTest : public ::testing::TestWithParam<PlatformPixelLayout> {
 protected:
  void SetUp() override {
    velmora_test::StartHeadless();
    ResetWorld(true);
    ASSERT_TRUE(PlatformDrawInto(GetParam()));
  }
  void TearDown() override {
    PlatformDrawInto(PlatformPixelLayout::Window);
    ShutdownWorld();
  }
};

TEST_P(RefusedLayoutTest, NothingGoesTheDirectWay) {
  Canvas canvas(Graphics::Instance()->GetDevice(), true);
  ASSERT_TRUE(canvas.Ready());
  for (const auto& [name, scene] : Scenes()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CompareBothWays(canvas, scene), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, RefusedLayoutTest,
                         ::testing::Values(PlatformPixelLayout::Abgr8888,
                                           PlatformPixelLayout::Rgb565));

}  // namespace
