// Texture loading with a colour key: the size from the file, which pixels turn transparent, files
// that cannot be loaded, a file replaced on disk, and the reference count; and the product of the
// transforms a sprite is drawn with.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "graphics/graphics.h"
#include "tests/support/headless.h"
#include "tests/support/png_fixture.h"

namespace {

using velmora_test::Image;

constexpr D3DCOLOR kMagenta = 0xFFFF00FF;
constexpr std::uint32_t kBackground = 0x000064;

class TextureTest : public velmora_test::EmptyWorldTest {
 protected:
  void TearDown() override {
    PlatformCaptureFrames(false);
    EmptyWorldTest::TearDown();
  }

  static HRESULT Load(const char* file, IDirect3DTexture9** texture, D3DCOLOR key = kMagenta) {
    return D3DXCreateTextureFromFileExA(Graphics::Instance()->GetDevice(), file, 0, 0, 1, 0,
                                        D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                                        D3DX_DEFAULT, key, nullptr, nullptr, texture);
  }

  // Presents a frame: the loader looks at a file on disk again at most once a frame.
  static void NextFrame() {
    Graphics::Instance()->GetDevice()->Present(nullptr, nullptr, nullptr, nullptr);
  }

  // Clears to the game's background, draws the texture unturned with its top-left at (x, y) and
  // presents, reading the frame back.
  static const PlatformFrame& DrawAt(IDirect3DTexture9* texture, float x, float y) {
    IDirect3DDevice9* device = Graphics::Instance()->GetDevice();
    ID3DXSprite* sprite = Graphics::Instance()->GetSprite();
    PlatformCaptureFrames(true);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000064, 0.0f, 0);
    device->BeginScene();
    sprite->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_DONOTMODIFY_RENDERSTATE);
    D3DXMATRIX at;
    D3DXMatrixTranslation(&at, x, y, 1.0f);
    sprite->SetTransform(&at);
    D3DXVECTOR3 corner{0, 0, 0};
    sprite->Draw(texture, nullptr, &corner, nullptr, 0xFFFFFFFF);
    sprite->Flush();
    sprite->End();
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
    return PlatformLastFrame();
  }
};

TEST_F(TextureTest, SizeComesFromTheFileAndTheTextureIsCounted) {
  const std::string file = velmora_test::WritePng("size.png", Image(20, 12, 0xFF336699));
  const int before = PlatformLiveTextures();
  IDirect3DTexture9* texture = nullptr;
  ASSERT_TRUE(SUCCEEDED(Load(file.c_str(), &texture)));
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(PlatformLiveTextures(), before + 1);
  D3DSURFACE_DESC desc{};
  ASSERT_TRUE(SUCCEEDED(texture->GetLevelDesc(0, &desc)));
  EXPECT_EQ(desc.Width, 20u);
  EXPECT_EQ(desc.Height, 12u);
  // One level only: no mipmaps.
  EXPECT_TRUE(FAILED(texture->GetLevelDesc(1, &desc)));

  // Gone with its last reference, not before.
  texture->AddRef();
  texture->Release();
  EXPECT_EQ(PlatformLiveTextures(), before + 1);
  texture->Release();
  EXPECT_EQ(PlatformLiveTextures(), before);
}

