// The D3DX font: the face fontconfig finds for the name, opened with SDL_ttf at the size that
// gives the asked line height, rasterised one glyph at a time into a cache of textures so that a
// frame does not rasterise its text anew. While text is recorded for tests, every draw is listed.
#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/d3dx9.h"
#include "platform/platform_state.h"

namespace {

// Finds the file of the face fontconfig chooses for the name ("Arial" gives Liberation Sans, which
// has Arial's metrics). Empty when fontconfig knows no font at all.
std::string FindFontFile(const char* face) {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return {};
  std::string path;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(face));
  if (pattern) {
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    if (match) {
      FcChar8* file = nullptr;
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
        path = reinterpret_cast<const char*>(file);
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  FcConfigDestroy(config);
  return path;
}

PlatformGlyph& Glyph(PlatformFontData& f, unsigned char ch) {
  PlatformGlyph& g = f.glyphs[ch];
  if (g.made) return g;
  g.made = true;
  int minx = 0;
  int maxx = 0;
  int miny = 0;
  int maxy = 0;
  int advance = 0;
  if (TTF_GlyphMetrics(f.font, ch, &minx, &maxx, &miny, &maxy, &advance) == 0) g.advance = advance;
  if (ch == ' ') return g;
  SDL_Surface* s = TTF_RenderGlyph_Blended(f.font, ch, SDL_Color{255, 255, 255, 255});
  if (s == nullptr) return g;
  g.texture = SDL_CreateTextureFromSurface(f.renderer, s);
  g.width = s->w;
  g.height = s->h;
  g.offsetX = minx < 0 ? minx : 0;
  if (g.texture) g.ink = InkOf(s);
  SDL_FreeSurface(s);
  if (g.texture) SDL_SetTextureBlendMode(g.texture, SDL_BLENDMODE_BLEND);
  return g;
}

}  // namespace

ID3DXFont* PlatformAccess::NewFont(PlatformFontData* data) { return new ID3DXFont(data); }

HRESULT D3DXCreateFontA(IDirect3DDevice9* device, INT height, UINT, UINT, UINT, BOOL, DWORD, DWORD,
                        DWORD, DWORD, const char* faceName, ID3DXFont** font) {
  if (font == nullptr) return D3DERR_INVALIDCALL;
  *font = nullptr;
  SDL_Renderer* renderer = Platform().renderer;
  if (device == nullptr || renderer == nullptr || faceName == nullptr) return D3DERR_INVALIDCALL;
  if (!TTF_WasInit() && TTF_Init() != 0) return E_FAIL;
  std::string file = FindFontFile(faceName);
  if (file.empty()) return E_FAIL;
  // A positive height asks for that cell height (ascent plus descent): take the largest point
  // size whose lines are no taller.
  int cell = height < 0 ? -height : height;
  TTF_Font* ttf = nullptr;
  for (int points = cell + 4; points > 2; --points) {
    TTF_Font* candidate = TTF_OpenFont(file.c_str(), points);
    if (candidate == nullptr) break;
    if (TTF_FontHeight(candidate) <= cell || points == 3) {
      ttf = candidate;
      break;
    }
    TTF_CloseFont(candidate);
  }
  if (ttf == nullptr) return E_FAIL;
  auto* data = new PlatformFontData();
  data->font = ttf;
  data->renderer = renderer;
  data->lineSkip = cell;
  *font = PlatformAccess::NewFont(data);
  return D3D_OK;
}

ID3DXFont::~ID3DXFont() {
  if (data_) {
    for (PlatformGlyph& g : data_->glyphs)
      if (g.texture) SDL_DestroyTexture(g.texture);
    if (data_->font) TTF_CloseFont(data_->font);
    delete data_;
  }
}

namespace {

// The end of the run of control characters (which draw nothing and do not move the pen) that
// starts at i, a line break excluded; eight bytes at a time, so that a line of a million of them
// costs little.
std::size_t SkipControls(const char* text, std::size_t i, std::size_t length) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text + i, 8);
    // A byte of 32 or more sets its high bit once 0x60 is added (or has it already); a line break
    // is a byte that is zero once XORed with 0x0A.
    const bool printable = (((w + 0x60 * kOnes) | w) & kHigh) != 0;
    const std::uint64_t n = w ^ (0x0A * kOnes);
    const bool lineBreak = ((n - kOnes) & ~n & kHigh) != 0;
    if (printable || lineBreak) break;
  }
  while (i < length && static_cast<unsigned char>(text[i]) < 32 && text[i] != '\n') ++i;
  return i;
}

}  // namespace

