// Shared internals of the stand-in: the order in which its pieces set
// themselves up when libvelmora-platform.so is loaded.
//
// Each piece runs its set-up from a constructor with one of these priorities,
// so the process heap exists before the process block, and the process block
// before the host's drives, the object namespace and the key store. State used
// during set-up must be constinit or created on first use: ordinary global
// objects are constructed only after every prioritised constructor has run.
#pragma once

#define VELMORA_SETUP(priority) __attribute__((constructor(priority)))

namespace velmora::platform {

inline constexpr int SETUP_HEAP = 101;           // the process heap
inline constexpr int SETUP_PROCESS = 102;        // process block, parameters, environment, first thread
inline constexpr int SETUP_GATEWAY = 103;        // shared user data page, gateway page (104: host services register)
inline constexpr int SETUP_DRIVES = 110;         // the host's drive roots
inline constexpr int SETUP_FLS = 115;            // fiber-local storage (its exit hook runs before the wait engine's)
inline constexpr int SETUP_OBJECTS = 120;        // object namespace, \BaseNamedObjects
inline constexpr int SETUP_KEY_STORE = 130;      // registry key store and its seeds

}  // namespace velmora::platform
