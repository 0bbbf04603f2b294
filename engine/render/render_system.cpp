// The forward renderer.
//
// [SECTION] GPU resources   mesh and texture uploads (the shaders: engine/render/shaders.h)
// [SECTION] Context         SDL window or hidden off-screen context, frame targets
// [SECTION] Frame           cameras, sky, opaque then transparent renderers, overlay
// [SECTION] Capture         read-back and PNG output
#include "engine/render/render_system.h"

#include <SDL.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstring>

#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine/core/engine.h"
#include "engine/core/engine_state.h"
#include "engine/core/gameobject.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/platform/sdl_backend.h"
#include "engine/render/components.h"
#include "engine/render/gl.h"
#include "engine/render/shaders.h"

namespace kelvo {

// [SECTION] GPU resources

namespace detail {
// The GPU side of one Mesh: a vertex array plus its vertex and index buffers. The three flags
// record which optional arrays passed the size check at the last upload, so that drawList can
// supply constants for the others.
struct GpuMeshData {
  gl::VertexArray vao;
  gl::Buffer vbo, ibo;
  // The Mesh::version() that was uploaded last. Mesh versions start at 1, so the 0 here forces the
  // first upload.
  uint64_t version = 0;
  size_t vboBytes = 0, iboBytes = 0;
  GLsizei indexCount = 0;
  bool hasNormals = false, hasUv = false, hasColors = false;
};
struct GpuTextureData {
  gl::Texture texture;
  uint64_t version = 0;
};
// These members are defined here rather than in the header because GpuMeshData is a complete type
// only in this file.
GpuMesh::GpuMesh() = default;
GpuMesh::~GpuMesh() = default;
GpuMesh::GpuMesh(GpuMesh&&) noexcept = default;
GpuMesh& GpuMesh::operator=(GpuMesh&&) noexcept = default;
// A copied mesh starts without GPU data, so two meshes don't end up sharing the same GL objects.
// The copy gets its own buffers when it is first drawn.
GpuMesh::GpuMesh(const GpuMesh&) {}
GpuMesh& GpuMesh::operator=(const GpuMesh&) {
  // Assigning a mesh also copies its version number. If the old upload stayed, an equal version
  // could make UploadMesh take the previous geometry for current.
  data.reset();
  return *this;
}
GpuTexture::GpuTexture() = default;
GpuTexture::~GpuTexture() = default;
GpuTexture::GpuTexture(GpuTexture&&) noexcept = default;
GpuTexture& GpuTexture::operator=(GpuTexture&&) noexcept = default;
// Same rule as for meshes: the copy uploads its own texture on first use.
GpuTexture::GpuTexture(const GpuTexture&) {}
GpuTexture& GpuTexture::operator=(const GpuTexture&) {
  data.reset();
  return *this;
}
}  // namespace detail

namespace {
// The render system created last, used by ScreenCapture. The destructor clears it only if it still
// points at the system being destroyed, so the end of an older system leaves a newer one in place.
RenderSystem* g_instance = nullptr;
// The UI's overlay, per engine (engine_state.h).
struct OverlayState {
  OverlayBuilder builder;
  // Borrowed, not owned. RenderFrame dereferences it whenever the overlay has quads, so the atlas
  // must stay alive until another one or null is set. With null, the white texture is bound
  // instead.
  const Texture2D* glyphs = nullptr;
};
OverlayState& Overlay() { return EngineState<OverlayState>(); }

// Uploads the mesh if it changed (or the context is new); returns its VAO or 0.
const detail::GpuMeshData* UploadMesh(const Mesh& mesh) {
  auto& slot = mesh.gpu.data;
  // The quick path for unchanged meshes. Edits to the arrays go unnoticed until MarkModified
  // raises the version.
  if (slot && slot->vao.valid() && slot->version == mesh.version()) return slot.get();
  if (!slot || !slot->vao.valid()) {
    slot = std::make_unique<detail::GpuMeshData>();
    GLuint ids[2];
    GLuint vao;
    gl::GenVertexArrays(1, &vao);
    gl::GenBuffers(2, ids);
    slot->vao = gl::VertexArray(vao);
    slot->vbo = gl::Buffer(ids[0]);
    slot->ibo = gl::Buffer(ids[1]);
  }
  auto& d = *slot;
  const size_t n = mesh.vertices.size();
  // An optional array counts only if it has exactly one entry per vertex. With 100 vertices and 99
  // normals the normals are ignored, because reading them per vertex would run past their end.
  d.hasNormals = mesh.normals.size() == n;
  d.hasUv = mesh.uv.size() == n;
  d.hasColors = mesh.colors.size() == n;
  // The arrays lie one after another in a single buffer rather than interleaved. With 100
  // vertices, normals and colours but no UVs, that is 1200 + 1200 + 0 + 1600 bytes, and the
  // colours start at byte 2400.
  const size_t posBytes = n * sizeof(Vector3), nrmBytes = d.hasNormals ? n * sizeof(Vector3) : 0;
  const size_t uvBytes = d.hasUv ? n * sizeof(Vector2) : 0, colBytes = d.hasColors ? n * sizeof(Color) : 0;
  const size_t total = posBytes + nrmBytes + uvBytes + colBytes;
  gl::BindVertexArray(d.vao.get());
  gl::BindBuffer(GL_ARRAY_BUFFER, d.vbo.get());
  // Orphan and refill: dynamic meshes (particles, trails) change every frame.
  gl::BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(total), nullptr, GL_DYNAMIC_DRAW);
  size_t off = 0;
  // Copies one array to the running offset and points attribute `loc` at it. Stride 0 means
  // tightly packed, so Vector3, Vector2 and Color must consist of exactly 3, 2 and 4 floats. A
  // missing array has its attribute switched off, since this vertex array may still have it
  // enabled from an earlier upload.
  auto put = [&](const void* src, size_t bytes, GLuint loc, GLint comps) {
    if (bytes == 0) {
      gl::DisableVertexAttribArray(loc);
      return;
    }
    gl::BufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(off), static_cast<GLsizeiptr>(bytes), src);
    gl::EnableVertexAttribArray(loc);
    gl::VertexAttribPointer(loc, comps, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<const void*>(off));
    off += bytes;
  };
  put(mesh.vertices.data(), posBytes, 0, 3);
  put(mesh.normals.data(), nrmBytes, 1, 3);
  put(mesh.uv.data(), uvBytes, 2, 2);
  put(mesh.colors.data(), colBytes, 3, 4);
  // Indices past the vertex array would read out of bounds on the GPU: drop such triangles.
  std::vector<uint32_t> safe;
  const std::vector<uint32_t>* idx = &mesh.triangles;
  // Rounds down to complete triangles: 7 indices give 7 / 3 * 3 = 6, and the leftover index marks
  // the list as bad.
  const size_t whole = mesh.triangles.size() / 3 * 3;
  bool bad = whole != mesh.triangles.size() ||
             std::any_of(mesh.triangles.begin(), mesh.triangles.end(), [n](uint32_t i) { return i >= n; });
  // The filtered copy is built only for a bad list; a good one is uploaded straight from the mesh.
  // The mesh's own indices stay as they are.
  if (bad) {
    for (size_t t = 0; t < whole; t += 3)
      if (mesh.triangles[t] < n && mesh.triangles[t + 1] < n && mesh.triangles[t + 2] < n)
        safe.insert(safe.end(), mesh.triangles.begin() + static_cast<long>(t), mesh.triangles.begin() + static_cast<long>(t) + 3);
    idx = &safe;
  }
  // The vertex array is still bound at this point, so it records this index buffer, and drawList
  // needs to bind only the vertex array. Unbinding it before this line would lose that link.
  gl::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.ibo.get());
  gl::BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx->size() * sizeof(uint32_t)), idx->data(),
                 GL_DYNAMIC_DRAW);
  // Counts the indices that were really uploaded, not those in the mesh. It is 0 when every
  // triangle was dropped, and drawList then skips the draw.
  d.indexCount = static_cast<GLsizei>(idx->size());
  d.version = mesh.version();
  gl::BindVertexArray(0);
  return &d;
}

