// A watermark library for the driver's calls: it keeps what it was given
// for the test to read back.  FAKE_BARE has only the handle creation.
#include <cstdint>
#include <cstring>
#include <string>

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT uintptr_t KELVO_CreateHandle(const char*, const char*, const char*, int32_t ui) {
  return static_cast<uintptr_t>(ui);
}

#if !defined(FAKE_BARE)
namespace {
// Handle 99 is refused by every call.
constexpr uintptr_t kRefusing = 99;
std::string g_mark;
uint8_t g_jobInfo[800];
}  // namespace

EXPORT int KELVO_ReleaseHandle(uintptr_t h) { return h == kRefusing ? 0 : 1; }
EXPORT int KELVO_SetQLWSettings(uintptr_t h, int32_t a, int32_t, int32_t, int32_t) {
  return h == kRefusing ? 0 : a;
}
EXPORT int KELVO_AddMark(uintptr_t h, const char* a, const char* b) {
  if (h == kRefusing) return 0;
  g_mark = std::string(a) + "|" + b;
  return 1;
}
EXPORT int KELVO_SetJobInfo(uintptr_t h, const void* record) {
  if (h == kRefusing) return 0;
  std::memcpy(g_jobInfo, record, sizeof g_jobInfo);
  return 1;
}
EXPORT const char* Fake_LastMark() { return g_mark.c_str(); }
EXPORT const uint8_t* Fake_LastJobInfo() { return g_jobInfo; }
#endif
