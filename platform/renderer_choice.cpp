#include "platform/renderer_choice.h"

#include <cstring>

namespace {
bool Contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }
}  // namespace

RendererOverride ParseRendererOverride(const char* value) {
  if (value == nullptr || *value == '\0' || std::strcmp(value, "auto") == 0)
    return RendererOverride::Auto;
  if (std::strcmp(value, "software") == 0) return RendererOverride::Software;
  if (std::strcmp(value, "accelerated") == 0) return RendererOverride::Accelerated;
  return RendererOverride::Unknown;
}

bool IsSoftwareRasteriser(const char* glRenderer) {
  if (glRenderer == nullptr) return false;
  // Mesa's CPU drivers name themselves so; swrast's classic string is "Software Rasterizer".
  return Contains(glRenderer, "llvmpipe") || Contains(glRenderer, "softpipe") ||
         Contains(glRenderer, "swrast") || Contains(glRenderer, "Software Rasterizer");
}

std::string RendererChoiceLine(RendererOverride asked, const char* overrideText, bool software,
                               const char* sdlRenderer, const char* glRenderer) {
  std::string line = "Velmora: drawing with ";
  line += software ? "SDL's software renderer into the window" : "SDL's accelerated renderer";
  line += " (";
  line += sdlRenderer != nullptr ? sdlRenderer : "unknown";
  line += ")";
  const char* other = software ? "accelerated" : "software";
  switch (asked) {
    case RendererOverride::Software:
    case RendererOverride::Accelerated:
      line += ", as ";
      line += kRendererVariable;
      line += " asks";
      break;
    case RendererOverride::Unknown:
    case RendererOverride::Auto:
      if (glRenderer != nullptr) {
        line += ": OpenGL here is ";
        line += glRenderer;
        if (software) line += ", a software rasteriser";
      }
      if (asked == RendererOverride::Unknown) {
        line += "; ";
        line += kRendererVariable;
        line += "=";
        line += overrideText != nullptr ? overrideText : "";
        line += " is not software, accelerated or auto and was ignored";
      }
      break;
  }
  line += "; ";
  line += kRendererVariable;
  line += "=";
  line += other;
  line += " changes it";
  return line;
}