// Returns the GL texture for `tex`, uploading it first if its version changed. An upload binds the
// texture to the active unit, but the quick path binds nothing, so callers bind the returned id
// themselves.
GLuint UploadTexture(const Texture2D& tex) {
  auto& slot = tex.gpu.data;
  if (slot && slot->texture.valid() && slot->version == tex.version()) return slot->texture.get();
  bool fresh = !slot || !slot->texture.valid();
  if (fresh) {
    slot = std::make_unique<detail::GpuTextureData>();
    GLuint id;
    gl::GenTextures(1, &id);
    slot->texture = gl::Texture(id);
  }
  gl::BindTexture(GL_TEXTURE_2D, slot->texture.get());
  gl::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // GL reads width * height * 4 bytes from this pointer, so the pixel array must hold at least
  // that many.
  gl::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tex.width(), tex.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, tex.pixels().data());
  // Filter, wrap and mipmap settings are read during an upload, so a change to them takes effect
  // together with the next version change.
  const bool linear = tex.filterMode == FilterMode::Bilinear;
  // Mipmaps are computed from the base level, so this has to follow TexImage2D.
  if (tex.mipmaps) gl::GenerateMipmap(GL_TEXTURE_2D);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    tex.mipmaps ? (linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST) : (linear ? GL_LINEAR : GL_NEAREST));
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
  GLint wrap = tex.wrapMode == TextureWrapMode::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  slot->version = tex.version();
  return slot->texture.get();
}

// [SECTION] Shaders: engine/render/shaders.h

struct SurfaceUniforms {
  GLint viewProj, uvST, color, tex, lit, lightDir, lightColor, ambient, emission, camPos, fogColor, fog;
};

}  // namespace

void SetOverlayBuilder(OverlayBuilder builder) { Overlay().builder = std::move(builder); }
void SetOverlayGlyphTexture(const Texture2D* atlas) { Overlay().glyphs = atlas; }

// Sticky state, as with the scissor: it applies to the quads added afterwards and starts a new run
// only when a quad is added with it.
void OverlayBatch::SetTexture(const Texture2D* texture) { texture_ = texture; }
void OverlayBatch::SetScissor(const OverlayScissor& scissor) { scissor_ = scissor; }
// Groups consecutive quads with the same texture and scissor into runs, each drawn with one call.
// Three quads with texture A, one with B and one more with A give the runs (0, 3), (3, 1) and (4,
// 1). The last is not merged into the first, since quads must be painted in the order they were
// added.
void OverlayBatch::AddQuad(const OverlayVertex (&corners)[4]) {
  const size_t quad = vertices_.size() / 4;
  auto sameScissor = [&](const OverlayScissor& s) {
    // Two disabled scissors count as equal whatever their rectangles hold, so leftover values
    // don't split a run.
    return s.enabled == scissor_.enabled && (!s.enabled || (s.x == scissor_.x && s.y == scissor_.y &&
                                                            s.width == scissor_.width && s.height == scissor_.height));
  };
  if (runs_.empty() || runs_.back().texture != texture_ || !sameScissor(runs_.back().scissor))
    runs_.push_back({texture_, scissor_, quad, 0});
  ++runs_.back().quadCount;
  vertices_.insert(vertices_.end(), std::begin(corners), std::end(corners));
}

