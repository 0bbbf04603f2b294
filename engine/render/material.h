// Material: how a renderer's surface looks. Many renderers may share one (`sharedMaterial`);
// `Renderer::material()` gives a renderer its own copy on first use.
#pragma once

#include <memory>
#include <string>

#include "engine/core/math.h"
#include "engine/render/texture.h"

namespace kelvo {

enum class BlendMode {
  Opaque,       // depth-tested and written, drawn first
  Transparent,  // alpha-blended, drawn after the opaque ones from back to front
  Additive,     // glows: adds its colour, drawn with the transparent ones
};

class Material {
 public:
  Material() = default;
  explicit Material(std::string name_, Color color_ = Color::white(), BlendMode blend_ = BlendMode::Opaque, bool lit_ = true)
      : name(std::move(name_)), color(color_), blend(blend_), lit(lit_) {}
  static std::shared_ptr<Material> Create(std::string name, Color color = Color::white(),
                                          BlendMode blend = BlendMode::Opaque, bool lit = true) {
    return std::make_shared<Material>(std::move(name), color, blend, lit);
  }

  std::string name;
  Color color = Color::white();
  std::shared_ptr<Texture2D> mainTexture;  // null: white
  Vector2 mainTextureScale{1, 1};
  Vector2 mainTextureOffset{0, 0};
  BlendMode blend = BlendMode::Opaque;
  bool lit = true;            // false: colour as is (sky props, glows, UI in the world)
  bool doubleSided = false;   // no back-face culling
  Color emission = Color(0, 0, 0, 0);  // added after lighting
  // Orders draws within a blend class (lower first); ties keep submission order.
  int renderQueue = 0;
};

}  // namespace kelvo
