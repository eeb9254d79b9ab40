// A watermark library for the watermark session's tests: it answers the
// adapter's calls as the script says and writes each job file as a head
// naming the job and its source, the job's identity (or dashes), and bytes
// of a pattern up to the script's size.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "gfx/wm/tests/WM_FakeLibrary.h"
#include "settings/loaders/GSB_Loader.h"

// Keeps one script, one log and one byte string per job as globals, shared by the KELVO_ entries
// the adapter calls and the FakeWm_ entries the test calls. A test sets the script first, which
// also empties the log and the stored jobs; the KELVO_ calls then fill both, and the test reads
// them back. Nothing locks these globals, so calls must not overlap.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr uintptr_t kFakeHandle = 55;
WM_FAKESCRIPT g_script{2, 0, 0, 0, 0, 1000};
WM_FAKELOG g_log;
std::string g_jobs[kWmFakeJobs + 1];

// The target needs 256 bytes: longer text is cut to 255 characters, and null becomes an empty
// text.
void Copy(char* to, const char* from) {
  std::strncpy(to, from != nullptr ? from : "", 255);
  to[255] = 0;
}

}  // namespace

EXPORT void FakeWm_SetScript(const WM_FAKESCRIPT* s) {
  g_script = *s;
  g_log = WM_FAKELOG{};
  for (std::string& j : g_jobs) j.clear();
}
EXPORT const WM_FAKELOG* FakeWm_Log() { return &g_log; }
EXPORT const uint8_t* FakeWm_JobBytes(int32_t job, uint32_t* size) {
  // Without bytes for the job, size is left as the caller set it.
  if (job < 1 || job > kWmFakeJobs || g_jobs[job].empty()) return nullptr;
  *size = static_cast<uint32_t>(g_jobs[job].size());
  return reinterpret_cast<const uint8_t*>(g_jobs[job].data());
}

EXPORT uintptr_t KELVO_CreateHandle(const char* a, const char* b, const char* language, int32_t) {
  // Logged before the language is checked, so a refused creation still shows its texts.
  Copy(g_log.createTexts[0], a);
  Copy(g_log.createTexts[1], b);
  return std::strcmp(language, "VOLMO") == 0 ? kFakeHandle : 0;
}
EXPORT int KELVO_ReleaseHandle(uintptr_t h) { return h == kFakeHandle ? 1 : 0; }
EXPORT int KELVO_GetNumOfIDs(uintptr_t) { return 2; }
EXPORT int KELVO_GetIDList(uintptr_t, GSB_ID_ENTRY* entries) {
  auto* list = reinterpret_cast<unsigned char*>(entries);
  const uint16_t ids[2] = {2, 260};
  // Entries are 12 bytes apart with a 16-bit id at offset 8, so the ids land at bytes 8 and 20.
  for (int i = 0; i < 2; ++i) std::memcpy(list + 12 * i + 8, &ids[i], 2);
  return 1;
}
EXPORT int KELVO_CheckConflict(void*, uintptr_t, GSB_ID_ENTRY*, int32_t, int32_t) {
  return g_script.conflict != 0 ? 0 : 1;
}
EXPORT int KELVO_SetQLWSettings(uintptr_t, int32_t a, int32_t b, int32_t c, int32_t d) {
  // Calls past the fourth are counted but their values are not kept.
  if (g_log.settingsCalls < kWmFakeSettingsCalls) {
    int32_t* v = g_log.settings[g_log.settingsCalls];
    v[0] = a;
    v[1] = b;
    v[2] = c;
    v[3] = d;
  }
  ++g_log.settingsCalls;
  return g_script.refuseSettings != 0 ? 0 : 1;
}
EXPORT int KELVO_GetNumOfOutputs(uintptr_t) { return g_script.outputs; }
EXPORT int KELVO_SetJobInfo(uintptr_t, const void* record) {
  std::memcpy(g_log.jobInfo, record, sizeof g_log.jobInfo);
  return 1;
}
EXPORT int KELVO_WriteJob(uintptr_t h, int32_t job, const char* source, const char* target, const uint8_t* identity) {
  if (h != kFakeHandle || job < 1 || job > kWmFakeJobs) return 0;
  // Counted before the script's refusal, so a refused job still appears in the log.
  const int call = g_log.jobsAsked++;
  if (call < kWmFakeJobs) {
    g_log.jobNumbers[call] = job;
    g_log.identityGiven[call] = identity != nullptr ? 1 : 0;
    if (identity != nullptr) std::memcpy(g_log.identities[call], identity, 64);
  }
  if (job == g_script.failJob) return 0;
  // Reports success with the target gone, so the caller meets the loss only when it opens the
  // file.
  if (job == g_script.vanishJob) return ::unlink(target) == 0 ? 1 : 0;
  std::string base = source;
  base = base.substr(base.rfind('/') + 1);
  std::string bytes = "job " + std::to_string(job) + " of " + base + "\n";
  bytes += identity != nullptr ? std::string(reinterpret_cast<const char*>(identity), 64) : std::string(64, '-');
  uint32_t seed = static_cast<uint32_t>(job);
  // The head and identity are never cut: with jobBytes 1, job 1 of document.prn still gives 22 +
  // 64 = 86 bytes.
  while (bytes.size() < g_script.jobBytes) {
    seed = seed * 1103515245u + 12345u;
    bytes.push_back(static_cast<char>(seed >> 16));
  }
  FILE* f = std::fopen(target, "wb");
  if (f == nullptr) return 0;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !ok) return 0;
  g_jobs[job] = bytes;
  return 1;
}