// GL objects and scratch storage that live as long as the context. The destructor resets this
// struct while the context is still current.
struct RenderSystem::Impl {
  gl::Program surface, sky, overlay;
  SurfaceUniforms su{};
  GLint skyInvVP = -1, skyTop = -1, skyHorizon = -1, skyGround = -1;
  GLint ovScreen = -1, ovTex = -1, ovGlyphs = -1;
  gl::VertexArray skyVao, overlayVao;
  gl::Buffer skyVbo, overlayVbo, overlayIbo, instanceVbo;
  // Model matrices of one camera's draws, kept between frames to reuse the allocation.
  std::vector<glm::mat4> instances;
  // How many quads the overlay index buffer covers. It only grows, as the index pattern is the
  // same for every frame.
  size_t overlayIboQuads = 0;
  gl::Framebuffer msFbo, resolveFbo;
  gl::Renderbuffer msColor, msDepth, resolveDepth;
  gl::Texture resolveColor;
  // Samples per pixel of the multisampled target. 0 means that there is none and that the scene is
  // drawn straight into resolveFbo.
  int samples = 0;
  int targetW = 0, targetH = 0;
  OverlayBatch batch;
  // Set after the first complete frame. Until then the read-back methods report that there is
  // nothing to read.
  bool drewFrame = false;
};

// [SECTION] Context

unsigned RenderWindowFlags() { return SDL_WINDOW_OPENGL; }

RenderSystem* RenderSystem::instance() { return g_instance; }

// The engine owns the system. The cast relies on AddSystem returning the very object that was
// passed in.
RenderSystem& RenderSystem::Install(Engine& engine, RenderOptions options) {
  auto& sys = engine.AddSystem(std::make_unique<RenderSystem>(engine, options));
  return static_cast<RenderSystem&>(sys);
}

RenderSystem::RenderSystem(Engine& engine, RenderOptions options)
    : engine_(engine), options_(options), impl_(std::make_unique<Impl>()) {
  if (g_instance) KLOG_WARN("render: a second render system was created; the newer one takes over");
  g_instance = this;
  // A failure here is not fatal: ok_ stays false, and OnRender, RenderFrame and the read-back
  // methods return early.
  ok_ = CreateContext();
  if (!ok_) KLOG_WARN("render: no GL context; the game runs without drawing");
}

