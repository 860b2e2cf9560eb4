// The threat map: a 25 x 19 grid of 32-pixel cells over the field, recomputed every frame from the
// listed tanks and coloured as a heat map. The frame loop updates it before the world step; the
// renderer draws it first; the AI reads it to judge danger.
#pragma once

#include "graphics/sprite.h"

constexpr int kTileSize = 32;
constexpr int kMapColumns = 25;
constexpr int kMapRows = 19;
constexpr int kMapCells = kMapColumns * kMapRows;

struct ThreatCell {
  float threat = 0.0f;
  Sprite sprite;  // borrows a palette texture, never owns one
};

enum ThreatColour { Red = 0, Orange = 1, Yellow = 2, Green = 3, Blue = 4, Indigo = 5 };
constexpr int kPaletteSize = 6;

// Column by column: cell (col, row) is ThreatMap[col * kMapRows + row].
extern ThreatCell ThreatMap[kMapCells];
extern Sprite ThreatPalette[kPaletteSize];

// The threat of cell (col, row); callers keep 0 <= col < 25 and 0 <= row < 19.
inline float ThreatAt(int col, int row) { return ThreatMap[col * kMapRows + row].threat; }

// True when (col, row) is a cell of the grid.
inline bool OnGrid(long long col, long long row) {
  return col >= 0 && col < kMapColumns && row >= 0 && row < kMapRows;
}

void InitThreatMap();
// Sums precomputed per-size contributions into the grid and writes and recolours only the cells
// threatened now or last frame; a frame whose tanks sit in the same cells as the last frame's
// changes nothing and returns early. Both rest on this function and InitThreatMap being the
// grid's only writers: a value written into it by hand (as the AI tests do) stays until its cell
// is next threatened or InitThreatMap runs.
void UpdateThreatMap();
