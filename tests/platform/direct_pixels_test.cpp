// The layer draws boxes, opaque lines and white text straight into the software renderer's window
// pixels. Each scene here is drawn that way and again through SDL's renderer alone, and the two
// frames must be the same pixel for pixel: every alpha over every byte value, lines clipped at
// every edge, text cut by its rectangle and the window, and draws of both kinds interleaved.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "graphics/graphics.h"
#include "graphics/help_text.h"
#include "tests/support/headless.h"
#include "tests/support/vertex.h"

namespace {

using velmora_test::At;
using velmora_test::Vertex;
constexpr DWORD kFvf = velmora_test::kVertexFvf;

class DirectPixelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    velmora_test::StartHeadless();
    ResetWorld(true);
    device = Graphics::Instance()->GetDevice();
    ASSERT_NE(device, nullptr);
    device->SetFVF(kFvf);
    font = Console::Instance()->font;
    ASSERT_NE(font, nullptr);
  }
  void TearDown() override {
    PlatformUseDirectPixels(true);
    if (device) device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    ShutdownWorld();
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

  // Every byte value in each channel, so that a blend over it meets them all: column x holds
  // x in one channel and 255 - x in another, a different pair in each band of rows.
  void Background() {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000064, 0.0f, 0);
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

  // The scene drawn over the background the direct way and through SDL alone; they must agree
  // everywhere, and the scene's own draws must really have gone the direct way.
  void ExpectSameBothWays(const std::function<void()>& scene) {
    PlatformCaptureFrames(true);
    PlatformUseDirectPixels(true);
    Background();
    const std::uint64_t before = PlatformDirectPixelDraws();
    scene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
    const PlatformFrame direct = PlatformLastFrame();
    EXPECT_GT(PlatformDirectPixelDraws(), before) << "the direct loops were not used";
    PlatformUseDirectPixels(false);
    Background();
    scene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
    const PlatformFrame sdl = PlatformLastFrame();
    PlatformUseDirectPixels(true);
    PlatformCaptureFrames(false);
    ASSERT_EQ(direct.width, sdl.width);
    ASSERT_EQ(direct.height, sdl.height);
    int differing = 0;
    for (int y = 0; y < sdl.height; ++y)
      for (int x = 0; x < sdl.width; ++x)
        if (direct.At(x, y) != sdl.At(x, y) && ++differing <= 5)
          ADD_FAILURE() << "at " << x << "," << y << std::hex << ": direct " << direct.At(x, y)
                        << ", SDL " << sdl.At(x, y);
    EXPECT_EQ(differing, 0);
  }

  IDirect3DDevice9* device = nullptr;
  ID3DXFont* font = nullptr;
};

TEST_F(DirectPixelsTest, TranslucentBoxesOfEveryAlphaOverEveryByte) {
  ExpectSameBothWays([&] {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    std::mt19937 random(7);
    // A band of two rows per alpha, across all 800 columns, over each of the three backgrounds.
    for (std::uint32_t a = 0; a < 256; ++a) {
      const D3DCOLOR c = a << 24 | (random() & 0xFFFFFF);
      const float top = static_cast<float>(a % 100) * 2.0f + 200.0f * static_cast<float>(a / 100);
      Box(0.0f, top, 800.0f, top + 2.0f, c);
    }
    // Fractional corners, boxes past each edge, and boxes narrower than a step of the loop.
    Box(10.6f, 20.3f, 300.9f, 200.2f, 0xC0000000);
    Box(-20.0f, -15.5f, 120.0f, 90.0f, 0x80FF4020);
    Box(700.2f, 550.0f, 900.0f, 700.0f, 0x40FFFFFF);
    Box(400.0f, 300.0f, 400.4f, 300.4f, 0x80FFFFFF);
    Box(33.0f, 40.0f, 36.0f, 400.0f, 0x7F123456);
    Box(-50.0f, -50.0f, -10.0f, -10.0f, 0xC0FFFFFF);
  });
}

TEST_F(DirectPixelsTest, OpaqueBoxesAndBoxesWithBlendingOff) {
  ExpectSameBothWays([&] {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    Box(5.5f, 5.5f, 40.9f, 30.1f, 0xFF40FF40);
    Box(790.0f, 590.0f, 900.0f, 900.0f, 0xFFFFD040);
    Box(300.0f, 300.0f, 300.2f, 300.2f, 0xFF0000FF);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    // With blending off a translucent colour is written as it is.
    Box(100.0f, 100.0f, 180.0f, 150.0f, 0x80FF0000);
  });
}