bool RenderSystem::CreateContext() {
  auto* sdl = dynamic_cast<SdlBackend*>(&engine_.backend());
  if (sdl && sdl->ok()) {
    if (!(SDL_GetWindowFlags(sdl->window()) & SDL_WINDOW_OPENGL)) {
      KLOG_ERROR("render: the window was opened without SDL_WINDOW_OPENGL; pass it to SdlBackend");
      return false;
    }
    window_ = sdl->window();
  } else {
    // Headless: a hidden window on the off-screen driver (EGL, Mesa's software rasteriser
    // on machines without a GPU), falling back to whatever video driver SDL picks.
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
      // Through the subsystem count, so that others initialising video later share it.
      SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
      int rc = SDL_InitSubSystem(SDL_INIT_VIDEO);
      SDL_ResetHint(SDL_HINT_VIDEODRIVER);
      if (rc != 0) rc = SDL_InitSubSystem(SDL_INIT_VIDEO);
      if (rc != 0) {
        KLOG_ERROR("render: no video driver for an off-screen context: %s", SDL_GetError());
        return false;
      }
      ownsVideo_ = true;
    }
    window_ = SDL_CreateWindow("kelvo-offscreen", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window_) {
      KLOG_ERROR("render: cannot create an off-screen GL surface: %s", SDL_GetError());
      return false;
    }
    ownsWindow_ = true;
  }
  struct Attempt {
    int profile, major, minor;
    bool desktop;
  };
  const Attempt es{SDL_GL_CONTEXT_PROFILE_ES, 3, 0, false}, core{SDL_GL_CONTEXT_PROFILE_CORE, 3, 3, true};
  Attempt order[2] = {es, core};
  if (options_.preferDesktopGL) std::swap(order[0], order[1]);
  for (Attempt a : order) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, a.profile);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, a.major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, a.minor);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    context_ = SDL_GL_CreateContext(window_);
    if (context_) {
      gl::SetDesktop(a.desktop);
      break;
    }
    KLOG_INFO("render: no %s %d.%d context: %s", a.desktop ? "GL" : "GL ES", a.major, a.minor, SDL_GetError());
  }
  if (!context_) return false;
  SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(context_));
  gl::BumpContextGeneration();
  gl::SetContextAlive(true);
  if (!gl::Load()) return false;
  if (!ownsWindow_) {
    if (SDL_GL_SetSwapInterval(options_.vsync ? 1 : 0) != 0 && options_.vsync) KLOG_INFO("render: no vsync: %s", SDL_GetError());
    sdl->SetPresentHook([](SDL_Window* w, void*) { SDL_GL_SwapWindow(w); }, nullptr);
  }
  const char* version = reinterpret_cast<const char*>(gl::GetString(GL_VERSION));
  const char* rendererName = reinterpret_cast<const char*>(gl::GetString(GL_RENDERER));
  glVersion_ = version ? version : "?";
  KLOG_INFO("render: %s on %s", glVersion_.c_str(), rendererName ? rendererName : "?");

  auto& d = *impl_;
  d.surface = gl::BuildProgram("surface", detail::kSurfaceVS, detail::kSurfaceFS, {"a_pos", "a_normal", "a_uv", "a_color", "a_model"});
  d.sky = gl::BuildProgram("sky", detail::kSkyVS, detail::kSkyFS, {"a_pos"});
  d.overlay = gl::BuildProgram("overlay", detail::kOverlayVS, detail::kOverlayFS, {"a_pos", "a_uv", "a_color", "a_local", "a_half", "a_shape"});
  if (!d.surface.valid() || !d.sky.valid() || !d.overlay.valid()) return false;
  GLuint p = d.surface.get();
  d.su = {gl::GetUniformLocation(p, "u_viewProj"), gl::GetUniformLocation(p, "u_uvST"),
          gl::GetUniformLocation(p, "u_color"),    gl::GetUniformLocation(p, "u_tex"),
          gl::GetUniformLocation(p, "u_lit"),      gl::GetUniformLocation(p, "u_lightDir"),
          gl::GetUniformLocation(p, "u_lightColor"), gl::GetUniformLocation(p, "u_ambient"),
          gl::GetUniformLocation(p, "u_emission"), gl::GetUniformLocation(p, "u_camPos"),
          gl::GetUniformLocation(p, "u_fogColor"), gl::GetUniformLocation(p, "u_fog")};
  d.skyInvVP = gl::GetUniformLocation(d.sky.get(), "u_invViewProj");
  d.skyTop = gl::GetUniformLocation(d.sky.get(), "u_top");
  d.skyHorizon = gl::GetUniformLocation(d.sky.get(), "u_horizon");
  d.skyGround = gl::GetUniformLocation(d.sky.get(), "u_ground");
  d.ovScreen = gl::GetUniformLocation(d.overlay.get(), "u_screen");
  d.ovTex = gl::GetUniformLocation(d.overlay.get(), "u_tex");
  d.ovGlyphs = gl::GetUniformLocation(d.overlay.get(), "u_glyphs");

  GLuint ids[4];
  GLuint vaos[2];
  gl::GenVertexArrays(2, vaos);
  gl::GenBuffers(4, ids);
  d.instanceVbo = gl::Buffer(ids[3]);
  d.skyVao = gl::VertexArray(vaos[0]);
  d.overlayVao = gl::VertexArray(vaos[1]);
  d.skyVbo = gl::Buffer(ids[0]);
  d.overlayVbo = gl::Buffer(ids[1]);
  d.overlayIbo = gl::Buffer(ids[2]);
  const float tri[6] = {-1, -1, 3, -1, -1, 3};
  gl::BindVertexArray(d.skyVao.get());
  gl::BindBuffer(GL_ARRAY_BUFFER, d.skyVbo.get());
  gl::BufferData(GL_ARRAY_BUFFER, sizeof tri, tri, GL_STATIC_DRAW);
  gl::EnableVertexAttribArray(0);
  gl::VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  gl::BindVertexArray(d.overlayVao.get());
  gl::BindBuffer(GL_ARRAY_BUFFER, d.overlayVbo.get());
  gl::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.overlayIbo.get());
  const GLsizei stride = sizeof(OverlayVertex);
  auto attr = [&](GLuint loc, GLint n, GLenum type, bool norm, size_t off) {
    gl::EnableVertexAttribArray(loc);
    gl::VertexAttribPointer(loc, n, type, norm ? GL_TRUE : GL_FALSE, stride, reinterpret_cast<const void*>(off));
  };
  attr(0, 2, GL_FLOAT, false, offsetof(OverlayVertex, x));
  attr(1, 2, GL_FLOAT, false, offsetof(OverlayVertex, u));
  attr(2, 4, GL_UNSIGNED_BYTE, true, offsetof(OverlayVertex, r));
  attr(3, 2, GL_FLOAT, false, offsetof(OverlayVertex, lx));
  attr(4, 2, GL_FLOAT, false, offsetof(OverlayVertex, hw));
  attr(5, 3, GL_FLOAT, false, offsetof(OverlayVertex, radius));
  gl::BindVertexArray(0);
  GLint maxSamples = 0;
  gl::GetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  d.samples = std::min(options_.msaaSamples, static_cast<int>(maxSamples));
  if (d.samples <= 1) d.samples = 0;
  return true;
}

// Releases things in reverse order of creation: GL objects, context, window, video subsystem. Only
// a window or subsystem started by this class is shut down.
RenderSystem::~RenderSystem() {
  if (context_) {
    SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(context_));
    impl_.reset();  // GL objects go while their context is current
    // Meshes and textures that outlive the context forget their GPU copies.
    gl::SetContextAlive(false);
    gl::BumpContextGeneration();
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    // The backend's window outlives this system, so the hook has to go, or the backend would keep
    // swapping buffers for a context that has been deleted.
    if (!ownsWindow_)
      if (auto* sdl = dynamic_cast<SdlBackend*>(&engine_.backend())) sdl->SetPresentHook(nullptr, nullptr);
  }
  if (ownsWindow_ && window_) SDL_DestroyWindow(window_);
  if (ownsVideo_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (g_instance == this) g_instance = nullptr;
}

