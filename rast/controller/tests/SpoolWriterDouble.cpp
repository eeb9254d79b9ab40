// A spool-writer library for the controller's tests: SO_WriteSpool writes to
// the file descriptor it is handed as the printer handle.
#include <unistd.h>

#include <cstdint>

extern "C" __attribute__((visibility("default"))) int SO_WriteSpool(uint32_t handle,
                                                                    const void* data,
                                                                    uint32_t length,
                                                                    uint32_t* written) {
  const ssize_t n = ::write(static_cast<int>(handle), data, length);
  if (written != nullptr) *written = n < 0 ? 0 : static_cast<uint32_t>(n);
  return n == static_cast<ssize_t>(length) ? 1 : 0;
}
