// velmora-assets: draws the game's ten images pixel by pixel and writes them as PNG.
//
//   velmora-assets <output-folder>            the ten images the game loads
//   velmora-assets --icons <output-folder>    the desktop icon, velmora-64.png and velmora-256.png
//
// Everything is drawn from fixed shapes and colours (no randomness), so every run writes the same
// bytes. Entity images (tanks, bullet, health pack) are fully opaque on a magenta 0xFF00FF
// background, which the game turns into its transparent colour key; magenta is therefore reserved
// for the background and never used inside a sprite. The heat-map tiles are translucent so the
// dark field below shows through.

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "world/image_files.h"

namespace {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

constexpr Rgba kMagenta{255, 0, 255, 255};

// Moves a colour a fraction t (0..1) of the way towards another, keeping its alpha.
Rgba Mix(Rgba from, Rgba to, double t) {
  auto lerp = [t](std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>(a + (b - a) * t + 0.5);
  };
  return {lerp(from.r, to.r), lerp(from.g, to.g), lerp(from.b, to.b), from.a};
}

Rgba Lighter(Rgba c, double t) { return Mix(c, {255, 255, 255, 255}, t); }
Rgba Darker(Rgba c, double t) { return Mix(c, {0, 0, 0, 255}, t); }

// A small RGBA canvas. Coordinates outside it are ignored, so shapes may overhang the edges.
class Canvas {
 public:
  Canvas(int w, int h, Rgba fill) : w_(w), h_(h), px_(static_cast<std::size_t>(w * h), fill) {}

  int Width() const { return w_; }
  int Height() const { return h_; }
  Rgba At(int x, int y) const { return px_[static_cast<std::size_t>(y * w_ + x)]; }

  // Painting magenta is a bug: only the background may carry the colour key.
  void Set(int x, int y, Rgba c) {
    if (c.r == 255 && c.g == 0 && c.b == 255) {
      std::fprintf(stderr, "attempt to paint the magenta key colour at (%d,%d)\n", x, y);
      std::abort();
    }
    if (x >= 0 && y >= 0 && x < w_ && y < h_) px_[static_cast<std::size_t>(y * w_ + x)] = c;
  }

  // Fills the rectangle with corners (x0, y0) and (x1, y1), both inclusive.
  void Rect(int x0, int y0, int x1, int y1, Rgba c) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) Set(x, y, c);
  }

  // Outlines the same rectangle one pixel wide.
  void Frame(int x0, int y0, int x1, int y1, Rgba c) {
    Rect(x0, y0, x1, y0, c);
    Rect(x0, y1, x1, y1, c);
    Rect(x0, y0, x0, y1, c);
    Rect(x1, y0, x1, y1, c);
  }

  // Fills every pixel whose centre lies within radius r of (cx, cy). Hard edges on purpose:
  // a blended edge would mix the sprite with the magenta key and leave a pink fringe in game.
  void Disc(double cx, double cy, double r, Rgba c) {
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) {
        const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
        if (dx * dx + dy * dy <= r * r) Set(x, y, c);
      }
  }

 private:
  int w_, h_;
  std::vector<Rgba> px_;
};

struct TankColours {
  Rgba hull;
  Rgba turret;
  Rgba barrel;
  Rgba track;
};

// A tank seen from above, facing +y: the barrel points to the bottom edge, the engine deck sits
// at the top. The game relies on that top/bottom difference to tell its rotation apart.
Canvas DrawTank(const TankColours& c) {
  Canvas img(32, 32, kMagenta);

  // Tracks down both sides: a dark band with lighter tread plates every three rows inside a
  // darker rim.
  const Rgba tread = Lighter(c.track, 0.25);
  const Rgba trackEdge = Darker(c.track, 0.45);
  for (int side = 0; side < 2; ++side) {
    const int x0 = side == 0 ? 2 : 23;
    const int x1 = x0 + 6;
    img.Rect(x0, 2, x1, 28, c.track);
    for (int y = 3; y <= 27; y += 3) img.Rect(x0 + 1, y, x1 - 1, y, tread);
    img.Frame(x0, 2, x1, 28, trackEdge);
    // Road wheels show as a row of darker dots along the middle of the track.
    for (int y = 5; y <= 26; y += 5) img.Set(x0 + 3, y, trackEdge);
  }

  // Hull between the tracks, lit from the top left.
  const Rgba hullLight = Lighter(c.hull, 0.30);
  const Rgba hullShadow = Darker(c.hull, 0.40);
  img.Rect(9, 4, 22, 26, c.hull);
  img.Rect(9, 4, 22, 4, hullLight);
  img.Rect(9, 4, 9, 26, hullLight);
  img.Rect(9, 26, 22, 26, hullShadow);
  img.Rect(22, 5, 22, 26, hullShadow);
  // Sloped front plate at the bottom.
  img.Rect(10, 24, 21, 25, Darker(c.hull, 0.18));

  // Engine deck at the rear (top): a grille of dark slats and two exhausts.
  const Rgba grille = Darker(c.hull, 0.55);
  for (int y = 5; y <= 8; y += 2) img.Rect(11, y, 20, y, grille);
  img.Rect(11, 2, 12, 3, Darker(c.track, 0.2));
  img.Rect(19, 2, 20, 3, Darker(c.track, 0.2));

  // Barrel from the turret to the bottom edge, with a wider muzzle brake at the end.
  const Rgba barrelLight = Lighter(c.barrel, 0.30);
  const Rgba barrelDark = Darker(c.barrel, 0.45);
  img.Rect(15, 18, 16, 31, c.barrel);
  img.Rect(15, 18, 15, 31, barrelLight);
  img.Rect(14, 28, 17, 31, c.barrel);
  img.Rect(14, 28, 14, 31, barrelLight);
  img.Rect(17, 28, 17, 31, barrelDark);
  img.Rect(14, 28, 17, 28, barrelDark);

  // Round turret with a dark ring, a highlight towards the light and a hatch on top.
  img.Disc(16.0, 15.0, 6.4, Darker(c.turret, 0.50));
  img.Disc(16.0, 15.0, 5.4, c.turret);
  img.Disc(14.6, 13.6, 2.6, Lighter(c.turret, 0.22));
  img.Disc(17.5, 12.5, 1.6, Darker(c.turret, 0.35));  // hatch
  img.Set(17, 12, Darker(c.turret, 0.15));
  // Gun mantlet where the barrel leaves the turret.
  img.Rect(14, 20, 17, 21, Darker(c.turret, 0.30));
  img.Rect(15, 20, 16, 20, Darker(c.turret, 0.15));

  return img;
}