INT ID3DXFont::DrawTextA(ID3DXSprite*, const char* text, INT count, RECT* rect, DWORD,
                         D3DCOLOR colour) {
  if (text == nullptr || rect == nullptr || data_ == nullptr) return 0;
  std::size_t length = count < 0 ? std::strlen(text) : static_cast<std::size_t>(count);
  PlatformSeamState& seam = Platform().seam;
  if (seam.recordText)
    seam.texts.push_back(
        PlatformTextDraw{std::string(text, length), rect->left, rect->top, colour});
  SDL_Rect clip{rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top};
  if (clip.w <= 0 || clip.h <= 0) return 0;
  FinishFrameBase();
  FlushDirectImages();
  // White text on the software renderer is blended straight into the window's pixels: the same
  // pixels as SDL's copy of each glyph, without its per-glyph work. The renderer's clip is set
  // only once a glyph goes through the renderer.
  SDL_Surface* direct = colour == 0xFFFFFFFF ? GlyphTarget(data_->renderer) : nullptr;
  SDL_Rect directClip{0, 0, 0, 0};
  if (direct) {
    const SDL_Rect whole{0, 0, direct->w, direct->h};
    if (!SDL_IntersectRect(&clip, &whole, &directClip)) directClip = SDL_Rect{0, 0, 0, 0};
  }
  bool clipped = false;
  int x = rect->left;
  int y = rect->top;
  for (std::size_t i = 0; i < length; ++i) {
    // The clip edges come first: past the right edge the rest of the line is passed over in one
    // search for its end, and below the bottom edge nothing more is drawn. A line may hold a
    // million characters that show nothing.
    if (y >= rect->bottom) {
      y += data_->lineSkip * static_cast<int>(std::count(text + i, text + length, '\n'));
      break;
    }
    if (x >= rect->right) {
      const void* end = std::memchr(text + i, '\n', length - i);
      if (end == nullptr) break;
      i = static_cast<std::size_t>(static_cast<const char*>(end) - text);
    }
    auto ch = static_cast<unsigned char>(text[i]);
    if (ch == '\n') {
      x = rect->left;
      y += data_->lineSkip;
      continue;
    }
    if (ch < 32) {
      i = SkipControls(text, i, length) - 1;
      continue;
    }
    PlatformGlyph& g = Glyph(*data_, ch);
    if (direct && g.ink.usable) {
      BlendInk(direct, g.ink, x + g.offsetX, y, directClip);
    } else if (g.texture) {
      if (!clipped) SDL_RenderSetClipRect(data_->renderer, &clip);
      clipped = true;
      PlatformModulateTexture(g.texture, colour);
      SDL_Rect dst{x + g.offsetX, y, g.width, g.height};
      SDL_Rect shown;
      if (SDL_IntersectRect(&dst, &clip, &shown)) {
        NotePixelWork(PlatformPixelWork::Kind::Ink, shown.x, shown.y, shown.w, shown.h);
        NoteSdlDrawn(static_cast<float>(shown.x), static_cast<float>(shown.y),
                     static_cast<float>(shown.x + shown.w), static_cast<float>(shown.y + shown.h));
      }
      SDL_RenderCopy(data_->renderer, g.texture, nullptr, &dst);
      // Drawn now, so that the direct glyphs after it land on top, in order.
      if (direct) SDL_RenderFlush(data_->renderer);
    }
    x += g.advance;
  }
  if (clipped) SDL_RenderSetClipRect(data_->renderer, nullptr);
  return y + data_->lineSkip - rect->top;
}

void PlatformRecordText(bool on) { Platform().seam.recordText = on; }
std::vector<PlatformTextDraw>& PlatformRecordedText() { return Platform().seam.texts; }
