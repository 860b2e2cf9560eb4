// Which SDL renderer the device draws with in a real window. Where the OpenGL that SDL would use
// is a software rasteriser (no GPU: llvmpipe, softpipe, swrast), drawing through it costs several
// times the CPU and memory of SDL's software renderer blitting straight into the window's
// framebuffer, so the device takes the latter there. Called by CreateDevice and the OpenGL probe
// (which keeps its answer between runs); SDL-free so that tests can check the rules.
#pragma once

#include <string>
#include <vector>

// The environment variable that overrides the choice: "software" or "accelerated"; "auto", unset
// or empty decides by the OpenGL renderer.
inline constexpr const char* kRendererVariable = "VELMORA_RENDERER";

enum class RendererOverride { Auto, Software, Accelerated, Unknown };

RendererOverride ParseRendererOverride(const char* value);

// True when an OpenGL GL_RENDERER string names a rasteriser that runs on the CPU.
bool IsSoftwareRasteriser(const char* glRenderer);

// The line the game writes once on stderr about its choice. glRenderer is what the accelerated
// renderer reported (null when it was not asked or not OpenGL); sdlRenderer is the name SDL
// gives the renderer in use.
std::string RendererChoiceLine(RendererOverride asked, const char* overrideText, bool software,
                               const char* sdlRenderer, const char* glRenderer);

// The probe's answer is kept in a file between runs, keyed on what decides it: the display server
// it came from (which socket, made when) and every variable of the environment that steers SDL's
// video or the OpenGL loader. A run whose key matches takes the kept answer without waiting.

// The local socket of an X display name (":1", ":1.0", "unix:1"), empty for any other (a remote
// display, or a name that is not a display), whose server cannot be identified by a file.
std::string X11SocketPath(const char* display);

// The environment's part of the key: the variables that steer SDL's video or OpenGL, in sorted
// order, one "NAME=VALUE" a line. environment holds "NAME=VALUE" strings.
std::string ProbeEnvironmentKey(const std::vector<std::string>& environment);

// The kept file's text for an answer, and the answer read back from such a text when it was kept
// for this key. Empty text when the key or the answer cannot be kept on a line of its own.
std::string ProbeCacheText(const std::string& key, const std::string& answer);
bool ProbeCacheAnswer(const std::string& text, const std::string& key, std::string& answer);
