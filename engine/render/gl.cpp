/*
 * Fills the GL function pointers, keeps the state of the current context and builds shader
 * programs. Load has to succeed before anything here calls GL, and SetDesktop must be right before
 * BuildProgram, because Compile picks the shader version from it. Handle compares its stored
 * generation with ContextGeneration and checks ContextAlive before it calls a delete wrapper.
 */
#include "engine/render/gl.h"

#include <SDL.h>

#include <string>

#include "engine/core/log.h"

namespace kelvo::gl {
namespace {
// Starts at 1 so that it differs from the 0 in a default Handle.
uint32_t g_generation = 1;
bool g_alive = false;
bool g_desktop = false;
}  // namespace

bool Load() {
  bool ok = true;
// Keeps going after a missing name, so one run logs all the gaps.
#define KELVO_GL_LOAD(name)                                                              \
  name = reinterpret_cast<decltype(name)>(SDL_GL_GetProcAddress("gl" #name));           \
  if (!name) {                                                                           \
    KLOG_ERROR("GL: entry point gl%s is missing", #name);                                \
    ok = false;                                                                          \
  }
  KELVO_GL_FUNCTIONS(KELVO_GL_LOAD)
#undef KELVO_GL_LOAD
  return ok;
}

uint32_t ContextGeneration() { return g_generation; }
void BumpContextGeneration() { ++g_generation; }
bool ContextAlive() { return g_alive; }
void SetContextAlive(bool alive) { g_alive = alive; }
bool IsDesktop() { return g_desktop; }
void SetDesktop(bool desktop) { g_desktop = desktop; }

// Handle needs a function known at compile time that takes one id, whereas the loaded pointers are
// variables and most take a count and an array.
void DeleteBuffer(GLuint id) { DeleteBuffers(1, &id); }
void DeleteTexture(GLuint id) { DeleteTextures(1, &id); }
void DeleteVertexArray(GLuint id) { DeleteVertexArrays(1, &id); }
void DeleteProgramObject(GLuint id) { DeleteProgram(id); }
void DeleteFramebuffer(GLuint id) { DeleteFramebuffers(1, &id); }
void DeleteRenderbuffer(GLuint id) { DeleteRenderbuffers(1, &id); }

namespace {
GLuint Compile(const char* label, GLenum type, const char* body) {
  std::string src = g_desktop ? "#version 330 core\n" : "#version 300 es\n";
  // ES fragment shaders have no default float precision; desktop GLSL accepts the line without
  // effect.
  src += "precision highp float;\n";
  src += body;
  GLuint s = CreateShader(type);
  const char* text = src.c_str();
  ShaderSource(s, 1, &text, nullptr);
  CompileShader(s);
  GLint status = 0;
  GetShaderiv(s, GL_COMPILE_STATUS, &status);
  if (!status) {
    char log[2048] = {};
    GetShaderInfoLog(s, sizeof log, nullptr, log);
    KLOG_ERROR("GL: %s %s shader does not compile: %s", label, type == GL_VERTEX_SHADER ? "vertex" : "fragment", log);
    DeleteShader(s);
    return 0;
  }
  return s;
}
}  // namespace

Program BuildProgram(const char* label, const char* vertexBody, const char* fragmentBody,
                     std::initializer_list<const char*> attributes) {
  // Both stages compile before the check, so errors in both are logged together.
  GLuint vs = Compile(label, GL_VERTEX_SHADER, vertexBody);
  GLuint fs = Compile(label, GL_FRAGMENT_SHADER, fragmentBody);
  if (!vs || !fs) {
    if (vs) DeleteShader(vs);
    if (fs) DeleteShader(fs);
    return {};
  }
  GLuint p = CreateProgram();
  AttachShader(p, vs);
  AttachShader(p, fs);
  GLuint loc = 0;
  // Locations take effect at link time, so they must be bound before LinkProgram.
  for (const char* a : attributes) BindAttribLocation(p, loc++, a);
  LinkProgram(p);
  // An attached shader is merely marked for deletion and goes away with the program.
  DeleteShader(vs);
  DeleteShader(fs);
  GLint status = 0;
  GetProgramiv(p, GL_LINK_STATUS, &status);
  if (!status) {
    char log[2048] = {};
    GetProgramInfoLog(p, sizeof log, nullptr, log);
    KLOG_ERROR("GL: %s program does not link: %s", label, log);
    DeleteProgram(p);
    return {};
  }
  return Program(p);
}

}  // namespace kelvo::gl
