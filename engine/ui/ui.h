// The UI toolkit's public face: canvases and rectangles, images and text, widgets and the
// event system. UI objects are made with CreateUIObject(name, parent) and laid out in a
// reference resolution of 1920x1080 (see Canvas).
#pragma once

#include "engine/ui/event_system.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_event.h"
#include "engine/ui/widgets.h"
