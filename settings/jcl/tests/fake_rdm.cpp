// A document-monitor client for the job identity's tests.  The identifiers
// it hands out come from FAKE_RDM_CLIENT and FAKE_RDM_JOB; the last record
// it was given is kept for FakeLast.  FAKE_NO_DATA_EX leaves out the newer
// data entry, so the loader converts the record to the older layout.  With
// FAKE_RDM_EXEC_FAILS set the completion call answers 0.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::vector<uint8_t> g_last;
int g_session = 0;
int g_execs = 0;
int Copy(char* b, const char* env, const char* fallback) {
  const char* v = std::getenv(env);
  std::strncpy(b, v != nullptr ? v : fallback, 63);
  b[63] = '\0';
  return 1;
}
}  // namespace

EXPORT void* RdmInitializeDocMon(intptr_t) { return &g_session; }
EXPORT int RdmUnInitializeDocMon(void* s) { return s == &g_session ? 1 : 0; }
EXPORT int RdmExecDocMon(void* s) {
  ++g_execs;
  if (std::getenv("FAKE_RDM_EXEC_FAILS") != nullptr) return 0;
  return s == &g_session ? 1 : 0;
}
EXPORT int RdmCreateJobId(void*, char* b) { return Copy(b, "FAKE_RDM_JOB", "J7"); }
EXPORT int RdmCreateClientId(void*, char* b) { return Copy(b, "FAKE_RDM_CLIENT", "C1"); }
EXPORT int RdmSetRdmData(void*, const void* data) {
  const auto* r = static_cast<const uint8_t*>(data);
  uint32_t n;
  std::memcpy(&n, r, 4);
  g_last.assign(r, r + 532 + 660 * n);
  return 1;
}
#if !defined(FAKE_NO_DATA_EX)
EXPORT int RdmSetRdmDataEx(void*, const void* data) {
  const auto* r = static_cast<const uint8_t*>(data);
  uint32_t n;
  std::memcpy(&n, r + 4, 4);
  g_last.assign(r, r + 600 + 812 * n);
  return 1;
}
#endif
EXPORT int RdmSetGroupStyle() { return 0; }
EXPORT int RdmSetJobId() { return 0; }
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
EXPORT int FakeExecs() { return g_execs; }
