/* velmora: the Win32 base API over libvelmora.so and libvelmora-platform.so.
 *
 * One header per family, each valid C11 and C++ (WCHAR is char16_t, DWORD and LONG are
 * 32 bits, handles and pointers 64). They hold every export libvelmora.so carries today
 * and the types, records and constants a caller passes to them; `velmora exports`
 * lists the exports that are built.
 *
 * These are the library's own declarations: src/<family>/<family>.h includes
 * <velmora/<family>.h>, so the library is compiled against exactly these prototypes and
 * record layouts. A family that gains an export declares it in its header here (a new
 * family adds its header and an #include below) and marks its row built in the export
 * manifest; tests/exports/install_test.py fails while a built export is undeclared.
 * C++-only helpers, internal records and namespaces stay in src/. */
#ifndef VELMORA_VELMORA_H
#define VELMORA_VELMORA_H

#include <velmora/types.h>
#include <velmora/errors.h>
#include <velmora/records.h>
#include <velmora/frame.h>
#include <velmora/time_zone.h>
#include <velmora/path.h>
#include <velmora/file.h>
#include <velmora/volume.h>
#include <velmora/pipe.h>
#include <velmora/sync.h>
#include <velmora/memory.h>
#include <velmora/process.h>
#include <velmora/activation.h>
#include <velmora/console.h>
#include <velmora/module.h>
#include <velmora/nls.h>
#include <velmora/locale.h>
#include <velmora/registry.h>
#include <velmora/message.h>
#include <velmora/security.h>
#include <velmora/atom.h>
#include <velmora/threadpool.h>
#include <velmora/system.h>

#endif /* VELMORA_VELMORA_H */