TEST_F(TextureTest, OnlyTheExactKeyColourTurnsTransparent) {
  Image picture(5, 1);
  picture.At(0, 0) = kMagenta;
  picture.At(1, 0) = 0xFFFE00FF;  // one step off in red
  picture.At(2, 0) = 0xFFFF01FF;  // one step off in green
  picture.At(3, 0) = 0xFF20A040;
  picture.At(4, 0) = 0x80FF00FF;  // the key's colour at half opacity is not the key
  const std::string file = velmora_test::WritePng("keyed.png", picture);

  struct Case {
    D3DCOLOR key;
    std::uint32_t shown[4];
  };
  const Case cases[] = {
      {kMagenta, {kBackground, 0xFE00FF, 0xFF01FF, 0x20A040}},
      // Another key on the same file keys that colour instead.
      {0xFFFE00FF, {0xFF00FF, kBackground, 0xFF01FF, 0x20A040}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_TRUE(SUCCEEDED(Load(file.c_str(), &texture, c.key)));
    const PlatformFrame& frame = DrawAt(texture, 100, 50);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(frame.At(100 + x, 50) & 0xFFFFFF, c.shown[x]) << x;
    // Half magenta over the dark blue: between the two.
    const std::uint32_t blended = frame.At(104, 50) & 0xFFFFFF;
    EXPECT_GT(blended >> 16, 0x60u);
    EXPECT_LT(blended >> 16, 0xA0u);
    texture->Release();
  }
}

TEST_F(TextureTest, FilesThatAreNoImageFailWithoutATexture) {
  std::vector<unsigned char> png = velmora_test::EncodePng(Image(8, 8, 0xFF102030));
  std::vector<unsigned char> truncated(png.begin(), png.begin() + 50);
  std::vector<unsigned char> huge = png;
  huge[16] = 0x00;  // IHDR width 0x00100000: a million pixels wide
  huge[17] = 0x10;
  std::vector<unsigned char> garbled = png;
  for (std::size_t i = 41; i < garbled.size() - 12; ++i)
    garbled[i] = static_cast<unsigned char>(i * 37);
  const std::string text = "not an image\n";

  const auto dir = velmora_test::FixtureDir();
  velmora_test::WriteBytes(dir / "empty.png", {});
  velmora_test::WriteBytes(dir / "truncated.png", truncated);
  velmora_test::WriteBytes(dir / "huge.png", huge);
  velmora_test::WriteBytes(dir / "garbled.png", garbled);
  velmora_test::WriteBytes(dir / "text.png", std::vector<unsigned char>(text.begin(), text.end()));

  const std::string cases[] = {
      (dir / "missing.png").string(), dir.string(),
      (dir / "empty.png").string(),   (dir / "truncated.png").string(),
      (dir / "huge.png").string(),    (dir / "garbled.png").string(),
      (dir / "text.png").string(),    "",
  };
  const int before = PlatformLiveTextures();
  for (const std::string& file : cases) {
    SCOPED_TRACE(file);
    // Whatever the output held, a failure leaves it null.
    static char stale;
    auto* texture = reinterpret_cast<IDirect3DTexture9*>(&stale);
    EXPECT_TRUE(FAILED(Load(file.c_str(), &texture)));
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(PlatformLiveTextures(), before);
  }
  IDirect3DTexture9* texture = nullptr;
  EXPECT_TRUE(FAILED(Load(nullptr, &texture)));
  EXPECT_EQ(texture, nullptr);
}

TEST_F(TextureTest, FileReplacedOnDiskIsLoadedAnew) {
  const std::string file = velmora_test::WritePng("replaced.png", Image(8, 8, 0xFF102030));
  IDirect3DTexture9* texture = nullptr;
  D3DSURFACE_DESC desc{};
  ASSERT_TRUE(SUCCEEDED(Load(file.c_str(), &texture)));
  texture->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 8u);
  texture->Release();

  velmora_test::WritePng("replaced.png", Image(16, 4, 0xFFC08020));
  NextFrame();
  ASSERT_TRUE(SUCCEEDED(Load(file.c_str(), &texture)));
  texture->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 16u);
  EXPECT_EQ(desc.Height, 4u);
  EXPECT_EQ(DrawAt(texture, 10, 10).At(12, 11) & 0xFFFFFF, 0xC08020u);
  texture->Release();

  // A file that disappears is no longer loaded from memory.
  std::filesystem::remove(file);
  NextFrame();
  texture = nullptr;
  EXPECT_TRUE(FAILED(Load(file.c_str(), &texture)));
  EXPECT_EQ(texture, nullptr);

  // Nor is the cache needed to load.
  PlatformDropImageCache();
  ASSERT_TRUE(SUCCEEDED(Load("Health.png", &texture)));
  texture->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 24u);
  texture->Release();
}

