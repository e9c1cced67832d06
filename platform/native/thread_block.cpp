#include "base/teb.h"
static thread_local TEB* current;
extern "C" __attribute__((visibility("default"))) TEB* NtCurrentTeb() {
    if (!current) current = new TEB{};
    return current;
}
