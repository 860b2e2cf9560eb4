/*
 * Brings up Direct3D on the game window and composes each frame through one shared instance. Init
 * must succeed before Render, which uses the device at once. No depth buffer is requested, so
 * later draws cover earlier ones and the order of calls in Render is the layering.
 */
#include "graphics/graphics.h"

#include "console/console.h"
#include "graphics/overlay.h"
#include "platform/clock.h"
#include "world/threat_map.h"
#include "world/world.h"

Graphics* Graphics::Instance() {
  static Graphics* instance = new Graphics();
  return instance;
}

Graphics::~Graphics() {
  if (device) device->Release();
  if (direct3d) direct3d->Release();
  if (sprite) sprite->Release();
}

bool Graphics::Init(HWND window) {
  direct3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (direct3d == nullptr) return false;
  D3DPRESENT_PARAMETERS params{};
  params.Windowed = TRUE;
  params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  params.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  HRESULT hr = direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                      D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &device);
  if (FAILED(hr)) return false;
  // Starts the interval that DrawFps measures; it refreshes the rate once more than 0.5 s has
  // passed.
  ResetTimer(&fpsTimer);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  D3DXCreateSprite(device, &sprite);
  return true;
}

void Graphics::Render(double elapsedSeconds) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000064, 0.0f, 0);
  device->BeginScene();
  for (int row = 0; row < kMapRows; ++row)
    for (int col = 0; col < kMapColumns; ++col) {
      // Cells lie column by column: column 2, row 3 is at 2 * kMapRows + 3.
      ThreatCell& cell = ThreatMap[col * kMapRows + row];
      if (cell.threat > 0.1f) cell.sprite.Draw(0.0f);
    }
  for (Entity* e : world.entities) {
    // Two pi less the angle turns the sprite the opposite way round: 1.57 becomes about 4.71.
    if (e->kind == EntityKind::Tank) e->sprite.Draw(6.283185f - e->angle);
    else e->sprite.Draw(0.0f);
  }
  if (world.goodTank) world.goodTank->sprite.Draw(6.283185f - world.goodTank->angle);
  Console::Instance()->Draw();
  DrawFps(elapsedSeconds);
  DrawHud();
  DrawOverlays();
  device->EndScene();
  device->Present(nullptr, nullptr, nullptr, nullptr);
}
