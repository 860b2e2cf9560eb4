// The one drawable record: a texture loaded from an image file, its size, whether the sprite owns
// it, and where its centre goes on the screen. Held by value in every entity, threat cell and
// palette colour; drawn by Graphics::Render, one batch per sprite.
#pragma once

#include <cstdint>

#include "platform/d3dx9.h"

class Sprite {
 public:
  Sprite() = default;
  ~Sprite();
  Sprite(const Sprite&) = delete;
  Sprite& operator=(const Sprite&) = delete;

  // Loads the file with the magenta colour key, from the working directory or, when it is not
  // there, from the first of ImageFolders() that has it. A failed load leaves no texture and adds
  // the file name, then "Texture Failed to load", to the console; an image missing from every
  // folder is also named on stderr, with the folders tried, once per name.
  void Load(const char* file, bool shared);
  void Release();
  // Shares the other sprite's texture (no reference of its own) and takes over its shared flag.
  void CopyTexture(const Sprite& other) {
    texture = other.texture;
    width = other.width;
    height = other.height;
    sharedTexture = other.sharedTexture;
  }
  void SetPosition(float xValue, float yValue, float zValue);
  std::uint32_t GetWidth() const { return width; }
  std::uint32_t GetHeight() const { return height; }
  // Draws the image centred on (x, y), turned by the angle (radians) about its centre.
  void Draw(float angle);

  IDirect3DTexture9* texture = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool sharedTexture = false;
  float x = 0.0f;
  float y = 0.0f;
  float z = 1.0f;
};