// Makes the frame targets match the given size, rebuilding them only when it changes. It may also
// set `samples` to 0, so RenderFrame chooses its framebuffer after this call.
void RenderSystem::EnsureTargets(int width, int height) {
  auto& d = *impl_;
  if (d.targetW == width && d.targetH == height && d.resolveFbo.valid()) return;
  d.targetW = width;
  d.targetH = height;
  GLuint fbo, tex, rb[3];
  gl::GenFramebuffers(1, &fbo);
  gl::GenTextures(1, &tex);
  // rb[0] is the depth buffer of the resolve target; rb[1] and rb[2] are colour and depth of the
  // multisampled one. Without multisampling the last two are deleted again below.
  gl::GenRenderbuffers(3, rb);
  d.resolveFbo = gl::Framebuffer(fbo);
  d.resolveColor = gl::Texture(tex);
  d.resolveDepth = gl::Renderbuffer(rb[0]);
  gl::BindTexture(GL_TEXTURE_2D, tex);
  gl::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl::BindRenderbuffer(GL_RENDERBUFFER, rb[0]);
  gl::RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
  gl::BindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  // The resolve target needs its own depth buffer because the scene is drawn straight into it when
  // multisampling is off.
  gl::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb[0]);
  if (gl::CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) KLOG_ERROR("render: frame target incomplete");
  if (d.samples > 0) {
    gl::GenFramebuffers(1, &fbo);
    d.msFbo = gl::Framebuffer(fbo);
    d.msColor = gl::Renderbuffer(rb[1]);
    d.msDepth = gl::Renderbuffer(rb[2]);
    gl::BindRenderbuffer(GL_RENDERBUFFER, rb[1]);
    gl::RenderbufferStorageMultisample(GL_RENDERBUFFER, d.samples, GL_RGBA8, width, height);
    gl::BindRenderbuffer(GL_RENDERBUFFER, rb[2]);
    gl::RenderbufferStorageMultisample(GL_RENDERBUFFER, d.samples, GL_DEPTH24_STENCIL8, width, height);
    gl::BindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[1]);
    gl::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb[2]);
    if (gl::CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      KLOG_WARN("render: no multisampled target; drawing without anti-aliasing");
      // From now on frames go straight to resolveFbo, which is already complete at this point.
      // Later resizes don't try multisampling again.
      d.samples = 0;
      d.msFbo.Reset();
    }
  } else {
    gl::DeleteRenderbuffers(2, &rb[1]);
  }
}

// [SECTION] Frame

void RenderSystem::OnRender() {
  if (!ok_) return;
  // A headless run waiting for its capture frame draws nothing nobody sees (drawing is
  // pure output: effects and layouts move in the frame's update phases).
  if (engine_.backend().headless() && !shotPath_.empty() && Time::frameCount() < shotFrame_) return;
  // On the capture frame the picture is drawn first and read back afterwards, within the same
  // call.
  RenderFrame();
  // `>=` rather than `==`, so a capture requested for a frame that has already passed is taken at
  // the next one drawn. Clearing the path makes it happen once.
  if (!shotPath_.empty() && Time::frameCount() >= shotFrame_) {
    bool written = Screenshot(shotPath_);
    shotPath_.clear();
    // The exit code reports the result: 0 if the file was written, 1 if not.
    if (shotQuit_) engine_.RequestQuit(written ? 0 : 1);
  }
}

