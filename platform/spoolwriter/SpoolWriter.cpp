// The spool-writer library the raster library writes a job through when its
// output channel names one: SO_WriteSpool hands the bytes to WritePrinter
// of the process's spooler, on the printer handle the channel carries.
// The spooler is the one shared library of the process, so the bytes join
// the job it keeps for the handle; a handle it does not know gets 0
// (nothing written).
#include <cstdint>

#include "platform/spooler/Spooler.h"

extern "C" __attribute__((visibility("default"))) int SO_WriteSpool(uint32_t handle, const void* data,
                                                                    uint32_t length, uint32_t* written) {
  if (written != nullptr) *written = 0;
  uint32_t done = 0;
  const int ok = WritePrinter(handle, data, length, &done);
  if (written != nullptr) *written = done;
  return ok != 0 && done == length ? 1 : 0;
}