// A small round shell: dark rim, orange body, yellow core and a white glint.
Canvas DrawBullet() {
  Canvas img(8, 8, kMagenta);
  img.Disc(4.0, 4.0, 3.9, {110, 55, 10, 255});
  img.Disc(4.0, 4.0, 2.9, {255, 140, 0, 255});
  img.Disc(3.6, 3.6, 1.8, {255, 225, 60, 255});
  img.Set(3, 3, {255, 250, 210, 255});
  return img;
}

// A health pack: a white box with a grey outline and shaded lower edge, carrying a red cross.
Canvas DrawHealth() {
  Canvas img(24, 24, kMagenta);
  const Rgba outline{90, 90, 95, 255};
  const Rgba box{245, 245, 245, 255};
  const Rgba boxShadow{200, 200, 205, 255};
  img.Rect(2, 1, 21, 22, outline);
  img.Rect(1, 2, 22, 21, outline);
  img.Rect(2, 2, 21, 21, box);
  img.Rect(2, 20, 21, 21, boxShadow);
  img.Rect(20, 2, 21, 21, boxShadow);

  const Rgba red{215, 25, 35, 255};
  const Rgba redDark{140, 10, 20, 255};
  // Dark outline first, then the cross itself one pixel inside it.
  img.Rect(8, 4, 15, 19, redDark);
  img.Rect(4, 8, 19, 15, redDark);
  img.Rect(9, 5, 14, 18, red);
  img.Rect(5, 9, 18, 14, red);
  img.Rect(9, 5, 10, 9, Lighter(red, 0.30));
  img.Rect(5, 9, 10, 10, Lighter(red, 0.30));
  return img;
}

// A heat-map tile: one translucent colour with a slightly lighter one-pixel border, so that
// neighbouring tiles read as a grid.
Canvas DrawTile(Rgba colour) {
  constexpr std::uint8_t kAlpha = 160;
  colour.a = kAlpha;
  Canvas img(32, 32, colour);
  img.Frame(0, 0, 31, 31, Lighter(colour, 0.35));
  return img;
}

// The desktop icon: the player's tank, scaled up with hard pixel edges, on four heat-map tiles
// (red, yellow, green, blue: threat falling away from the top left) with a dark rim. The tank's
// magenta background becomes transparent, so the tiles show around it.
Canvas DrawIcon(int size, const Canvas& tank) {
  Canvas img(size, size, {0, 0, 0, 0});
  const int half = size / 2;
  const Rgba quarters[4] = {
      {230, 30, 30, 255}, {255, 230, 0, 255}, {40, 200, 60, 255}, {40, 120, 255, 255}};
  for (int q = 0; q < 4; ++q) {
    const int x0 = (q % 2) * half, y0 = (q / 2) * half;
    img.Rect(x0, y0, x0 + half - 1, y0 + half - 1, Darker(quarters[q], 0.25));
    img.Frame(x0, y0, x0 + half - 1, y0 + half - 1, Lighter(quarters[q], 0.35));
  }
  const int rim = size / 32 > 0 ? size / 32 : 1;
  for (int i = 0; i < rim; ++i) img.Frame(i, i, size - 1 - i, size - 1 - i, {20, 20, 40, 255});
  // The tank covers the middle three quarters, whole pixels of the sprite per icon pixel block.
  const int scale = size * 3 / 4 / tank.Width();
  const int origin = (size - scale * tank.Width()) / 2;
  for (int y = 0; y < tank.Height(); ++y)
    for (int x = 0; x < tank.Width(); ++x) {
      const Rgba p = tank.At(x, y);
      if (p == kMagenta) continue;
      img.Rect(origin + x * scale, origin + y * scale, origin + (x + 1) * scale - 1,
               origin + (y + 1) * scale - 1, p);
    }
  return img;
}

