// GPU-side state that CPU resources carry for the renderer (opaque outside it).
#pragma once

#include <cstdint>
#include <memory>

namespace kelvo::detail {

struct GpuMeshData;
struct GpuTextureData;

// Owned GPU copy of a mesh; made and refreshed by the renderer, freed with the mesh.
struct GpuMesh {
  GpuMesh();
  ~GpuMesh();
  GpuMesh(GpuMesh&&) noexcept;
  GpuMesh& operator=(GpuMesh&&) noexcept;
  // A copied mesh gets its own upload.
  GpuMesh(const GpuMesh&);
  GpuMesh& operator=(const GpuMesh&);
  std::unique_ptr<GpuMeshData> data;
};

struct GpuTexture {
  GpuTexture();
  ~GpuTexture();
  GpuTexture(GpuTexture&&) noexcept;
  GpuTexture& operator=(GpuTexture&&) noexcept;
  GpuTexture(const GpuTexture&);
  GpuTexture& operator=(const GpuTexture&);
  std::unique_ptr<GpuTextureData> data;
};

}  // namespace kelvo::detail
