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
// Sums again only the cells within reach of the tanks that entered, left or changed cell since
// the last update (each from every tank that reaches it, in list order, so that every value is
// the one a walk over the whole list gives, bit for bit), and recolours only the cells whose band
// changed. A frame whose tanks sit in the same cells as the last one's changes nothing. Both rest
// on this function and InitThreatMap being the grid's only writers: a value written into it by
// hand (as the AI tests do) stays until its cell's threat next changes or InitThreatMap runs.
void UpdateThreatMap();
