// Reads everything a driver data file pair offers, through every reader,
// answering the worst result code seen; the fault sweeps and the fuzz
// harness run it over damaged images.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <iterator>

#include "platform/globalmem/GlobalMem.h"
#include "settings/ddd/DDD_Access.h"

inline bool DDD_IsCode(uint16_t rc) { return rc == 0 || rc == 1 || rc == 2 || rc == 4; }

// Returns false when a reader answered something that is not a result code.
// Every section lookup walks the section area from its start, so a damaged
// file with huge counts makes each lookup slow; `fewSections` keeps the
// fuzzer's runs short by looking up a handful of ids.
inline bool DDD_WalkAll(DDD_FILE* mainFile, DDD_FILE* linked, bool fewSections = false) {
  bool sound = true;
  static const uint32_t kFew[] = {4, 17, 36, 39, 43};
  for (uint32_t id = 0; id <= 43; ++id) {
    if (fewSections && std::find(std::begin(kFew), std::end(kFew), id) == std::end(kFew)) continue;
    (void)ddd_GetSectionCount(mainFile, id);
    (void)ddd_GetSectionValue(mainFile, id, 4, 1);
    for (uint16_t i = 0; i < 3; ++i) {
      char16_t* text = nullptr;
      sound &= DDD_IsCode(ddd_GetSectionString(mainFile, id, i, &text));
      GlobalFree(text);
    }
    uint16_t count = 0;
    void* array = nullptr;
    sound &= DDD_IsCode(ddd_ReadSectionArray(mainFile, id, 2, &count, &array));
    GlobalFree(array);
  }
  for (uint16_t k = 0; k < (fewSections ? 3 : 50); ++k) {
    char16_t* text = nullptr;
    sound &= DDD_IsCode(ddd_GetModelString(mainFile, k, &text));
    GlobalFree(text);
  }
  for (uint16_t kind = 1; kind <= 24; ++kind) {
    const uint16_t n = ddd_GetRecordCount(mainFile, kind);
    for (uint16_t i = 1; i <= n + 1 && i < 40; ++i) {
      for (int full = 0; full <= 1; ++full) {
        DDD_RECORD* r = nullptr;
        const uint16_t rc = ddd_ReadIndexedRecord(full, mainFile, linked, kind, i, &r);
        sound &= DDD_IsCode(rc);
        if (r == nullptr) continue;
        for (DDD_LIST* l : {&r->conditions, &r->actions, &r->settings})
          for (uint16_t e = 0; e < l->count; ++e) sound &= DDD_IsCode(ddd_ExpandValueArray(r->file, &l->items[e]));
        uint16_t optionKind = 0;
        DDD_RECORD* option = nullptr;
        sound &= DDD_IsCode(ddd_GetNthOption(full, 1, mainFile, linked, r, 0, &optionKind, &option));
        if (option != nullptr) {
          DDD_RECORD* target = nullptr;
          sound &= DDD_IsCode(ddd_GetOptionTarget(full, mainFile, linked, option, &optionKind, &target));
          if (target != nullptr) ddd_FreeRecord(&target, DDD_OWN_KIND);
          ddd_FreeRecord(&option, DDD_OWN_KIND);
        }
        DDD_RECORD* image = nullptr;
        sound &= DDD_IsCode(ddd_GetRecordImage(mainFile, linked, r, &image));
        if (image != nullptr) ddd_FreeRecord(&image, DDD_OWN_KIND);
        uint16_t w = 0, h = 0;
        uint8_t* bits = nullptr;
        sound &= DDD_IsCode(ddd_GetPictureBitmap(mainFile, linked, r, &w, &h, &bits));
        GlobalFree(bits);
        if ((kind == 3 || kind == 4) && full == 1) {
          void* value = nullptr;
          uint8_t type = 0;
          uint16_t length = 0;
          sound &= DDD_IsCode(ddd_ReadDefaultOptionValueOf(kind, r->id, mainFile, linked, &value, &type, &length));
          GlobalFree(value);
        }
        sound &= DDD_IsCode(ddd_FreeRecord(&r, DDD_OWN_KIND));
      }
    }
  }
  uint16_t w = 0, h = 0;
  GlobalFree(ddd_GetSectionBitmap(mainFile, linked, 1, &w, &h));
  return sound;
}