// Checks the rules the game depends on before anything is written: sprites are opaque and use
// magenta only as background (so the key removes exactly the background), tiles carry no magenta.
bool CheckImage(const std::string& name, const Canvas& img, bool sprite) {
  bool anyBackground = false;
  for (int y = 0; y < img.Height(); ++y)
    for (int x = 0; x < img.Width(); ++x) {
      const Rgba p = img.At(x, y);
      const bool magenta = p.r == 255 && p.g == 0 && p.b == 255;
      if (sprite && p.a != 255) {
        std::fprintf(stderr, "%s: pixel (%d,%d) is not opaque\n", name.c_str(), x, y);
        return false;
      }
      if (!sprite && magenta) {
        std::fprintf(stderr, "%s: pixel (%d,%d) is magenta\n", name.c_str(), x, y);
        return false;
      }
      anyBackground = anyBackground || magenta;
    }
  if (sprite && !anyBackground) {
    std::fprintf(stderr, "%s: no magenta background\n", name.c_str());
    return false;
  }
  return true;
}

bool SavePng(const Canvas& img, const std::string& path) {
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormat(0, img.Width(), img.Height(), 32, SDL_PIXELFORMAT_RGBA32);
  if (surface == nullptr) {
    std::fprintf(stderr, "cannot create surface: %s\n", SDL_GetError());
    return false;
  }
  SDL_LockSurface(surface);
  for (int y = 0; y < img.Height(); ++y) {
    auto* row = static_cast<std::uint8_t*>(surface->pixels) + y * surface->pitch;
    for (int x = 0; x < img.Width(); ++x) {
      const Rgba p = img.At(x, y);
      row[4 * x + 0] = p.r;
      row[4 * x + 1] = p.g;
      row[4 * x + 2] = p.b;
      row[4 * x + 3] = p.a;
    }
  }
  SDL_UnlockSurface(surface);
  const bool ok = IMG_SavePNG(surface, path.c_str()) == 0;
  if (!ok) std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), IMG_GetError());
  SDL_FreeSurface(surface);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const bool icons = argc == 3 && std::string(argv[1]) == "--icons";
  if (argc != 2 && !icons) {
    std::fprintf(stderr, "usage: %s [--icons] <output-folder>\n",
                 argc > 0 ? argv[0] : "velmora-assets");
    return 2;
  }
  std::string dir = argv[icons ? 2 : 1];
  if (!dir.empty() && dir.back() != '/') dir += '/';
  const TankColours good{
      {120, 170, 40, 255}, {215, 215, 150, 255}, {85, 95, 55, 255}, {45, 50, 40, 255}};
  if (icons) {
    const Canvas tank = DrawTank(good);
    for (int size : {64, 256})
      if (!SavePng(DrawIcon(size, tank), dir + "velmora-" + std::to_string(size) + ".png"))
        return 1;
    return 0;
  }

  struct Image {
    std::string name;
    Canvas canvas;
    bool sprite;
  };
  const std::vector<Image> images = {
      // The player's tank: bright olive hull, pale sand turret.
      {ImageFileName(ImageFile::GoodTank), DrawTank(good), true},
      // Enemy tanks: dark maroon hull and turret, near-black barrel.
      {ImageFileName(ImageFile::EnemyTank),
       DrawTank({{120, 25, 30, 255}, {90, 20, 25, 255}, {95, 80, 80, 255}, {40, 35, 35, 255}}),
       true},
      {ImageFileName(ImageFile::Bullet), DrawBullet(), true},
      {ImageFileName(ImageFile::Health), DrawHealth(), true},
      {ImageFileName(ImageFile::Red), DrawTile({230, 30, 30, 255}), false},
      {ImageFileName(ImageFile::Orange), DrawTile({255, 140, 0, 255}), false},
      {ImageFileName(ImageFile::Yellow), DrawTile({255, 230, 0, 255}), false},
      {ImageFileName(ImageFile::Green), DrawTile({40, 200, 60, 255}), false},
      {ImageFileName(ImageFile::Blue), DrawTile({40, 120, 255, 255}), false},
      {ImageFileName(ImageFile::Indigo), DrawTile({90, 40, 170, 255}), false},
  };

  for (const Image& img : images)
    if (!CheckImage(img.name, img.canvas, img.sprite)) return 1;
  for (const Image& img : images)
    if (!SavePng(img.canvas, dir + img.name)) return 1;
  return 0;
}
