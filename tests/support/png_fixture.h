// Small image fixtures for the texture, sprite and rendering tests: an ARGB image written as a PNG
// with stored (uncompressed) deflate blocks, so the tests know every pixel of what they load
// without an image library of their own.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace velmora_test {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;  // row by row from the top-left, 0xAARRGGBB

  Image(int w, int h, std::uint32_t fill = 0xFF000000)
      : width(w), height(h), argb(static_cast<std::size_t>(w) * h, fill) {}
  std::uint32_t& At(int x, int y) { return argb[static_cast<std::size_t>(y) * width + x]; }
  std::uint32_t At(int x, int y) const { return argb[static_cast<std::size_t>(y) * width + x]; }
};

inline std::uint32_t Crc32(const unsigned char* data, std::size_t n, std::uint32_t crc = 0) {
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline void AppendBe32(std::vector<unsigned char>& out, std::uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(x >> s));
}

// One chunk: its length, its four-letter type, the data and the checksum of type and data.
inline void AppendPngChunk(std::vector<unsigned char>& out, const char* type,
                           const std::vector<unsigned char>& data) {
  AppendBe32(out, static_cast<std::uint32_t>(data.size()));
  std::vector<unsigned char> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  AppendBe32(out, Crc32(body.data(), body.size()));
}

// The signature and the IHDR chunk of an 8-bit RGBA image of that size, without interlacing.
inline std::vector<unsigned char> PngHeader(std::uint32_t width, std::uint32_t height) {
  std::vector<unsigned char> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<unsigned char> header;
  AppendBe32(header, width);
  AppendBe32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});
  AppendPngChunk(out, "IHDR", header);
  return out;
}

inline std::vector<unsigned char> EncodePng(const Image& image) {
  std::vector<unsigned char> out =
      PngHeader(static_cast<std::uint32_t>(image.width), static_cast<std::uint32_t>(image.height));

  std::vector<unsigned char> raw;
  for (int y = 0; y < image.height; ++y) {
    raw.push_back(0);  // filter: none
    for (int x = 0; x < image.width; ++x) {
      std::uint32_t p = image.At(x, y);
      raw.insert(raw.end(),
                 {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                  static_cast<unsigned char>(p), static_cast<unsigned char>(p >> 24)});
    }
  }
  std::vector<unsigned char> zlib = {0x78, 0x01};
  std::size_t at = 0;
  do {
    std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
    zlib.push_back(at + n == raw.size() ? 1 : 0);
    zlib.insert(zlib.end(), {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                             static_cast<unsigned char>(~n), static_cast<unsigned char>(~n >> 8)});
    zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < raw.size());
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  AppendBe32(zlib, (b << 16) | a);
  AppendPngChunk(out, "IDAT", zlib);
  AppendPngChunk(out, "IEND", {});
  return out;
}

// A well-formed PNG (valid checksums) whose header claims width x height pixels, followed by a
// scrap of image data: a decoder that believed a large claim would ask for gigabytes.
inline std::vector<unsigned char> PngClaiming(std::uint32_t width, std::uint32_t height) {
  std::vector<unsigned char> out = PngHeader(width, height);
  AppendPngChunk(out, "IDAT", {0x78, 0x9c, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
  AppendPngChunk(out, "IEND", {});
  return out;
}

// A folder of this process's own under the system's temporary directory, removed at exit.
inline std::filesystem::path FixtureDir() {
  struct Folder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("velmora_fixtures_" + std::to_string(getpid()));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static Folder folder;
  return folder.path;
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Writes the image under FixtureDir() and returns the full path.
inline std::string WritePng(const std::string& name, const Image& image) {
  std::filesystem::path path = FixtureDir() / name;
  WriteBytes(path, EncodePng(image));
  return path.string();
}

// A 20 x 12 picture whose every pixel differs from its mirror images and its turns: 4 x 4 blocks
// of distinct colours (a 5 x 3 grid), with the top-left block magenta, the colour key.
inline Image BlockPicture() {
  Image image(20, 12);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      int bx = x / 4;
      int by = y / 4;
      std::uint32_t r = 40 + 40 * static_cast<std::uint32_t>(bx);
      std::uint32_t g = 60 + 80 * static_cast<std::uint32_t>(by);
      std::uint32_t b = 200 - 30 * static_cast<std::uint32_t>(bx + by);
      image.At(x, y) = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) image.At(x, y) = 0xFFFF00FF;
  return image;
}

}  // namespace velmora_test
