// The engine core in one include: objects, components, scenes, time, coroutines, input,
// animation and the engine instance.
#pragma once

#include "engine/core/animator.h"
#include "engine/core/component.h"
#include "engine/core/coroutine.h"
#include "engine/core/engine.h"
#include "engine/core/engine_system.h"
#include "engine/core/gameobject.h"
#include "engine/core/input.h"
#include "engine/core/log.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/prefab.h"
#include "engine/core/scene.h"
#include "engine/core/settings.h"
#include "engine/core/singleton.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
