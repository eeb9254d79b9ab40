// A watermark library for the adapter's tests.  It fills its identifiers in
// the library's own entry layout (value at byte 4, identifier at byte 8) and
// keeps the arguments of its last calls for the test to look at.
#include <cstdint>
#include <cstring>

#include "settings/loaders/GSB_Loader.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

#ifndef FAKE_COUNT
#define FAKE_COUNT 2
#endif
#ifndef FAKE_ID0
#define FAKE_ID0 2
#endif
#ifndef FAKE_ID1
#define FAKE_ID1 260
#endif

namespace {
constexpr uintptr_t kFakeHandle = 77;
int32_t fakeLast[8];
}  // namespace

EXPORT uintptr_t KELVO_CreateHandle(const char* text, const char* printer, const char* lang, int32_t ui) {
  fakeLast[0] = ui;
  fakeLast[1] = static_cast<int32_t>(std::strlen(text) * 100 + std::strlen(printer));
  return std::strcmp(lang, "VOLMO") == 0 ? kFakeHandle : 0;
}
EXPORT int KELVO_ReleaseHandle(uintptr_t h) { return h == kFakeHandle ? 1 : 0; }
EXPORT int KELVO_GetNumOfIDs(uintptr_t) { return FAKE_COUNT; }
EXPORT int KELVO_GetIDList(GSB_Handle, GSB_ID_ENTRY* entries) {
  auto* list = reinterpret_cast<unsigned char*>(entries);
  const uint16_t ids[2] = {FAKE_ID0, FAKE_ID1};
  for (int i = 0; i < 2 && i < FAKE_COUNT; ++i) {
    uint32_t size = 0;
    std::memcpy(&size, list + 12 * i, 4);
    if (size != 12) return 0;
    std::memcpy(list + 12 * i + 8, &ids[i], 2);
  }
  return 1;
}
// a = 7 reports a conflict, a = 9 fails (unless FAKE_CHECK_ANSWER fixes the
// answer); the first entry's value and both
// numbers are kept.
EXPORT int KELVO_CheckConflict(void*, GSB_Handle, GSB_ID_ENTRY* entries, int32_t a, int32_t b) {
  const auto* list = reinterpret_cast<const unsigned char*>(entries);
  fakeLast[2] = a;
  fakeLast[3] = b;
  std::memcpy(&fakeLast[4], list + 4, 4);
#ifdef FAKE_CHECK_ANSWER
  return FAKE_CHECK_ANSWER;
#else
  return a == 7 ? 0 : a == 9 ? -1 : 1;
#endif
}
EXPORT int KELVO_SetQLWSettings(uintptr_t, int32_t a, int32_t b, int32_t c, int32_t d) {
  fakeLast[4] = a;
  fakeLast[5] = b;
  fakeLast[6] = c;
  fakeLast[7] = d;
  return a == 0 ? 0 : 1;
}
EXPORT int KELVO_GetNumOfOutputs(uintptr_t) { return 3; }
EXPORT const int32_t* FakeQlwLast() { return fakeLast; }
