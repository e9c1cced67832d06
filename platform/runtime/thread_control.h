// What CreateThread shares with the test-control API: the live threads it
// started (by start routine and parameter) and the failures tests inject.
#pragma once

#include "base/types.h"

namespace velmora::platform {

// CreateThread's injected failure: true (with the error to report in *error)
// when this call is to fail.
bool thread_creation_should_fail(DWORD* error);

// Called on the new thread before CreateThread returns, and on that thread when
// it exits; threads the stand-in did not start are never counted.
void thread_started(const void* start, const void* parameter);
void thread_exiting();

}  // namespace velmora::platform
