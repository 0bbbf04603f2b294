// The renderer's public face: cameras, the light, meshes and their builders, materials,
// textures, renderers, particles, trails, lines and the render system.
#pragma once

#include "engine/render/components.h"
#include "engine/render/effects.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"
