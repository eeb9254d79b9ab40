// A document-monitor client for the loader's tests.  FAKE_NO_DATA_EX leaves
// out the newer data entry; FAKE_BROKEN leaves out a required one.  What it
// receives is kept for the test to read through FakeLast.
#include <cstdint>
#include <cstring>
#include <vector>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::vector<uint8_t> g_last;
int g_session = 0;
}  // namespace

EXPORT void* RdmInitializeDocMon(intptr_t arg) {
  g_session = static_cast<int>(arg);
  return &g_session;
}
EXPORT int RdmUnInitializeDocMon(void* s) { return s == &g_session ? 77 : 0; }
EXPORT int RdmExecDocMon(void* s) { return s == &g_session ? 1 : 0; }
EXPORT int RdmCreateJobId(void*, char* b) {
  std::strcpy(b, "JOB-1");
  return 1;
}
EXPORT int RdmCreateClientId(void*, char* b) {
  std::strcpy(b, "CLIENT-1");
  return 1;
}
EXPORT int RdmSetRdmData(void*, const void* data) {
  const auto* r = static_cast<const uint8_t*>(data);
  uint32_t n;
  std::memcpy(&n, r, 4);
  g_last.assign(r, r + 532 + 660 * n);
  return 2;
}
#if !defined(FAKE_NO_DATA_EX)
EXPORT int RdmSetRdmDataEx(void*, const void* data) {
  const auto* r = static_cast<const uint8_t*>(data);
  uint32_t n;
  std::memcpy(&n, r + 4, 4);
  g_last.assign(r, r + 604 + 812 * n);
  return 3;
}
#endif
EXPORT int RdmSetGroupStyle() { return 0; }
#if !defined(FAKE_BROKEN)
EXPORT int RdmSetJobId() { return 0; }
#endif
EXPORT int RdmSetDestinationCount() { return 0; }
EXPORT int RdmSetPortName() { return 0; }
EXPORT int RdmSetFriendlyName() { return 0; }
EXPORT int RdmSetParamStyle() { return 0; }
EXPORT int RdmExecDocMonPreferences() { return 0; }
EXPORT int RdmSetJobDestinations() { return 0; }
EXPORT const uint8_t* FakeLast(size_t* n) {
  *n = g_last.size();
  return g_last.data();
}
