// The vertex the primitive tests draw with: pre-transformed, with a diffuse colour, the one layout
// the device draws.
#pragma once

#include "platform/d3dx9.h"

namespace velmora_test {

struct Vertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
};
constexpr DWORD kVertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

inline Vertex At(float x, float y, D3DCOLOR c) { return Vertex{x, y, 0.0f, 1.0f, c}; }

}  // namespace velmora_test