// Every sprite of a kind loads the same file; they share one texture's pixels, each through a
// handle of its own, so that a thousand shells of a big Bullet.png cost one image, not a thousand.
// Within a frame the file is not looked at again; a new frame sees a replaced file.
TEST_F(TextureTest, HandlesOfOneFileShareOneImageAndALargeImageIsRefused) {
  PlatformDropImageCache();
  const int images = PlatformImageTextures();
  const int handles = PlatformLiveTextures();
  const std::string file = velmora_test::WritePng("shared.png", Image(2048, 4, 0xFF102030));
  std::vector<IDirect3DTexture9*> loaded(50, nullptr);
  for (IDirect3DTexture9*& t : loaded) ASSERT_TRUE(SUCCEEDED(Load(file.c_str(), &t)));
  EXPECT_EQ(PlatformLiveTextures(), handles + 50);
  EXPECT_EQ(PlatformImageTextures(), images + 1);
  EXPECT_EQ(DrawAt(loaded[0], 10, 10).At(10, 10) & 0xFFFFFF, 0x102030u);

  // Releasing one handle leaves the others' pixels alone.
  loaded[1]->Release();
  EXPECT_EQ(DrawAt(loaded[2], 10, 10).At(11, 11) & 0xFFFFFF, 0x102030u);
  for (std::size_t i = 0; i < loaded.size(); ++i)
    if (i != 1) loaded[i]->Release();
  EXPECT_EQ(PlatformLiveTextures(), handles);
  PlatformDropImageCache();
  EXPECT_EQ(PlatformImageTextures(), images);

  // Past 2048 pixels a side an image is more than the 800 x 600 field can show: refused.
  for (const auto& [w, h] : {std::pair{2049, 4}, std::pair{4, 2049}, std::pair{8192, 8192}}) {
    const std::string big = velmora_test::WritePng("big.png", Image(w, h, 0xFF102030));
    NextFrame();
    IDirect3DTexture9* texture = nullptr;
    EXPECT_TRUE(FAILED(Load(big.c_str(), &texture))) << w << " x " << h;
    EXPECT_EQ(texture, nullptr);
  }
  EXPECT_EQ(PlatformImageTextures(), images);
}

}  // namespace

// The product of two transforms, element by element 0 + a[i][0] b[0][j] + ... + a[i][3] b[3][j]
// in that order, to the bit: the sprite's angle and place are read back from it. Random entries
// of every size, with signed zeros, infinities and numbers too small to be normal among them.
TEST(MatrixTest, ProductIsTheSumOfProductsInOrderToTheBit) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-140, 100);
  const float special[] = {0.0f,
                           -0.0f,
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           1e-40f,
                           -3e-39f,
                           1.0f};
  auto entry = [&]() {
    const unsigned pick = random() % 10;
    return pick < 7 ? std::ldexp(mantissa(random), exponent(random)) : special[random() % 7];
  };
  for (int trial = 0; trial < 2000; ++trial) {
    D3DXMATRIX a, b, product;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        a.m[i][j] = entry();
        b.m[i][j] = entry();
      }
    D3DXMatrixMultiply(&product, &a, &b);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        float sum = 0;
        for (int k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
        if (std::isnan(sum)) {
          EXPECT_TRUE(std::isnan(product.m[i][j])) << "trial " << trial << " at " << i << j;
          continue;
        }
        std::uint32_t want = 0, got = 0;
        std::memcpy(&want, &sum, 4);
        std::memcpy(&got, &product.m[i][j], 4);
        ASSERT_EQ(got, want) << "trial " << trial << " at " << i << j;
      }
  }
  // The output may be one of the inputs.
  D3DXMATRIX t, r;
  D3DXMatrixTranslation(&t, 3.0f, -4.5f, 1.0f);
  D3DXMatrixRotationZ(&r, 0.7f);
  D3DXMATRIX expected;
  D3DXMatrixMultiply(&expected, &r, &t);
  D3DXMatrixMultiply(&r, &r, &t);
  EXPECT_EQ(std::memcmp(&r, &expected, sizeof r), 0);
}
