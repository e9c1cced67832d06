// Exports of the synchronization family: events, mutexes, semaphores,
// waitable timers, waits and sleeps, condition-variable sleeps, one-time
// initialisation, address waits, critical-section initialisation and the
// object-attributes builder. They are published in <velmora/sync.h>.
#pragma once

#include <velmora/sync.h>

#include "base/records.h"
#include "base/types.h"