void RenderSystem::RenderFrame() {
  if (!ok_) return;
  auto& d = *impl_;
  SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(context_));
  int w = options_.width, h = options_.height;
  if (w <= 0 || h <= 0) engine_.backend().DrawableSize(w, h);
  w = std::max(w, 1);
  h = std::max(h, 1);
  width_ = w;
  height_ = h;
  EnsureTargets(w, h);
  stats_ = {};
  gl::BindFramebuffer(GL_FRAMEBUFFER, d.samples > 0 ? d.msFbo.get() : d.resolveFbo.get());
  gl::Viewport(0, 0, w, h);
  gl::Disable(GL_SCISSOR_TEST);
  gl::DepthMask(GL_TRUE);
  gl::ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl::ClearColor(0, 0, 0, 1);
  gl::Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  gl::FrontFace(GL_CW);  // clockwise fronts survive the z flip in viewMatrix()
  gl::CullFace(GL_BACK);

  // A portrait's camera need not be enabled: it is drawn on its own, never with the screen.
  std::vector<Camera*> cameras = portrait_ ? std::vector<Camera*>{portrait_} : Camera::allCameras();
  std::stable_sort(cameras.begin(), cameras.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
  Light* light = Light::main();
  Vector3 lightDir = light ? light->transform().forward() : Vector3(0.3f, -1, 0.4f).normalized();
  Color lightColor = light ? light->color * light->intensity : Color(1, 1, 1);
  if (light && !light->isActiveAndEnabled()) lightColor = Color(0, 0, 0);
  const Color amb = RenderSettings::ambientLight;

  struct Item {
    Renderer* renderer;
    const Mesh* mesh;
    glm::mat4 model;
    const Material* material;
    float distance;
  };
  static const Material kDefault("Default");
  std::vector<Item> opaque, blended;
  for (Camera* cam : cameras) {
    if (!portrait_ && !cam->isActiveAndEnabled()) continue;
    int vx = static_cast<int>(cam->rect[0] * static_cast<float>(w)), vy = static_cast<int>(cam->rect[1] * static_cast<float>(h));
    int vw = std::max(1, static_cast<int>(cam->rect[2] * static_cast<float>(w)));
    int vh = std::max(1, static_cast<int>(cam->rect[3] * static_cast<float>(h)));
    gl::Viewport(vx, vy, vw, vh);
    gl::Enable(GL_SCISSOR_TEST);
    gl::Scissor(vx, vy, vw, vh);
    const glm::mat4 view = cam->viewMatrix();
    const glm::mat4 projection = cam->projectionMatrix(static_cast<float>(vw) / static_cast<float>(vh));
    const glm::mat4 vp = projection * view;
    const Vector3 camPos = cam->transform().position();
    const Vector3 camFwd = cam->transform().forward();

    switch (cam->clearFlags) {
      case CameraClearFlags::SolidColor:
        gl::ClearColor(cam->backgroundColor.r, cam->backgroundColor.g, cam->backgroundColor.b, 1);
        gl::Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        break;
      case CameraClearFlags::Sky: {
        gl::Clear(GL_DEPTH_BUFFER_BIT);
        gl::Disable(GL_DEPTH_TEST);
        gl::Disable(GL_BLEND);
        gl::Disable(GL_CULL_FACE);
        gl::UseProgram(d.sky.get());
        glm::mat4 inv = glm::inverse(vp);
        gl::UniformMatrix4fv(d.skyInvVP, 1, GL_FALSE, glm::value_ptr(inv));
        gl::Uniform3f(d.skyTop, cam->skyTop.r, cam->skyTop.g, cam->skyTop.b);
        gl::Uniform3f(d.skyHorizon, cam->skyHorizon.r, cam->skyHorizon.g, cam->skyHorizon.b);
        gl::Uniform3f(d.skyGround, cam->skyGround.r, cam->skyGround.g, cam->skyGround.b);
        gl::BindVertexArray(d.skyVao.get());
        gl::DrawArrays(GL_TRIANGLES, 0, 3);
        ++stats_.drawCalls;
        break;
      }
      case CameraClearFlags::Depth: gl::Clear(GL_DEPTH_BUFFER_BIT); break;
      case CameraClearFlags::Nothing: break;
    }

    // Frustum planes (Gribb-Hartmann) for skipping meshes wholly outside the view.
    glm::vec4 planes[6];
    {
      const glm::mat4 t = glm::transpose(vp);
      planes[0] = t[3] + t[0];
      planes[1] = t[3] - t[0];
      planes[2] = t[3] + t[1];
      planes[3] = t[3] - t[1];
      planes[4] = t[3] + t[2];
      planes[5] = t[3] - t[2];
      for (auto& p : planes) p /= glm::length(glm::vec3(p));
    }
    auto outside = [&](const Mesh& mesh, const glm::mat4& model) {
      const Bounds b = mesh.bounds();
      const glm::vec3 c = glm::vec3(model * glm::vec4(b.center().glm(), 1.0f));
      const glm::vec3 e = b.size().glm() * 0.5f;
      const float radius = glm::length(glm::vec3(glm::length(glm::vec3(model[0])) * e.x, glm::length(glm::vec3(model[1])) * e.y,
                                                 glm::length(glm::vec3(model[2])) * e.z));
      for (const auto& p : planes)
        if (glm::dot(glm::vec3(p), c) + p.w < -radius) return true;
      return false;
    };
    opaque.clear();
    blended.clear();
    for (Renderer* r : Renderer::allRenderers()) {
      if (!r->isActiveAndEnabled()) continue;
      if (!(cam->cullingMask & LayerMask::Of(r->gameObject().layer))) continue;
      glm::mat4 model(1.0f);
      const Mesh* mesh = r->PrepareDraw(camPos, model);
      if (!mesh || mesh->triangles.empty() || outside(*mesh, model)) continue;
      const Material* mat = r->sharedMaterial ? r->sharedMaterial.get() : &kDefault;
      const Vector3 center{model[3].x, model[3].y, model[3].z};
      float dist = Vector3::Dot(center - camPos, camFwd);
      (mat->blend == BlendMode::Opaque ? opaque : blended).push_back({r, mesh, model, mat, dist});
    }
    std::stable_sort(opaque.begin(), opaque.end(), [](const Item& a, const Item& b) {
      if (a.material->renderQueue != b.material->renderQueue) return a.material->renderQueue < b.material->renderQueue;
      if (a.renderer->sortingOrder != b.renderer->sortingOrder) return a.renderer->sortingOrder < b.renderer->sortingOrder;
      if (a.material != b.material) return a.material < b.material;
      return a.mesh < b.mesh;
    });
    std::stable_sort(blended.begin(), blended.end(), [](const Item& a, const Item& b) {
      if (a.material->renderQueue != b.material->renderQueue) return a.material->renderQueue < b.material->renderQueue;
      if (a.renderer->sortingOrder != b.renderer->sortingOrder) return a.renderer->sortingOrder < b.renderer->sortingOrder;
      return a.distance > b.distance;
    });

    gl::UseProgram(d.surface.get());
    gl::Uniform3f(d.su.lightDir, lightDir.x, lightDir.y, lightDir.z);
    gl::Uniform3f(d.su.lightColor, lightColor.r, lightColor.g, lightColor.b);
    gl::Uniform3f(d.su.ambient, amb.r, amb.g, amb.b);
    gl::Uniform3f(d.su.camPos, camPos.x, camPos.y, camPos.z);
    gl::Uniform3f(d.su.fogColor, cam->skyHorizon.r, cam->skyHorizon.g, cam->skyHorizon.b);
    gl::Uniform3f(d.su.fog, RenderSettings::fogStartDistance, RenderSettings::fogEndDistance,
                  RenderSettings::fog && cam->clearFlags == CameraClearFlags::Sky ? 1.0f : 0.0f);
    gl::Uniform1i(d.su.tex, 0);
    gl::ActiveTexture(GL_TEXTURE0);
    gl::Enable(GL_DEPTH_TEST);
    gl::DepthFunc(GL_LEQUAL);

    // Every draw is instanced: all model matrices of this camera go up in one buffer, and
    // runs of the same mesh and material (props, trees, coins) share one draw call.
    d.instances.clear();
    for (const Item& it : opaque) d.instances.push_back(it.model);
    for (const Item& it : blended) d.instances.push_back(it.model);
    gl::BindBuffer(GL_ARRAY_BUFFER, d.instanceVbo.get());
    gl::BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(d.instances.size() * sizeof(glm::mat4)), d.instances.data(),
                   GL_STREAM_DRAW);
    gl::UniformMatrix4fv(d.su.viewProj, 1, GL_FALSE, glm::value_ptr(vp));
    size_t instanceBase = 0;
    const Material* boundMaterial = nullptr;
    auto drawList = [&](std::vector<Item>& items, bool mergeRuns) {
      for (size_t i = 0; i < items.size();) {
        const Item& it = items[i];
        size_t run = 1;
        if (mergeRuns)
          while (i + run < items.size() && items[i + run].mesh == it.mesh && items[i + run].material == it.material &&
                 items[i + run].renderer->cullBackFaces() == it.renderer->cullBackFaces())
            ++run;
        const Material& m = *it.material;
        if (&m != boundMaterial) {
          boundMaterial = &m;
          gl::Uniform4f(d.su.color, m.color.r, m.color.g, m.color.b, m.color.a);
          gl::Uniform4f(d.su.uvST, m.mainTextureScale.x, m.mainTextureScale.y, m.mainTextureOffset.x, m.mainTextureOffset.y);
          gl::Uniform1f(d.su.lit, m.lit ? 1.0f : 0.0f);
          gl::Uniform3f(d.su.emission, m.emission.r, m.emission.g, m.emission.b);
          gl::BindTexture(GL_TEXTURE_2D, UploadTexture(m.mainTexture ? *m.mainTexture : *Texture2D::white()));
          switch (m.blend) {
            case BlendMode::Opaque:
              gl::Disable(GL_BLEND);
              gl::DepthMask(GL_TRUE);
              break;
            case BlendMode::Transparent:
              gl::Enable(GL_BLEND);
              gl::BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
              gl::DepthMask(GL_FALSE);
              break;
            case BlendMode::Additive:
              gl::Enable(GL_BLEND);
              gl::BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
              gl::DepthMask(GL_FALSE);
              break;
          }
        }
        if (m.doubleSided || !it.renderer->cullBackFaces())
          gl::Disable(GL_CULL_FACE);
        else
          gl::Enable(GL_CULL_FACE);
        const detail::GpuMeshData* gm = UploadMesh(*it.mesh);
        if (gm && gm->indexCount > 0) {
          gl::BindVertexArray(gm->vao.get());
          if (!gm->hasNormals) gl::VertexAttrib4f(1, 0, 1, 0, 0);
          if (!gm->hasUv) gl::VertexAttrib4f(2, 0, 0, 0, 0);
          if (!gm->hasColors) gl::VertexAttrib4f(3, 1, 1, 1, 1);
          gl::BindBuffer(GL_ARRAY_BUFFER, d.instanceVbo.get());
          for (GLuint col = 0; col < 4; ++col) {
            gl::EnableVertexAttribArray(4 + col);
            gl::VertexAttribPointer(4 + col, 4, GL_FLOAT, GL_FALSE, sizeof(glm::mat4),
                                    reinterpret_cast<const void*>(instanceBase * sizeof(glm::mat4) + col * sizeof(glm::vec4)));
            gl::VertexAttribDivisor(4 + col, 1);
          }
          gl::DrawElementsInstanced(GL_TRIANGLES, gm->indexCount, GL_UNSIGNED_INT, nullptr, static_cast<GLsizei>(run));
          ++stats_.drawCalls;
          stats_.triangles += gm->indexCount / 3 * static_cast<int>(run);
        }
        instanceBase += run;
        i += run;
      }
    };
    drawList(opaque, true);
    drawList(blended, false);
    gl::DepthMask(GL_TRUE);
    gl::Disable(GL_SCISSOR_TEST);
  }

  // UI overlay over the whole frame.
  gl::Viewport(0, 0, w, h);
  d.batch.Clear();
  if (const OverlayBuilder& overlay = Overlay().builder; overlay && !portrait_) overlay(d.batch, w, h);
  if (!d.batch.vertices().empty()) {
    gl::Disable(GL_DEPTH_TEST);
    gl::Disable(GL_CULL_FACE);
    gl::DepthMask(GL_FALSE);
    gl::Enable(GL_BLEND);
    gl::BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl::UseProgram(d.overlay.get());
    gl::Uniform2f(d.ovScreen, static_cast<float>(w), static_cast<float>(h));
    gl::Uniform1i(d.ovTex, 0);
    gl::Uniform1i(d.ovGlyphs, 1);
    gl::ActiveTexture(GL_TEXTURE1);
    gl::BindTexture(GL_TEXTURE_2D, UploadTexture(Overlay().glyphs ? *Overlay().glyphs : *Texture2D::white()));
    gl::ActiveTexture(GL_TEXTURE0);
    gl::BindVertexArray(d.overlayVao.get());
    const auto& verts = d.batch.vertices();
    const size_t quads = verts.size() / 4;
    gl::BindBuffer(GL_ARRAY_BUFFER, d.overlayVbo.get());
    gl::BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(verts.size() * sizeof(OverlayVertex)), verts.data(), GL_STREAM_DRAW);
    if (quads > d.overlayIboQuads) {
      d.overlayIboQuads = std::max(quads, d.overlayIboQuads * 2);
      std::vector<uint32_t> idx;
      idx.reserve(d.overlayIboQuads * 6);
      for (uint32_t q = 0; q < d.overlayIboQuads; ++q) idx.insert(idx.end(), {q * 4, q * 4 + 1, q * 4 + 2, q * 4, q * 4 + 2, q * 4 + 3});
      gl::BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * sizeof(uint32_t)), idx.data(), GL_STATIC_DRAW);
    }
    for (const auto& run : d.batch.runs()) {
      if (run.scissor.enabled) {
        gl::Enable(GL_SCISSOR_TEST);
        gl::Scissor(run.scissor.x, run.scissor.y, std::max(run.scissor.width, 0), std::max(run.scissor.height, 0));
      } else {
        gl::Disable(GL_SCISSOR_TEST);
      }
      gl::BindTexture(GL_TEXTURE_2D, UploadTexture(run.texture ? *run.texture : *Texture2D::white()));
      gl::DrawElements(GL_TRIANGLES, static_cast<GLsizei>(run.quadCount * 6), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(run.firstQuad * 6 * sizeof(uint32_t)));
      ++stats_.drawCalls;
      ++stats_.uiDrawCalls;
      stats_.triangles += static_cast<int>(run.quadCount * 2);
    }
    gl::Disable(GL_SCISSOR_TEST);
    gl::DepthMask(GL_TRUE);
  }
  gl::BindVertexArray(0);

  if (d.samples > 0) {
    gl::BindFramebuffer(GL_READ_FRAMEBUFFER, d.msFbo.get());
    gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, d.resolveFbo.get());
    gl::BlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  if (!ownsWindow_ && !portrait_) {
    int dw = w, dh = h;
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    gl::BindFramebuffer(GL_READ_FRAMEBUFFER, d.resolveFbo.get());
    gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl::BlitFramebuffer(0, 0, w, h, 0, 0, dw, dh, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  }
  gl::BindFramebuffer(GL_FRAMEBUFFER, d.resolveFbo.get());
  d.drewFrame = true;
}

