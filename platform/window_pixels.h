// Drawing straight into the window's pixels when the software renderer draws into them, for the
// calls the overlays make by the hundred each frame: boxes, translucent or not, opaque lines and
// white glyphs. SDL's own code for the same calls goes pixel by pixel through general routines;
// these loops give the same pixels, byte for byte, by the same integer rules, in a fraction of the
// time. Each returns false when it cannot be done here (another renderer, a render target, a
// scale, a pixel layout other than 32-bit xRGB), and the caller then draws through SDL as before.
// Internal to platform/.
#pragma once

#include <SDL2/SDL.h>

#include <vector>

// The window's own pixels when the renderer draws straight into them: the software renderer, no
// target texture, no scaling, the viewport at the origin, 32-bit pixels with red, green and blue
// in the low three bytes, and the direct loops not switched off for a test. Null otherwise.
SDL_Surface* SoftwareWindowPixels(SDL_Renderer* renderer);

// Blends one colour (0xAARRGGBB) over a box, cut to whole pixels as the renderer cuts it, by the
// rule of SDL's blended fill. Queued drawing is flushed first, so the order of drawing holds.
bool BlendBoxIntoWindow(SDL_Renderer* renderer, const SDL_FRect& box, Uint32 colour);

// Fills a box, cut to whole pixels as the renderer cuts it, with one colour, as the renderer's
// fill does without blending (the pixel value SDL maps the colour to). SDL's own fill writes past
// the caches, which leaves the pixels drawn next over it to be fetched from memory again.
bool FillBoxIntoWindow(SDL_Renderer* renderer, const SDL_FRect& box, SDL_Color colour);

// An opaque polyline through `count` points in one colour, covering exactly the pixels the
// software renderer's own line drawing covers for SDL_RenderDrawLinesF (points cut to whole
// pixels, each segment clipped to the window, straight runs, 45-degree runs and Bresenham's walk
// as SDL draws them). Only for a renderer made with its own line drawing, as the device asks
// for it, and with no clip rectangle.
bool DrawLinesIntoWindow(SDL_Renderer* renderer, const SDL_FPoint* points, int count,
                         SDL_Color colour);

// Whether glyphs can be blended here for this renderer now: the window's pixels are at hand and
// SDL's per-pixel-alpha blit for this pixel layout was found, once, to follow the rule the glyph
// loop uses. Flushes queued drawing when it answers with pixels.
SDL_Surface* GlyphWindowPixels(SDL_Renderer* renderer);

// The part of a glyph image that shows: the box of its pixels with an alpha above 0, at (x, y)
// in the image, its rows padded with transparent pixels to a multiple of four, each pixel held
// as what the blend needs of it (the glyph's share of each byte, and the weight of the window's).
// Pixels of alpha 0 leave the window as it is, so blending only this box gives the whole image's
// result.
struct GlyphInk {
  bool usable = false;  // made from a 32-bit ARGB image
  int x = 0, y = 0, w = 0, h = 0;
  int stride = 0;
  std::vector<Uint32> add;   // stride * h
  std::vector<Uint16> keep;  // four per pixel
};
GlyphInk InkOf(const SDL_Surface* glyph);

// Blends a glyph's ink (its image at (x, y), unmodulated) into the pixels, inside `clip`
// (already within the surface), as SDL_BlitSurface of the image with SDL_BLENDMODE_BLEND does.
void BlendGlyphIntoWindow(SDL_Surface* pixels, const GlyphInk& ink, int x, int y,
                          const SDL_Rect& clip);