TEST_F(DirectPixelsTest, PolylinesClippedAtEveryEdge) {
  ExpectSameBothWays([&] {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> far(-900.0f, 1700.0f);
    std::uniform_real_distribution<float> near(-5.0f, 805.0f);
    auto colour = [&] { return 0xFF000000 | (random() & 0xFFFFFF); };
    // Circles of every size, centred inside and outside the window, as the overlays draw them.
    for (int i = 0; i < 40; ++i) {
      const float cx = far(random) * 0.5f + 200.0f, cy = far(random) * 0.4f + 100.0f;
      const float r = 2.0f + static_cast<float>(i) * 13.7f;
      const D3DCOLOR c = colour();
      std::vector<Vertex> circle;
      for (int k = 0; k <= 48; ++k) {
        const double a = 2.0 * 3.14159265358979 * k / 48;
        circle.push_back(At(cx + r * static_cast<float>(std::cos(a)),
                            cy + r * static_cast<float>(std::sin(a)), c));
      }
      Strip(circle);
    }
    // Random open polylines: slanted, upright and 45-degree segments, repeated points, ends far
    // outside on every side.
    for (int i = 0; i < 60; ++i) {
      const D3DCOLOR c = colour();
      std::vector<Vertex> line;
      float x = near(random), y = near(random) * 0.75f;
      line.push_back(At(x, y, c));
      for (int k = 0; k < 6; ++k) {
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
        line.push_back(At(x, y, c));
      }
      Strip(line);
    }
    // A closed square, a single point, and a segment list.
    Strip({At(50, 50, 0xFFFFFFFF), At(90, 50, 0xFFFFFFFF), At(90, 90, 0xFFFFFFFF),
           At(50, 90, 0xFFFFFFFF), At(50, 50, 0xFFFFFFFF)});
    Strip({At(120.7f, 130.2f, 0xFF00FF00), At(120.7f, 130.2f, 0xFF00FF00)});
    const Vertex list[4] = {At(0, 599, 0xFFFF0000), At(799, 0, 0xFFFF0000), At(-3, 300, 0xFF00FFFF),
                            At(803, 300, 0xFF00FFFF)};
    device->DrawPrimitiveUP(D3DPT_LINELIST, 2, list, sizeof(Vertex));
  });
}

TEST_F(DirectPixelsTest, TextCutByItsRectangleAndTheWindow) {
  ExpectSameBothWays([&] {
    for (std::size_t i = 0; i < kHelpLineCount; ++i)
      Text(kHelpLines[i].what + std::string(" ") + (kHelpLines[i].does ? kHelpLines[i].does : ""),
           RECT{static_cast<LONG>(7 + 3 * i), static_cast<LONG>(18 * i), 800, 600}, 0xFFFFFFFF);
    const std::string every = [] {
      std::string s;
      for (int c = 32; c < 256; ++c) s += static_cast<char>(c);
      return s;
    }();
    Text(every, RECT{0, 360, 800, 600}, 0xFFFFFFFF);
    Text(every.substr(60), RECT{-37, 380, 800, 600}, 0xFFFFFFFF);
    // Cut by a small rectangle on every side, past the right and bottom of the window, and
    // over several lines.
    Text("WWWW clipped gjpqy", RECT{300, 410, 380, 421}, 0xFFFFFFFF);
    Text("the right edge of the window", RECT{700, 430, 900, 600}, 0xFFFFFFFF);
    Text("below the window", RECT{100, 592, 800, 700}, 0xFFFFFFFF);
    Text("one\ntwo lines\n\tthree", RECT{500, 450, 800, 600}, 0xFFFFFFFF);
    // Other colours go through SDL either way, and must stay in order with the white.
    Text("green input line", RECT{20, 520, 800, 600}, 0xFF00FF00);
    Text("white over green", RECT{24, 522, 800, 600}, 0xFFFFFFFF);
  });
}

TEST_F(DirectPixelsTest, DirectAndSdlDrawsInterleavedKeepTheirOrder) {
  ExpectSameBothWays([&] {
    // The world's tiles, tanks and HUD (queued in SDL, white text direct), then more of both.
    Graphics::Instance()->Render(1.0 / 70.0);
    device->SetFVF(kFvf);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    for (int i = 0; i < 12; ++i) {
      const float x = 30.0f + 60.0f * i;
      Box(x, 100, x + 50, 160, 0xC0000000);
      Text("over the box", RECT{static_cast<LONG>(x), 120, 800, 600}, 0xFFFFFFFF);
      const Vertex tri[3] = {At(x, 200, 0xFFFF8000), At(x + 40, 210, 0xFFFF8000),
                             At(x + 10, 240, 0xFFFF8000)};
      device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(Vertex));
      Strip({At(x, 190, 0xFF00FFFF), At(x + 45, 250, 0xFF00FFFF)});
      Box(x + 5, 230, x + 45, 260, 0x80FF00FF);
    }
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  });
}

}  // namespace
