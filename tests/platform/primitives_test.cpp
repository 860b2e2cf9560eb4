// Primitives drawn from vertices in memory: lines and triangles of pre-transformed coloured
// vertices land where the vertices say, blend only with alpha blending on, and calls the layer
// cannot draw are refused rather than guessed at.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "graphics/graphics.h"
#include "tests/support/headless.h"
#include "tests/support/vertex.h"

namespace {

using velmora_test::At;
using velmora_test::Vertex;

// The same layout with room after it, as a caller with a wider vertex would pass.
struct WideVertex {
  Vertex v;
  float extra[3];
};

constexpr DWORD kFvf = velmora_test::kVertexFvf;
constexpr D3DCOLOR kClear = 0xFF000064;

class PrimitivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    velmora_test::StartHeadless();
    device = Graphics::Instance()->GetDevice();
    ASSERT_NE(device, nullptr);
    PlatformCaptureFrames(true);
    device->SetFVF(kFvf);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 0.0f, 0);
  }
  void TearDown() override {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    PlatformCaptureFrames(false);
  }
  PlatformFrame Present() {
    device->Present(nullptr, nullptr, nullptr, nullptr);
    return PlatformLastFrame();
  }
  static std::uint32_t Rgb(const PlatformFrame& f, int x, int y) { return f.At(x, y) & 0xFFFFFF; }

  IDirect3DDevice9* device = nullptr;
};

TEST_F(PrimitivesTest, LinesTakeTheColourOfTheirFirstVertex) {
  const Vertex list[4] = {At(10, 10, 0xFFFF0000), At(60, 10, 0xFF00FF00), At(10, 20, 0xFF0000FF),
                          At(60, 20, 0xFFFF0000)};
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_LINELIST, 2, list, sizeof(Vertex)), D3D_OK);
  // A strip of three segments: a square's three sides.
  const Vertex strip[4] = {At(100, 100, 0xFFFFFF00), At(150, 100, 0xFF00FFFF),
                           At(150, 150, 0xFFFF00FF), At(100, 150, 0xFFFFFFFF)};
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_LINESTRIP, 3, strip, sizeof(Vertex)), D3D_OK);
  const PlatformFrame f = Present();
  EXPECT_EQ(Rgb(f, 35, 10), 0xFF0000u);
  EXPECT_EQ(Rgb(f, 35, 20), 0x0000FFu);
  EXPECT_EQ(Rgb(f, 35, 15), 0x000064u);
  EXPECT_EQ(Rgb(f, 125, 100), 0xFFFF00u);
  EXPECT_EQ(Rgb(f, 150, 125), 0x00FFFFu);
  EXPECT_EQ(Rgb(f, 125, 150), 0xFF00FFu);
  // The strip is open: no fourth side back to the start.
  EXPECT_EQ(Rgb(f, 100, 125), 0x000064u);
}

TEST_F(PrimitivesTest, TrianglesFillAndBlendOnlyWithAlphaBlendingOn) {
  struct Case {
    const char* what;
    D3DPRIMITIVETYPE type;
    bool blend;
    D3DCOLOR colour;
    std::uint32_t expected;
  };
  // Half-transparent red over the dark blue clear colour gives half of each.
  const Case cases[] = {
      {"strip, opaque", D3DPT_TRIANGLESTRIP, false, 0xFFFF0000, 0xFF0000},
      {"list, opaque", D3DPT_TRIANGLELIST, false, 0xFF00FF00, 0x00FF00},
      {"strip, translucent, blending off", D3DPT_TRIANGLESTRIP, false, 0x80FF0000, 0xFF0000},
      {"strip, translucent, blending on", D3DPT_TRIANGLESTRIP, true, 0x80FF0000, 0x800032},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 0.0f, 0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, c.blend ? TRUE : FALSE);
    // The rectangle (200, 200) to (300, 260), as a strip of two triangles or a list of two.
    const Vertex strip[4] = {At(200, 200, c.colour), At(300, 200, c.colour), At(200, 260, c.colour),
                             At(300, 260, c.colour)};
    const Vertex list[6] = {strip[0], strip[1], strip[2], strip[1], strip[3], strip[2]};
    const Vertex* v = c.type == D3DPT_TRIANGLESTRIP ? strip : list;
    EXPECT_EQ(device->DrawPrimitiveUP(c.type, 2, v, sizeof(Vertex)), D3D_OK);
    const PlatformFrame f = Present();
    for (int x : {202, 250, 297})
      for (int y : {202, 230, 257}) {
        const std::uint32_t got = Rgb(f, x, y);
        // Blending rounds each channel its own way; allow one step.
        for (int shift : {16, 8, 0}) {
          const int g = static_cast<int>((got >> shift) & 0xFF);
          const int e = static_cast<int>((c.expected >> shift) & 0xFF);
          EXPECT_NEAR(g, e, 1) << x << "," << y << " shift " << shift;
        }
      }
    EXPECT_EQ(Rgb(f, 310, 230), 0x000064u);
    EXPECT_EQ(Rgb(f, 250, 270), 0x000064u);
  }
}

