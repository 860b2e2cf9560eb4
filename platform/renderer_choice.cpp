/*
 * Turns environment and driver strings into the texts behind the renderer choice: it parses the
 * override, recognises CPU-run OpenGL by name, words the report line, and builds and checks the
 * probe's cached answer. The functions keep no state and read no file or environment variable
 * themselves; callers pass strings in. ProbeCacheText and ProbeCacheAnswer both build the start of
 * the text with CachePrefix, so writing and reading agree, and a change to that prefix makes texts
 * kept earlier fail to match.
 */
#include "platform/renderer_choice.h"

#include <algorithm>
#include <cstring>

namespace {
bool Contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }
}  // namespace

RendererOverride ParseRendererOverride(const char* value) {
  // The comparisons are exact and case-sensitive, so "Software" gives Unknown, not Software.
  if (value == nullptr || *value == '\0' || std::strcmp(value, "auto") == 0)
    return RendererOverride::Auto;
  if (std::strcmp(value, "software") == 0) return RendererOverride::Software;
  if (std::strcmp(value, "accelerated") == 0) return RendererOverride::Accelerated;
  return RendererOverride::Unknown;
}

bool IsSoftwareRasteriser(const char* glRenderer) {
  // strstr needs a real string; a missing name counts as not software.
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
  // The opposite of the renderer in use, not of the one asked for, so the closing hint names a
  // value that would switch.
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
        // Appending a null pointer to a std::string is undefined, hence the empty text.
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

std::string X11SocketPath(const char* display) {
  if (display == nullptr) return {};
  std::string name = display;
  // Erases four characters, not five, to keep the colon: "unix:1" becomes ":1".
  if (name.rfind("unix:", 0) == 0) name.erase(0, 4);
  if (name.empty() || name[0] != ':') return {};
  std::size_t end = 1;
  while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
  // No digit followed the colon, as in ":" or ":.0".
  if (end == 1) return {};
  // What may follow the number is a screen (".0"), nothing else.
  if (end < name.size()) {
    if (name[end] != '.' || end + 1 == name.size()) return {};
    for (std::size_t i = end + 1; i < name.size(); ++i)
      if (name[i] < '0' || name[i] > '9') return {};
  }
  // For ":12.0" end is 3, so two characters are taken and the path ends in X12.
  return "/tmp/.X11-unix/X" + name.substr(1, end - 1);
}

std::string ProbeEnvironmentKey(const std::vector<std::string>& environment) {
  // SDL's own variables (the video driver, the render driver, the OpenGL library), Mesa's and
  // libglvnd's choices of driver and vendor, NVIDIA's offload, and the dynamic loader's paths,
  // which choose the libraries themselves.
  static const char* const kPrefixes[] = {"SDL_",
                                          "LIBGL_",
                                          "MESA_",
                                          "GALLIUM_",
                                          "__GLX_",
                                          "__EGL_",
                                          "__NV_",
                                          "DRI_PRIME=",
                                          "LD_LIBRARY_PATH=",
                                          "LD_PRELOAD=",
                                          "DISPLAY=",
                                          "WAYLAND_DISPLAY=",
                                          "XDG_RUNTIME_DIR="};
  std::vector<std::string> kept;
  for (const std::string& entry : environment)
    for (const char* prefix : kPrefixes)
      if (entry.rfind(prefix, 0) == 0) {
        // Prefixes ending in "=" match one exact variable, the others a whole family.
        kept.push_back(entry);
        break;
      }
  // Sorting makes the key independent of the order in which the environment lists its variables.
  std::sort(kept.begin(), kept.end());
  std::string key;
  for (const std::string& entry : kept) key += entry + "\n";
  return key;
}

namespace {
bool OneLine(const std::string& text) { return text.find('\n') == std::string::npos; }

// The text before the answer: a header naming the format, then the key on one line (its line
// breaks and backslashes escaped).
std::string CachePrefix(const std::string& key) {
  std::string prefix = "velmora OpenGL probe 1\n";
  for (char ch : key) {
    // Backslashes are doubled so that a backslash followed by an n in a value stays distinct from
    // an escaped line break.
    if (ch == '\\') {
      prefix += "\\\\";
    } else if (ch == '\n') {
      prefix += "\\n";
    } else {
      prefix += ch;
    }
  }
  return prefix + "\n";
}
}  // namespace

std::string ProbeCacheText(const std::string& key, const std::string& answer) {
  // Only the answer can be refused here, since CachePrefix escapes the key's line breaks.
  if (!OneLine(answer)) return {};
  return CachePrefix(key) + answer + "\n";
}

bool ProbeCacheAnswer(const std::string& text, const std::string& key, std::string& answer) {
  const std::string prefix = CachePrefix(key);
  // The extra one is the closing line break. Without it, a text equal to the prefix alone would
  // pass, and the length computed below would wrap around. A text cut short before its last line
  // break is a miss too.
  if (text.size() < prefix.size() + 1 || text.compare(0, prefix.size(), prefix) != 0 ||
      text.back() != '\n')
    return false;
  std::string kept = text.substr(prefix.size(), text.size() - prefix.size() - 1);
  if (!OneLine(kept)) return false;
  // Written only on success, so a miss leaves the caller's string untouched; an empty kept answer
  // still counts as a hit.
  answer = kept;
  return true;
}
