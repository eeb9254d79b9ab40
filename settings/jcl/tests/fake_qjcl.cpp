// A job-control string library for the header's tests: each text names
// the call and its arguments, so a test sees what the driver passed.
// FAKE_QJCL_EVIL in the environment makes every text try to add a line;
// FAKE_QJCL_FAIL makes every call fail; FAKE_NO_HOSTNAME leaves one
// function out.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int Put(char* out, uint32_t* size, const char* text) {
  if (std::getenv("FAKE_QJCL_FAIL") != nullptr) return 0;
  if (std::getenv("FAKE_QJCL_EVIL") != nullptr) text = "X\r\n@PJL EVIL=\"1\"";
  std::snprintf(out, *size, "%s", text);
  *size = static_cast<uint32_t>(std::strlen(out));
  return 1;
}
}  // namespace

EXPORT int DHGetQJCLStringOfNup(uint16_t code, char* out, uint32_t* size, uint32_t* extra) {
  char t[32];
  std::snprintf(t, sizeof t, "@NUP=%u", code);
  *extra = 0;
  return Put(out, size, t);
}
EXPORT int DHGetQJCLStringOfHostAddress(char* out, uint32_t* size, uint32_t* extra) {
  *extra = 0;
  return Put(out, size, "@HADR=127.0.0.1");
}
EXPORT int DHGetQJCLStringOfJobOwnerFromInputA(uint16_t mode, const char* owner, uint16_t pages, uint16_t tray,
                                               char* out, uint32_t* size, uint32_t* extra) {
  char t[128];
  std::snprintf(t, sizeof t, "@OWNI=%u:%s:%u:%u", mode, owner, pages, tray);
  *extra = 0;
  return Put(out, size, t);
}
EXPORT int DHGetQJCLStringOfJobOwnerStringFromUserHostName(uint16_t mode, uint16_t pages, uint16_t tray, char* out,
                                                           uint32_t* size, uint32_t* extra) {
  char t[64];
  std::snprintf(t, sizeof t, "@OWNU=%u:%u:%u", mode, pages, tray);
  *extra = 0;
  return Put(out, size, t);
}
#if !defined(FAKE_NO_HOSTNAME)
EXPORT int DHGetQJCLStringOfHostNameEx(uint16_t kind, char* out, uint32_t* size, uint32_t zero, uint32_t* extra) {
  char t[32];
  std::snprintf(t, sizeof t, "@HNAM=host%u:%u", kind, zero);
  *extra = 0;
  return Put(out, size, t);
}
#endif