TEST_F(PrimitivesTest, AWiderStrideIsReadVertexByVertex) {
  WideVertex wide[3] = {{At(400, 400, 0xFF00FF00), {9, 9, 9}},
                        {At(480, 400, 0xFF00FF00), {9, 9, 9}},
                        {At(400, 480, 0xFF00FF00), {9, 9, 9}}};
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, wide, sizeof(WideVertex)), D3D_OK);
  const PlatformFrame f = Present();
  EXPECT_EQ(Rgb(f, 410, 410), 0x00FF00u);
  EXPECT_EQ(Rgb(f, 470, 470), 0x000064u);  // beyond the hypotenuse
}

TEST_F(PrimitivesTest, CallsThatCannotBeDrawnAreRefused) {
  const Vertex v[3] = {At(0, 0, 0xFFFFFFFF), At(10, 0, 0xFFFFFFFF), At(0, 10, 0xFFFFFFFF)};
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nullptr, sizeof(Vertex)),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(Vertex) - 4),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(1), 1, v, sizeof(Vertex)),
            D3DERR_INVALIDCALL);
  device->SetFVF(D3DFVF_XYZRHW);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(Vertex)), D3DERR_INVALIDCALL);
  device->SetFVF(kFvf);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 0, v, sizeof(Vertex)), D3D_OK);
  // Nothing of the refused calls reached the frame.
  const PlatformFrame f = Present();
  EXPECT_EQ(Rgb(f, 2, 2), 0x000064u);
}

}  // namespace

// Translucent boxes over a background of several colours, some partly outside the window and at
// fractional corners: every pixel the box covers is the blend by the renderer's integer rule, the
// pixels around it are untouched, what was drawn before it in the same frame is under it and what
// is drawn after it is on top.
TEST_F(PrimitivesTest, TranslucentBoxesBlendExactlyTheirPixelsInDrawingOrder) {
  struct Box {
    float left, top, right, bottom;
    D3DCOLOR colour;
  };
  const Box boxes[] = {
      {10.6f, 20.3f, 300.9f, 200.2f, 0xC0000000},    // the overlays' panel
      {-20.0f, -15.5f, 120.0f, 90.0f, 0x80FF4020},   // beyond the top-left corner
      {700.2f, 550.0f, 900.0f, 700.0f, 0x40FFFFFF},  // beyond the bottom-right corner
      {400.0f, 300.0f, 400.4f, 300.4f, 0x80FFFFFF},  // under a pixel: still one pixel
  };
  auto fill = [&](float left, float top, float right, float bottom, D3DCOLOR c) {
    const Vertex v[4] = {At(left, top, c), At(right, top, c), At(left, bottom, c),
                         At(right, bottom, c)};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), D3D_OK);
  };
  auto background = [&]() {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 0.0f, 0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    const D3DCOLOR stripes[] = {0xFFFF8000, 0xFF20C0FF, 0xFFFFFFFF, 0xFF000000, 0xFF7F017F};
    for (int i = 0; i < 5; ++i) fill(i * 160.0f, 0.0f, i * 160.0f + 100.0f, 600.0f, stripes[i]);
  };
  background();
  const PlatformFrame under = Present();

  background();
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  for (const Box& b : boxes) fill(b.left, b.top, b.right, b.bottom, b.colour);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  fill(50.0f, 50.0f, 60.0f, 60.0f, 0xFF00FF00);
  const PlatformFrame f = Present();

  auto blend = [](std::uint32_t pixel, D3DCOLOR c) {
    const std::uint32_t a = c >> 24;
    std::uint32_t out = 0;
    for (int shift : {16, 8, 0})
      out |= (((pixel >> shift) & 0xFF) * (255 - a) / 255 + ((c >> shift) & 0xFF) * a / 255)
             << shift;
    return out;
  };
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      std::uint32_t expected = Rgb(under, x, y);
      for (const Box& b : boxes) {
        // The renderer's box: corner and size cut to whole pixels, at least one pixel.
        const int left = static_cast<int>(b.left), top = static_cast<int>(b.top);
        const int w = std::max(static_cast<int>(b.right - b.left), 1);
        const int h = std::max(static_cast<int>(b.bottom - b.top), 1);
        if (x >= left && x < left + w && y >= top && y < top + h)
          expected = blend(expected, b.colour);
      }
      if (x >= 50 && x < 60 && y >= 50 && y < 60) expected = 0x00FF00;
      ASSERT_EQ(Rgb(f, x, y), expected) << x << "," << y;
    }
}
