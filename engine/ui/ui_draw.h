// Internal: the UI's drawing into the renderer's overlay batch.
#pragma once

namespace kelvo::detail {
// Registers the UI overlay with the renderer (idempotent).
void InstallUIOverlay();
}  // namespace kelvo::detail
