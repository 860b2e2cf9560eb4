// Direct drawing: the part of SDL's software renderer that the game's frames use, redone for the
// one case the game runs in, straight into the pixels the renderer draws into. Called by the
// device (clear, boxes, lines), the font (white glyphs) and the sprite (images, turned or not);
// each call answers false when it cannot draw here, and the caller draws through SDL.
//
// What it reproduces of SDL, pixel for pixel: the renderer's clear; its cut of a box to whole
// pixels and its blended and plain fill; its line drawing (Cohen-Sutherland clipping, straight,
// 45-degree and Bresenham runs); SDL_BlitSurface of a 32-bit image with per-pixel alpha, by the
// rule SDL's own blitter is found, once per pixel layout, to follow; and SDL_RenderCopyExF's turn
// of an image (SDL_rotate's bounding box and nearest-pixel walk in 16.16 fixed point) blended by
// that rule, without the turned copy SDL makes per draw. Only for the software renderer with no
// target texture, scale or viewport offset, drawing into 32-bit pixels with red, green and blue in
// the low three bytes (xRGB8888 or ARGB8888), and only for untinted images; other layouts, tinted
// images and turns by a whole number of quarter turns go through SDL. Why it exists: SDL blends
// one pixel at a time through general routines and builds a turned copy of an image per draw;
// these loops do the same arithmetic four or eight pixels a step. Images of only opaque and clear
// pixels (the tanks, shells and packs) are queued and drawn when anything else draws, from the
// top down when many overlap, and a turned one is turned once per angle and kept while it is
// drawn (see direct_draw.cpp). The frame's clear waits for the heat map's tiles, which write
// their rows in its place, and where the window's pixels still hold what the frame before put
// there (32-pixel cells named by what the clear and tiles put in them, every other draw marking
// the cells it touches) those cells are not written again. Measured side by side against the
// build that drew tiles and sprites through SDL (bench/README.md): the busy frame 0.50 ms against
// 3.0 ms (bench/frame_bench), 1.2 times a bare loop doing the same pixel work
// (bench/frame_limit); a busy real window under Xvfb 5.5 % of a core against 14.2 % (a quiet
// machine); the 5,000-tank session drawn 3.3 times as fast. Internal to platform/.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <vector>

#include "platform/test_seam.h"

// The pixels the renderer draws into when the direct loops may draw there themselves (see the
// conditions above), with queued drawing not yet flushed; null otherwise. Asked once per presented
// frame.
SDL_Surface* DirectDrawTarget(SDL_Renderer* renderer);

// Draws the queued images of only opaque and clear pixels. Called before anything else draws into
// or reads the pixels, before a texture is freed, and by the direct calls here themselves.
void FlushDirectImages();

// Lists pixel work while the limit benchmark records it.
void NotePixelWork(PlatformPixelWork::Kind kind, int x, int y, int w, int h);

// Fills every pixel with the colour, as the renderer's clear does. The fill waits for the next
// draw, so that the translucent images drawn first (the heat map) write their rows in its place,
// and it leaves alone the pixels that still hold what the frame before put there.
bool ClearDirect(SDL_Renderer* renderer, SDL_Color colour);

// Finishes the frame's clear where it still waits (see ClearDirect): called by every draw other
// than CopyImageDirect's, before it draws, direct or not, and before the frame is presented or
// the pixels change hands.
void FinishFrameBase();

// Marks the pixels a draw may change, so that the next frame writes them again: called by the
// direct loops with the pixels they draw into, and for SDL's own draws with the box they fall in
// (in floating point, with a margin added here). A draw with no box to give calls
// NoteDrawnUnknown, and the next frame is written whole.
void NoteDrawnOver(const SDL_Surface* s, int x, int y, int w, int h);
void NoteSdlDrawn(float left, float top, float right, float bottom);
void NoteDrawnUnknown();

