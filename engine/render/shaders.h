// The forward renderer's GLSL sources (engine/render/render_system.cpp builds them): the
// lit/unlit surface, the sky gradient and the UI overlay. The GLSL version line is put in
// front by gl::BuildProgram.
#pragma once

namespace kelvo::detail {

inline constexpr const char* kSurfaceVS = R"(
in vec3 a_pos; in vec3 a_normal; in vec2 a_uv; in vec4 a_color; in mat4 a_model;
uniform mat4 u_viewProj; uniform vec4 u_uvST;
out vec3 v_normal; out vec2 v_uv; out vec4 v_color; out vec3 v_world;
void main() {
  vec4 world = a_model * vec4(a_pos, 1.0);
  v_world = world.xyz;
  v_normal = transpose(inverse(mat3(a_model))) * a_normal;
  v_uv = a_uv * u_uvST.xy + u_uvST.zw;
  v_color = a_color;
  gl_Position = u_viewProj * world;
})";
inline constexpr const char* kSurfaceFS = R"(
in vec3 v_normal; in vec2 v_uv; in vec4 v_color; in vec3 v_world;
uniform vec4 u_color; uniform sampler2D u_tex; uniform float u_lit;
uniform vec3 u_lightDir; uniform vec3 u_lightColor; uniform vec3 u_ambient; uniform vec3 u_emission;
uniform vec3 u_camPos; uniform vec3 u_fogColor; uniform vec3 u_fog;
out vec4 o_color;
void main() {
  vec4 base = texture(u_tex, v_uv) * u_color * v_color;
  vec3 c = base.rgb;
  if (u_lit > 0.5) {
    vec3 n = normalize(v_normal);
    if (!gl_FrontFacing) n = -n;
    float diffuse = max(dot(n, -u_lightDir), 0.0);
    // Sky light from above, a darker bounce from below: faces read apart even in shade.
    vec3 ambient = u_ambient * (0.8 + 0.2 * n.y);
    c = base.rgb * (ambient + u_lightColor * diffuse);
  }
  c += u_emission;
  float f = u_fog.z * clamp((length(v_world - u_camPos) - u_fog.x) / max(u_fog.y - u_fog.x, 0.001), 0.0, 1.0);
  o_color = vec4(mix(c, u_fogColor, f), base.a);
})";
inline constexpr const char* kSkyVS = R"(
in vec2 a_pos;
out vec2 v_ndc;
void main() { v_ndc = a_pos; gl_Position = vec4(a_pos, 0.0, 1.0); })";
inline constexpr const char* kSkyFS = R"(
in vec2 v_ndc;
uniform mat4 u_invViewProj; uniform vec3 u_top; uniform vec3 u_horizon; uniform vec3 u_ground;
out vec4 o_color;
void main() {
  vec4 a = u_invViewProj * vec4(v_ndc, -1.0, 1.0);
  vec4 b = u_invViewProj * vec4(v_ndc, 1.0, 1.0);
  vec3 dir = normalize(b.xyz / b.w - a.xyz / a.w);
  float h = dir.y;
  vec3 c = h >= 0.0 ? mix(u_horizon, u_top, pow(clamp(h, 0.0, 1.0), 0.55))
                    : mix(u_horizon, u_ground, pow(clamp(-h, 0.0, 1.0), 0.4));
  o_color = vec4(c, 1.0);
})";
inline constexpr const char* kOverlayVS = R"(
in vec2 a_pos; in vec2 a_uv; in vec4 a_color; in vec2 a_local; in vec2 a_half; in vec3 a_shape;
uniform vec2 u_screen;
out vec2 v_uv; out vec4 v_color; out vec2 v_local; out vec2 v_half; out vec3 v_shape;
void main() {
  v_uv = a_uv; v_color = a_color; v_local = a_local; v_half = a_half; v_shape = a_shape;
  gl_Position = vec4(a_pos / u_screen * 2.0 - 1.0, 0.0, 1.0);
})";
inline constexpr const char* kOverlayFS = R"(
in vec2 v_uv; in vec4 v_color; in vec2 v_local; in vec2 v_half; in vec3 v_shape;
uniform sampler2D u_tex; uniform sampler2D u_glyphs;
out vec4 o_color;
void main() {
  float mode = v_shape.z;
  if (mode < 0.5) {
    o_color = texture(u_tex, v_uv) * v_color;
  } else if (mode < 1.5) {
    // Signed distance text: 0.5 is the outline of the glyph; v_shape.x grows it (bold,
    // outlines); v_shape.y is the edge width in distance units (anti-aliasing).
    float d = texture(u_glyphs, v_uv).r;
    float w = max(v_shape.y, fwidth(d) * 0.75);
    float edge = 0.5 - v_shape.x;
    o_color = vec4(v_color.rgb, v_color.a * smoothstep(edge - w, edge + w, d));
  } else {
    vec2 q = abs(v_local) - v_half + vec2(v_shape.x);
    float dist = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - v_shape.x;
    float soft = max(v_shape.y, 0.001);
    float a = 1.0 - smoothstep(-soft, soft, dist);
    o_color = texture(u_tex, v_uv) * v_color;
    o_color.a *= a;
  }
})";

}  // namespace kelvo::detail
