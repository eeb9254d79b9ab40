// The spool-writer library the raster library writes a job through when its
// output channel names one: SO_WriteSpool hands the bytes to WritePrinter
// of the process's spooler, on the printer handle the channel carries.
// WritePrinter is taken from the process that loaded the library (the
// spooler's host exports it), so the bytes join the job that host keeps for
// the handle; a process without a spooler gets 0 (nothing written).
#include <dlfcn.h>

#include <cstdint>
#include <type_traits>

#include "platform/spooler/Spooler.h"

namespace {

using WritePrinterFn = int (*)(uint32_t, const void*, uint32_t, uint32_t*);
// The symbol looked up below is this declaration's mangled name: a change
// of its signature must change the name too.
static_assert(std::is_same_v<WritePrinterFn, decltype(&WritePrinter)>, "WritePrinter's signature");

WritePrinterFn HostWritePrinter() {
  // The spooler stand-in's WritePrinter(uint32_t, const void*, uint32_t, uint32_t*).
  static const auto fn = reinterpret_cast<WritePrinterFn>(dlsym(RTLD_DEFAULT, "_Z12WritePrinterjPKvjPj"));
  return fn;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int SO_WriteSpool(uint32_t handle, const void* data,
                                                                    uint32_t length, uint32_t* written) {
  if (written != nullptr) *written = 0;
  const WritePrinterFn write = HostWritePrinter();
  if (write == nullptr) return 0;
  uint32_t done = 0;
  const int ok = write(handle, data, length, &done);
  if (written != nullptr) *written = done;
  return ok != 0 && done == length ? 1 : 0;
}
