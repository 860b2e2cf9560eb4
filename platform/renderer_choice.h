// Which SDL renderer the device draws with in a real window. Where the OpenGL that SDL would use
// is a software rasteriser (no GPU: llvmpipe, softpipe, swrast), drawing through it costs several
// times the CPU and memory of SDL's software renderer blitting straight into the window's
// framebuffer, so the device takes the latter there. Called by CreateDevice; SDL-free so that
// tests can check the rules.
#pragma once

#include <string>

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
