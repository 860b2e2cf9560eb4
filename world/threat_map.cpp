#include "world/threat_map.h"

#include <cmath>

#include "world/image_files.h"
#include "world/world.h"

// Defined in this order so that the palette, built second, is destroyed first at exit.
ThreatCell ThreatMap[kMapCells];
Sprite ThreatPalette[kPaletteSize];

static_assert(kFirstPaletteImage + kPaletteSize == kImageFileCount, "the palette ends the images");

void InitThreatMap() {
  for (int i = 0; i < kPaletteSize; ++i)
    ThreatPalette[i].Load(kImageFileNames[kFirstPaletteImage + i], true);
  for (int row = 0; row < kMapRows; ++row)
    for (int col = 0; col < kMapColumns; ++col) {
      ThreatCell& cell = ThreatMap[col * kMapRows + row];
      cell.threat = 0.0f;
      cell.sprite.CopyTexture(ThreatPalette[Red]);
      cell.sprite.SetPosition(static_cast<float>(col * cell.sprite.GetWidth()),
                              static_cast<float>(row * cell.sprite.GetHeight()), 1.0f);
    }
}

void UpdateThreatMap() {
  for (ThreatCell& cell : ThreatMap) cell.threat = 0.0f;
  for (Entity* e : world.entities) {
    const int c = TruncToInt(e->GetX()) / kTileSize;
    const int r = TruncToInt(e->GetY()) / kTileSize;
    const float s = e->GetSize();
    float rowLo = static_cast<float>(r) - s;
    if (rowLo < 0) rowLo = 0;
    float rowHi = static_cast<float>(r) + s;
    if (rowHi > kMapRows) rowHi = kMapRows;
    float colLo = static_cast<float>(c) - s;
    if (colLo < 0) colLo = 0;
    float colHi = static_cast<float>(c) + s;
    if (colHi > kMapColumns) colHi = kMapColumns;
    for (int i = TruncToInt(rowLo); static_cast<float>(i) < rowHi; ++i)
      for (int j = TruncToInt(colLo); static_cast<float>(j) < colHi; ++j) {
        // Whole cell indices; 64-bit so that no far-off entity can overflow the square.
        long long dx = static_cast<long long>(j) - c;
        long long dy = static_cast<long long>(i) - r;
        float d = std::sqrt(static_cast<float>(dx * dx + dy * dy));
        float k = 1.0f - d / s;
        if (k < 0.0f) k = 0.0f;
        if (k > 1.0f) k = 1.0f;
        ThreatMap[j * kMapRows + i].threat += k;
      }
  }
  for (int row = 0; row < kMapRows; ++row)
    for (int col = 0; col < kMapColumns; ++col) {
      ThreatCell& cell = ThreatMap[col * kMapRows + row];
      const float t = cell.threat;
      if (!(t > 0.0f)) continue;
      ThreatColour colour = t > 0.8f ? Red : t > 0.6f ? Orange : t > 0.4f ? Yellow : t > 0.2f ? Green : Blue;
      cell.sprite.CopyTexture(ThreatPalette[colour]);
    }
}
