#include "engine/render/texture.h"

#include <stb_image.h>

#include <algorithm>
#include <cstring>

#include "engine/core/log.h"
#include "engine/platform/data_files.h"

namespace kelvo {
namespace {
// Adding 0.5 rounds to nearest instead of truncating: 0.5 gives 127.5 + 0.5, so 128. Clamping
// first keeps the cast within 0 to 255.
uint8_t ToByte(float v) { return static_cast<uint8_t>(Mathf::Clamp01(v) * 255.0f + 0.5f); }

// Takes ownership of `data`, which must hold w * h * 4 bytes, and frees it once copied. With h =
// 3, texture row 0 comes from image row 2.
std::shared_ptr<Texture2D> FromStb(unsigned char* data, int w, int h, const std::string& label) {
  auto tex = std::make_shared<Texture2D>(w, h);
  tex->name = label;
  auto& px = tex->mutablePixels();
  // Images store the top row first; textures keep the bottom row first (UV space).
  for (int y = 0; y < h; ++y)
    std::memcpy(&px[static_cast<size_t>(y) * w * 4], data + static_cast<size_t>(h - 1 - y) * w * 4, static_cast<size_t>(w) * 4);
  stbi_image_free(data);
  tex->Apply();
  return tex;
}
}  // namespace

Texture2D::Texture2D(int width, int height, Color fill)
    : width_(std::max(width, 1)), height_(std::max(height, 1)), pixels_(static_cast<size_t>(width_) * height_ * 4) {
  const uint8_t c[4] = {ToByte(fill.r), ToByte(fill.g), ToByte(fill.b), ToByte(fill.a)};
  if ((c[0] | c[1] | c[2] | c[3]) == 0) return;  // the pixels start zeroed (the glyph atlas: 4 MB)
  for (size_t i = 0; i < pixels_.size(); i += 4) std::memcpy(&pixels_[i], c, 4);
}

std::shared_ptr<Texture2D> Texture2D::Load(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadWholeFile(path, bytes, error)) {
    KLOG_ERROR("cannot load image: %s", error.c_str());
    return nullptr;
  }
  return LoadFromMemory(bytes.data(), bytes.size(), path);
}

std::shared_ptr<Texture2D> Texture2D::LoadData(const std::string& dataPath) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!DataFiles::Read(dataPath, bytes, error)) {
    KLOG_ERROR("cannot load image: %s", error.c_str());
    return nullptr;
  }
  return LoadFromMemory(bytes.data(), bytes.size(), dataPath);
}

std::shared_ptr<Texture2D> Texture2D::LoadFromMemory(const unsigned char* bytes, size_t size, const std::string& label) {
  int w = 0, h = 0, n = 0;
  // The final 4 makes the decoder return four channels whatever the file holds, as FromStb's row
  // copy requires; `n` only receives the file's own count.
  unsigned char* data = stbi_load_from_memory(bytes, static_cast<int>(size), &w, &h, &n, 4);
  if (!data) {
    KLOG_ERROR("cannot decode image %s: %s", label.c_str(), stbi_failure_reason());
    return nullptr;
  }
  return FromStb(data, w, h, label);
}

std::shared_ptr<Texture2D> Texture2D::VerticalGradient(Color top, Color bottom, int height) {
  auto tex = std::make_shared<Texture2D>(1, height);
  tex->name = "Gradient";
  tex->wrapMode = TextureWrapMode::Clamp;
  tex->mipmaps = false;
  // Dividing by height - 1 makes both ends exact: at height 64, row 0 is `bottom` and row 63 is
  // `top`. A single row divides by 1 and gets `bottom`.
  for (int y = 0; y < tex->height(); ++y)
    tex->SetPixel(0, y, Color::Lerp(bottom, top, static_cast<float>(y) / static_cast<float>(std::max(height - 1, 1))));
  tex->Apply();
  return tex;
}

std::shared_ptr<Texture2D> Texture2D::SoftDot(int size) {
  auto tex = std::make_shared<Texture2D>(size, size, Color::clear());
  tex->name = "SoftDot";
  tex->wrapMode = TextureWrapMode::Clamp;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Pixel centres map to -1..1, so at size 64 column 0 is at -0.984 and the dot stays
      // symmetric.
      float dx = (static_cast<float>(x) + 0.5f) / static_cast<float>(size) * 2.0f - 1.0f;
      float dy = (static_cast<float>(y) + 0.5f) / static_cast<float>(size) * 2.0f - 1.0f;
      float d = std::sqrt(dx * dx + dy * dy);
      float a = Mathf::Clamp01(1.0f - d);
      // Smoothstep eases the alpha at centre and rim: d = 0.5 gives 0.5, and d >= 1, as in the
      // corners, gives 0.
      tex->SetPixel(x, y, Color(1, 1, 1, a * a * (3.0f - 2.0f * a)));
    }
  }
  tex->Apply();
  return tex;
}

const std::shared_ptr<Texture2D>& Texture2D::white() {
  static const auto tex = [] {
    auto t = std::make_shared<Texture2D>(1, 1, Color::white());
    t->name = "White";
    t->mipmaps = false;
    return t;
  }();
  return tex;
}

Color Texture2D::GetPixel(int x, int y) const {
  // Reads outside the texture return the nearest edge pixel, whereas SetPixel ignores writes
  // there.
  x = std::clamp(x, 0, width_ - 1);
  y = std::clamp(y, 0, height_ - 1);
  const uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
  return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

void Texture2D::SetPixel(int x, int y, Color c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
  p[0] = ToByte(c.r);
  p[1] = ToByte(c.g);
  p[2] = ToByte(c.b);
  p[3] = ToByte(c.a);
}

}  // namespace kelvo
