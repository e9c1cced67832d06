// Hooks of the test-control API for the stand-in's pieces.
#pragma once

namespace velmora::platform {

// Adds a function that velmora_control_reset_host() calls to put a piece's host
// state back to what it was at load (injected failures, caches, ...). Hooks run
// in the order they were added; adding the same hook twice adds it once.
// Safe from set-up constructors. Returns false when the hook table is full.
bool register_reset_hook(void (*hook)());

}  // namespace velmora::platform
