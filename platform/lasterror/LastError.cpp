// Per-thread last-error value.
#include "platform/lasterror/LastError.h"

namespace {
// Held per thread, so one thread's failure never overwrites another's code.
thread_local uint32_t lastError = ERROR_SUCCESS;
}

uint32_t GetLastError() { return lastError; }

void SetLastError(uint32_t code) { lastError = code; }
