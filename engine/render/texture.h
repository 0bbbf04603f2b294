// Texture2D: RGBA8 pixels on the CPU (from a PNG or made in code), uploaded on first use
// after Apply().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/gpu_handles.h"

namespace kelvo {

enum class FilterMode { Point, Bilinear };
enum class TextureWrapMode { Clamp, Repeat };

class Texture2D {
 public:
  Texture2D(int width, int height, Color fill = Color::white());
  // PNG/JPEG/TGA through stb_image; null (logged) when the file is missing or unreadable.
  static std::shared_ptr<Texture2D> Load(const std::string& path);
  // The same for a file of the game's data ("textures/x.png", engine/platform/data_files.h).
  static std::shared_ptr<Texture2D> LoadData(const std::string& dataPath);
  static std::shared_ptr<Texture2D> LoadFromMemory(const unsigned char* data, size_t size, const std::string& label);
  // Top colour to bottom colour, `height` pixels high.
  static std::shared_ptr<Texture2D> VerticalGradient(Color top, Color bottom, int height = 64);
  // A soft round dot (particles).
  static std::shared_ptr<Texture2D> SoftDot(int size = 64);
  // A 1x1 white texture shared by untextured draws.
  static const std::shared_ptr<Texture2D>& white();

  std::string name;
  FilterMode filterMode = FilterMode::Bilinear;
  TextureWrapMode wrapMode = TextureWrapMode::Repeat;
  bool mipmaps = true;

  int width() const { return width_; }
  int height() const { return height_; }
  // (0,0) is the bottom-left pixel, as in the UV space.
  Color GetPixel(int x, int y) const;
  void SetPixel(int x, int y, Color c);
  // Row-major RGBA8, bottom row first.
  const std::vector<uint8_t>& pixels() const { return pixels_; }
  std::vector<uint8_t>& mutablePixels() { return pixels_; }
  // Marks the pixels for upload at the next draw.
  void Apply() { ++version_; }
  uint64_t version() const { return version_; }

  mutable detail::GpuTexture gpu;

 private:
  int width_, height_;
  std::vector<uint8_t> pixels_;
  uint64_t version_ = 1;
};

}  // namespace kelvo