// [SECTION] Capture

std::shared_ptr<Texture2D> RenderSystem::RenderPortrait(Camera& camera, int width, int height) {
  if (!ok_ || width <= 0 || height <= 0) return nullptr;
  const RenderOptions screen = options_;
  const RenderStats stats = stats_;
  options_.width = width;
  options_.height = height;
  portrait_ = &camera;
  RenderFrame();
  std::vector<uint8_t> px = ReadPixels();
  portrait_ = nullptr;
  options_ = screen;
  stats_ = stats;  // the frame's own figures, not the portrait's
  if (px.size() != size_t(width) * size_t(height) * 4) return nullptr;
  auto tex = std::make_shared<Texture2D>(width, height, Color::clear());
  const Color bg = camera.backgroundColor;
  const auto key = [](float c) { return uint8_t(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f)); };
  const uint8_t kr = key(bg.r), kg = key(bg.g), kb = key(bg.b);
  for (size_t i = 0; i < px.size(); i += 4) {
    const bool background = camera.clearFlags == CameraClearFlags::SolidColor && px[i] == kr && px[i + 1] == kg && px[i + 2] == kb;
    px[i + 3] = background ? 0 : 255;
  }
  tex->mutablePixels() = std::move(px);
  tex->name = "portrait";
  tex->mipmaps = false;
  tex->wrapMode = TextureWrapMode::Clamp;
  tex->Apply();
  return tex;
}

