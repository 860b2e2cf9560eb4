/*
 * Turns each shape into a few vertices on the stack and hands them to the device at once, so
 * nothing is kept between calls. The shape functions build their corners with At and pass them to
 * Draw, which takes a count of primitives, not of vertices. They set no render state themselves:
 * blending and the vertex format come from BeginShapes, which must run first.
 */
#include "graphics/shapes.h"

#include <cmath>

#include "graphics/graphics.h"

namespace {

// The field order is the layout kShapeFvf declares, position with rhw and then colour; change both
// together.
struct ShapeVertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
};
constexpr DWORD kShapeFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// With rhw at 1 the coordinates are window pixels and no matrix is applied.
ShapeVertex At(float x, float y, D3DCOLOR colour) { return ShapeVertex{x, y, 0.0f, 1.0f, colour}; }

void Draw(D3DPRIMITIVETYPE type, UINT primitives, const ShapeVertex* vertices) {
  IDirect3DDevice9* device = Graphics::Instance()->GetDevice();
  if (device == nullptr) return;
  device->DrawPrimitiveUP(type, primitives, vertices, sizeof(ShapeVertex));
}

// A circle's outline as a closed strip of this many segments: round enough at the largest range
// drawn (512 px) without costing a frame much.
constexpr int kCircleSegments = 48;

// The last point, at a full turn, repeats the first, so a strip through all 49 closes the circle.
struct UnitCircle {
  float x[kCircleSegments + 1];
  float y[kCircleSegments + 1];
  UnitCircle() {
    for (int i = 0; i <= kCircleSegments; ++i) {
      const double a = 2.0 * M_PI * i / kCircleSegments;
      x[i] = static_cast<float>(std::cos(a));
      y[i] = static_cast<float>(std::sin(a));
    }
  }
};

}  // namespace

void BeginShapes() {
  IDirect3DDevice9* device = Graphics::Instance()->GetDevice();
  if (device == nullptr) return;
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetFVF(kShapeFvf);
}

void EndShapes() {
  IDirect3DDevice9* device = Graphics::Instance()->GetDevice();
  if (device == nullptr) return;
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

void DrawLine(float x0, float y0, float x1, float y1, D3DCOLOR colour) {
  const ShapeVertex v[2] = {At(x0, y0, colour), At(x1, y1, colour)};
  Draw(D3DPT_LINELIST, 1, v);
}

void DrawRectangle(float left, float top, float right, float bottom, D3DCOLOR colour) {
  const ShapeVertex v[5] = {At(left, top, colour), At(right, top, colour),
                            At(right, bottom, colour), At(left, bottom, colour),
                            At(left, top, colour)};
  Draw(D3DPT_LINESTRIP, 4, v);
}

void FillRectangle(float left, float top, float right, float bottom, D3DCOLOR colour) {
  // Zigzag order: the strip's two triangles share the diagonal from top right to bottom left.
  const ShapeVertex v[4] = {At(left, top, colour), At(right, top, colour), At(left, bottom, colour),
                            At(right, bottom, colour)};
  Draw(D3DPT_TRIANGLESTRIP, 2, v);
}

void FillTriangle(float x0, float y0, float x1, float y1, float x2, float y2, D3DCOLOR colour) {
  const ShapeVertex v[3] = {At(x0, y0, colour), At(x1, y1, colour), At(x2, y2, colour)};
  Draw(D3DPT_TRIANGLELIST, 1, v);
}

void DrawCircle(float cx, float cy, float radius, D3DCOLOR colour) {
  // Built on the first call, so later circles only scale and shift the stored points.
  static const UnitCircle unit;
  ShapeVertex v[kCircleSegments + 1];
  for (int i = 0; i <= kCircleSegments; ++i)
    v[i] = At(cx + radius * unit.x[i], cy + radius * unit.y[i], colour);
  Draw(D3DPT_LINESTRIP, kCircleSegments, v);
}

void DrawArrow(float x0, float y0, float x1, float y1, D3DCOLOR colour) {
  const float dx = x1 - x0;
  const float dy = y1 - y0;
  const float length = std::sqrt(dx * dx + dy * dy);
  // A zero length has no direction and would divide by zero below.
  if (length <= 0.0f) return;
  const float ux = dx / length;
  const float uy = dy / length;
  // The head is 10 px long and 10 px wide; the shaft stops where the head begins.
  const float head = length < 10.0f ? length : 10.0f;
  // From (0, 0) to (30, 40) the direction is (0.6, 0.8), the head's base centre (24, 32) and its
  // corners (20, 35) and (28, 29).
  const float bx = x1 - ux * head;
  const float by = y1 - uy * head;
  DrawLine(x0, y0, bx, by, colour);
  FillTriangle(x1, y1, bx - uy * 5.0f, by + ux * 5.0f, bx + uy * 5.0f, by - ux * 5.0f, colour);
}
