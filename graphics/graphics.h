// Graphics owns the Direct3D object, the device and the sprite interface, and draws each frame
// back to front: threat tiles, listed entities, the good tank, the console, the frame rate and the
// HUD. Initialised once by WinMain with the game window; Render is called once per frame.
#pragma once

#include <string>
#include <vector>

#include "platform/d3dx9.h"

class GraphicsBase {
 public:
  virtual ~GraphicsBase() = default;
};

class Graphics : public GraphicsBase {
 public:
  static Graphics* Instance();
  ~Graphics() override;

  // True when the device and the sprite interface are ready.
  bool Init(HWND window);
  IDirect3DDevice9* GetDevice() const { return device; }
  ID3DXSprite* GetSprite() const { return sprite; }
  void Render(double elapsedSeconds);
  void DrawFps(double elapsedSeconds);
  void DrawHud();

  ID3DXSprite* sprite = nullptr;
  IDirect3D9* direct3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  LARGE_INTEGER fpsTimer{};
  double frameRate = 0.0;
  // Lines that a match or a replay shows over the bottom left of the field (the time left, what
  // the viewer plays); empty in the free game. The last one sits just above the state line.
  std::vector<std::string> notes;

 private:
  Graphics() = default;
};

// The HUD's texts, each built as the HUD draws it.
std::string FpsText(double frameRate);
std::string ModeText(int mode);
std::string StateLine(int state, float speed);