std::vector<uint8_t> RenderSystem::ReadPixels() {
  std::vector<uint8_t> px;
  // An empty result means that no frame is available, and Screenshot takes it as failure.
  if (!ok_ || !impl_->drewFrame) return px;
  SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(context_));
  px.resize(static_cast<size_t>(width_) * height_ * 4);
  gl::BindFramebuffer(GL_FRAMEBUFFER, impl_->resolveFbo.get());
  gl::PixelStorei(GL_PACK_ALIGNMENT, 1);
  // GL returns the bottom row first. Screenshot turns the rows over; other callers get them as
  // they are.
  gl::ReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  return px;
}

Color RenderSystem::ReadPixel(int x, int y) {
  // Coordinates outside the last frame give the clear colour instead of an error. y counts from
  // the bottom, as in ReadPixels.
  if (!ok_ || !impl_->drewFrame || x < 0 || y < 0 || x >= width_ || y >= height_) return Color::clear();
  SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(context_));
  uint8_t p[4] = {};
  gl::BindFramebuffer(GL_FRAMEBUFFER, impl_->resolveFbo.get());
  gl::PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl::ReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

bool RenderSystem::Screenshot(const std::string& path) {
  std::vector<uint8_t> px = ReadPixels();
  if (px.empty()) {
    KLOG_ERROR("screenshot %s: nothing has been drawn", path.c_str());
    return false;
  }
  const size_t row = static_cast<size_t>(width_) * 4;
  std::vector<uint8_t> flipped(px.size());
  for (int y = 0; y < height_; ++y) {
    // PNG rows run from the top, so the order is reversed: with a height of 720, output row 0
    // comes from row 719.
    std::memcpy(&flipped[static_cast<size_t>(y) * row], &px[static_cast<size_t>(height_ - 1 - y) * row], row);
    for (size_t x = 3; x < row; x += 4) flipped[static_cast<size_t>(y) * row + x] = 255;  // a screen is opaque
  }
  if (!stbi_write_png(path.c_str(), width_, height_, 4, flipped.data(), static_cast<int>(row))) {
    KLOG_ERROR("screenshot: cannot write %s", path.c_str());
    return false;
  }
  KLOG_INFO("screenshot written to %s (%dx%d)", path.c_str(), width_, height_);
  return true;
}

// Only stores the request; OnRender carries it out after drawing the first frame numbered `frame`
// or later. A second call before then replaces the first.
void RenderSystem::ScreenshotAt(std::string path, int frame, bool quitAfter) {
  shotPath_ = std::move(path);
  shotFrame_ = frame;
  shotQuit_ = quitAfter;
}

bool ScreenCapture::CaptureScreenshot(const std::string& path) {
  // Needs an existing render system, but not a working one: if that has no context or hasn't drawn
  // yet, Screenshot itself logs the error and returns false.
  if (!g_instance) {
    KLOG_WARN("screenshot %s: no renderer is running", path.c_str());
    return false;
  }
  return g_instance->Screenshot(path);
}

}  // namespace kelvo
