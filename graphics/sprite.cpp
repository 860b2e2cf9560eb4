#include "graphics/sprite.h"

#include "console/console.h"
#include "graphics/graphics.h"

Sprite::~Sprite() {
  if (!sharedTexture) Release();
}

void Sprite::Load(const char* file, bool shared) {
  sharedTexture = shared;
  if (!sharedTexture) Release();
  texture = nullptr;
  HRESULT hr = D3DXCreateTextureFromFileExA(Graphics::Instance()->GetDevice(), file, 0, 0, 1, 0,
                                            D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                                            D3DX_DEFAULT, 0xFFFF00FF, nullptr, nullptr, &texture);
  if (FAILED(hr)) {
    texture = nullptr;
    Console::Instance()->AddLine(file);
    Console::Instance()->AddLine("Texture Failed to load");
    return;
  }
  D3DSURFACE_DESC desc{};
  texture->GetLevelDesc(0, &desc);
  width = desc.Width;
  height = desc.Height;
}

void Sprite::Release() {
  if (texture != nullptr) {
    texture->Release();
    texture = nullptr;
  }
}

void Sprite::CopyTexture(const Sprite& other) {
  texture = other.texture;
  width = other.width;
  height = other.height;
  sharedTexture = other.sharedTexture;
}

void Sprite::SetPosition(float xValue, float yValue, float zValue) {
  x = xValue;
  y = yValue;
  z = zValue;
}

void Sprite::Draw(float angle) {
  // Nothing to show, and the sprite interface would only refuse a null texture.
  if (texture == nullptr) return;
  ID3DXSprite* sprite = Graphics::Instance()->GetSprite();
  if (sprite == nullptr) return;
  sprite->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_DONOTMODIFY_RENDERSTATE);
  D3DXMATRIX rotation;
  D3DXMATRIX translation;
  D3DXMATRIX transform;
  D3DXMatrixRotationZ(&rotation, angle);
  D3DXMatrixTranslation(&translation, x, y, z);
  D3DXMatrixMultiply(&transform, &rotation, &translation);
  sprite->SetTransform(&transform);
  D3DXVECTOR3 centre{static_cast<float>(width) / 2.0f, static_cast<float>(height) / 2.0f, 0.0f};
  sprite->Draw(texture, nullptr, &centre, nullptr, 0xFFFFFFFF);
  sprite->Flush();
  sprite->End();
}
