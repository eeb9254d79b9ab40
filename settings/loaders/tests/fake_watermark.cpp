// A watermark library for the loader's tests; FAKE_FAILING makes the handle
// creation and the conflict check fail.
#include <cstdint>
#include <cstring>

#include "settings/loaders/GSB_Loader.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT uintptr_t KELVO_CreateHandle(const char*, const char*, const char* lang, int32_t ui) {
#if defined(FAKE_FAILING)
  (void)lang;
  (void)ui;
  return 0;
#else
  return std::strcmp(lang, "VOLMO") == 0 ? static_cast<uintptr_t>(ui) : 0;
#endif
}
EXPORT int KELVO_ReleaseHandle(uintptr_t h) { return h == 1033 ? 1 : 0; }
EXPORT int KELVO_GetNumOfIDs(uintptr_t) { return 2; }
EXPORT int KELVO_GetIDList(GSB_Handle, GSB_ID_ENTRY* list) {
  if (list[0].size != 12) return 0;
  list[0].id = 5121;
  list[1].id = 5150;
  return 1;
}
EXPORT int KELVO_CheckConflict(void*, GSB_Handle, GSB_ID_ENTRY*, int32_t a, int32_t) {
#if defined(FAKE_FAILING)
  (void)a;
  return -1;
#else
  return a == 0 ? 1 : 0;
#endif
}
EXPORT int KELVO_SetQLWSettings(uintptr_t, int32_t a, int32_t b, int32_t c, int32_t d) {
  return a + b + c + d;
}