// Called once the frame in these pixels is presented: what it holds is kept in mind for the next.
// ForgetKeptFrame drops it, for pixels that may have changed hands (a new size).
void KeepPresentedFrame(const SDL_Surface* s);
void ForgetKeptFrame();

// Blends one colour (0xAARRGGBB) over a box, cut to whole pixels as the renderer cuts it, by the
// rule of SDL's blended fill. Queued drawing is flushed first, so the order of drawing holds.
bool BlendBoxDirect(SDL_Renderer* renderer, const SDL_FRect& box, Uint32 colour);

// Fills a box, cut to whole pixels as the renderer cuts it, with one colour, as the renderer's
// fill does without blending (the pixel value SDL maps the colour to). SDL's own fill writes past
// the caches, which leaves the pixels drawn next over it to be fetched from memory again.
bool FillBoxDirect(SDL_Renderer* renderer, const SDL_FRect& box, SDL_Color colour);

// An opaque polyline through `count` points in one colour, covering exactly the pixels the
// software renderer's own line drawing covers for SDL_RenderDrawLinesF. Only for a renderer made
// with its own line drawing, as the device asks for it, and with no clip rectangle.
bool DrawLinesDirect(SDL_Renderer* renderer, const SDL_FPoint* points, int count, SDL_Color colour);

// The part of a 32-bit ARGB image that shows: the box of its pixels with an alpha above 0, at
// (x, y) in the image, its rows padded with transparent pixels to a multiple of eight, each pixel
// held as what the blend needs of it (the image's share of each byte, and the weight of the
// pixel beneath). Pixels of alpha 0 leave the window as it is, so blending only this box gives the
// whole image's result.
struct PixelInk {
  bool usable = false;  // made from a 32-bit ARGB image
  // Names these pixels among every ink made, for the cache of turned images: an ink freed and
  // another made at its address are never taken for one another.
  std::uint64_t serial = 0;
  int imageW = 0, imageH = 0;
  int x = 0, y = 0, w = 0, h = 0;
  int stride = 0;
  std::vector<Uint32> add;   // stride * h
  std::vector<Uint16> keep;  // four per pixel
  // Every pixel of alpha 0 or 255 (a tank), so the blend only chooses between the image's pixel
  // and the target's: `taken` is all ones where the image's replaces it.
  bool opaqueOrClear = false;
  std::vector<Uint32> taken;  // stride * h
};
PixelInk InkOf(const SDL_Surface* image);

// The pixels white glyphs are blended into, when they can be: the target is at hand and SDL's
// per-pixel-alpha blit for its layout follows the rule of the loops. Flushes queued drawing when
// it answers with pixels.
SDL_Surface* GlyphTarget(SDL_Renderer* renderer);

// Blends a glyph's ink (its image at (x, y), unmodulated) into the pixels, inside `clip`
// (already within the surface), as SDL_BlitSurface of the image with SDL_BLENDMODE_BLEND does.
void BlendInk(SDL_Surface* pixels, const PixelInk& ink, int x, int y, const SDL_Rect& clip);

// An unmodulated image drawn as SDL_RenderCopyF(renderer, texture, nullptr, &dst) draws it, its
// size that of the image. Images of only opaque and clear pixels, turned or not, are queued and
// drawn by FlushDirectImages. A translucent image drawn where the frame still holds its clear is
// copied from the image blended once over the clear's value, which gives the same pixels.
bool CopyImageDirect(SDL_Renderer* renderer, const PixelInk& ink, const SDL_FRect& dst);

// An unmodulated image drawn as SDL_RenderCopyExF(renderer, texture, nullptr, &dst, degrees,
// &pivot, SDL_FLIP_NONE) draws it with nearest-pixel scaling (the renderer's default).
bool CopyTurnedImageDirect(SDL_Renderer* renderer, const PixelInk& ink, const SDL_FRect& dst,
                           double degrees, SDL_FPoint pivot);
