#include "graphics/sprite.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "console/console.h"
#include "graphics/graphics.h"
#include "platform/executable_folder.h"

namespace {

HRESULT LoadTexture(const char* path, IDirect3DTexture9** texture) {
  return D3DXCreateTextureFromFileExA(Graphics::Instance()->GetDevice(), path, 0, 0, 1, 0,
                                      D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                                      D3DX_DEFAULT, 0xFFFF00FF, nullptr, nullptr, texture);
}

bool Exists(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

// The images are read by bare name from the working directory. One that is not there at all is
// looked for beside the executable, where the build puts them, then in the installed data folder,
// so that the game started from another folder (the repository's root, say, or the home folder
// once installed) still has its sprites. A file that is there but does not load is a broken image,
// not a missing one: it is not replaced by another.
HRESULT LoadFromEitherFolder(const char* file, IDirect3DTexture9** texture) {
  HRESULT hr = LoadTexture(file, texture);
  const std::filesystem::path name(file);
  if (SUCCEEDED(hr) || name.is_absolute() || Exists(name)) return hr;
  std::error_code ignored;
  std::vector<std::string> tried = {std::filesystem::current_path(ignored).string()};
  for (const std::string& folder : ImageFolders()) {
    const std::filesystem::path candidate = std::filesystem::path(folder) / name;
    if (Exists(candidate)) return LoadTexture(candidate.c_str(), texture);
    if (std::find(tried.begin(), tried.end(), folder) == tried.end()) tried.push_back(folder);
  }
  // Missing everywhere: the console says so inside the window; this line says it outside, once
  // per image, since shells load theirs every time one is fired.
  static std::set<std::string> reported;
  if (reported.insert(file).second) {
    std::string where = tried.front();
    for (std::size_t i = 1; i < tried.size(); ++i)
      where += (i + 1 == tried.size() ? " or " : ", ") + tried[i];
    std::fprintf(stderr, "Velmora: image %s not found in %s\n", file, where.c_str());
  }
  return hr;
}

}  // namespace

Sprite::~Sprite() {
  if (!sharedTexture) Release();
}

void Sprite::Load(const char* file, bool shared) {
  sharedTexture = shared;
  if (!sharedTexture) Release();
  texture = nullptr;
  HRESULT hr = LoadFromEitherFolder(file, &texture);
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
