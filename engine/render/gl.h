// OpenGL ES 3.0 entry points, loaded at run time through SDL so that the same code runs on
// a GL ES context (phones, Mesa's EGL) and a desktop GL 3.3 core context. Call them as
// gl::Clear(...). Internal to the renderer and the UI drawing; game code never includes it.
#pragma once

#include <GLES3/gl3.h>

#include <cstdint>
#include <utility>

namespace kelvo::gl {

#define KELVO_GL_FUNCTIONS(X)                                                                          \
  X(GetString) X(GetError) X(GetIntegerv) X(Viewport) X(Clear) X(ClearColor) X(ClearDepthf) X(Enable)  \
  X(Disable) X(BlendFunc) X(BlendFuncSeparate) X(DepthMask) X(DepthFunc) X(CullFace) X(FrontFace)      \
  X(Scissor) X(ColorMask) X(CreateShader) X(ShaderSource) X(CompileShader) X(GetShaderiv)              \
  X(GetShaderInfoLog) X(CreateProgram) X(AttachShader) X(LinkProgram) X(GetProgramiv)                 \
  X(GetProgramInfoLog) X(DeleteShader) X(DeleteProgram) X(UseProgram) X(GetUniformLocation)           \
  X(Uniform1i) X(Uniform1f) X(Uniform2f) X(Uniform3f) X(Uniform4f) X(Uniform4fv) X(UniformMatrix4fv)  \
  X(UniformMatrix3fv) X(BindAttribLocation) X(GenBuffers) X(DeleteBuffers) X(BindBuffer)              \
  X(BufferData) X(BufferSubData) X(GenVertexArrays) X(DeleteVertexArrays) X(BindVertexArray)          \
  X(EnableVertexAttribArray) X(DisableVertexAttribArray) X(VertexAttribPointer) X(VertexAttrib4f)     \
  X(DrawArrays) X(DrawElements) X(DrawElementsInstanced) X(VertexAttribDivisor) X(GenTextures) X(DeleteTextures) X(BindTexture) X(ActiveTexture)      \
  X(TexImage2D) X(TexSubImage2D) X(TexParameteri) X(PixelStorei) X(GenerateMipmap)                    \
  X(GenFramebuffers) X(DeleteFramebuffers) X(BindFramebuffer) X(FramebufferTexture2D)                 \
  X(FramebufferRenderbuffer) X(CheckFramebufferStatus) X(GenRenderbuffers) X(DeleteRenderbuffers)     \
  X(BindRenderbuffer) X(RenderbufferStorage) X(RenderbufferStorageMultisample) X(BlitFramebuffer)     \
  X(ReadPixels) X(ReadBuffer) X(Finish) X(Flush)

#define KELVO_GL_DECLARE(name) inline decltype(&::gl##name) name = nullptr;
KELVO_GL_FUNCTIONS(KELVO_GL_DECLARE)
#undef KELVO_GL_DECLARE

// Loads every entry point from the current context; false (logged) if one is missing.
bool Load();
// Bumped each time a context is created or destroyed; GPU objects made under an older
// generation are forgotten instead of deleted (their context, and they with it, are gone).
uint32_t ContextGeneration();
void BumpContextGeneration();
// True while a context made by the render system is current.
bool ContextAlive();
void SetContextAlive(bool alive);
// True for a desktop GL core context (shaders get "#version 330 core" instead of "300 es").
bool IsDesktop();
void SetDesktop(bool desktop);

// A move-only GL object name with its deleter; safe to destroy after the context went away.
template <void (*Delete)(GLuint)>
class Handle {
 public:
  Handle() = default;
  explicit Handle(GLuint id) : id_(id), generation_(ContextGeneration()) {}
  ~Handle() { Reset(); }
  Handle(Handle&& o) noexcept : id_(std::exchange(o.id_, 0)), generation_(o.generation_) {}
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      Reset();
      id_ = std::exchange(o.id_, 0);
      generation_ = o.generation_;
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  GLuint get() const { return valid() ? id_ : 0; }
  // False once the context it was made in is gone.
  bool valid() const { return id_ != 0 && generation_ == ContextGeneration() && ContextAlive(); }
  void Reset() {
    if (valid()) Delete(id_);
    id_ = 0;
  }

 private:
  GLuint id_ = 0;
  uint32_t generation_ = 0;
};

void DeleteBuffer(GLuint id);
void DeleteTexture(GLuint id);
void DeleteVertexArray(GLuint id);
void DeleteProgramObject(GLuint id);
void DeleteFramebuffer(GLuint id);
void DeleteRenderbuffer(GLuint id);
using Buffer = Handle<DeleteBuffer>;
using Texture = Handle<DeleteTexture>;
using VertexArray = Handle<DeleteVertexArray>;
using Program = Handle<DeleteProgramObject>;
using Framebuffer = Handle<DeleteFramebuffer>;
using Renderbuffer = Handle<DeleteRenderbuffer>;

// Compiles and links a program from the bodies of a vertex and a fragment shader (without
// #version). Attribute locations are bound in order of `attributes`. Empty on failure (logged).
Program BuildProgram(const char* label, const char* vertexBody, const char* fragmentBody,
                     std::initializer_list<const char*> attributes);

}  // namespace kelvo::gl
