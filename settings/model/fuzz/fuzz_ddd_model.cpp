// Fuzzes the settings model over a driver data file pair: the input is a
// 32-bit little-endian length, the main file's image of that length and
// the linked file's image after it.  Every feature the model asks about
// has its options read, each option's own value looked up again (as the
// item checks do), linked papers and defaults read, papers searched and
// option lists built.
//
// Beyond the sanitizers: a value looked up among a feature's options finds
// an option whose value equals it in its own type, never one matched by
// bytes past the value (a type-9 option, which matches any value, aside),
// and every lookup answers a result code of the model.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/globalmem/GlobalMem.h"
#include "settings/ddd/DDD_Access.h"
#include "settings/ddd/DDD_File.h"
#include "settings/model/DDD_Model.h"
#include "settings/model/DDD_Paper.h"
#include "settings/model/DMD_OptionList.h"

namespace {

// The features and lookups the model's callers use: orientation, paper,
// paper size, units, colour, the printer features (4200 is the feature of
// mixed widths of the corpus's regression input), the pseudo identifiers.
constexpr uint32_t kIds[] = {2, 8, 274, 327, 4097, 4098, 4099, 4129, 4200, 15, 24, 266, 0x8001, 0x8002, 0x800B};
constexpr uint32_t kMaxOptions = 64;

bool IsCode(uint16_t rc) { return rc == DDD_OK || rc == DDD_BAD || rc == DDD_NO_ENTRY || rc == DDD_NO_MEMORY; }

// Whether the option found for SOUGHT holds a value that equals it.
bool Equal(const DDD_RECORD* found, const DDD_SOUGHT& sought) {
  const DDD_VALUE& v = found->optionValue;
  if (v.type == 9 || v.type < 1 || v.type > 10) return true;
  if (v.type != sought.type || v.data == nullptr) return false;
  if (v.type == 6) {
    // Texts end at their first zero or their block's end.
    const auto* a = static_cast<const uint8_t*>(v.data);
    const auto* b = static_cast<const uint8_t*>(sought.data);
    for (size_t i = 0;; i += 2) {
      const unsigned x = i + 1 < v.length ? a[i] | a[i + 1] << 8 : 0;
      const unsigned y = i + 1 < sought.length ? b[i] | b[i + 1] << 8 : 0;
      if (x != y) return false;
      if (x == 0) return true;
    }
  }
  const size_t width = v.type == 8 ? 1 : v.type == 2 || v.type == 3 ? 2 : 4;
  return v.length >= width && sought.length >= width && std::memcmp(v.data, sought.data, width) == 0;
}

void Release(uint16_t kind, void* out) {
  if (out == nullptr) return;
  if (kind == 1) GlobalFree(out);
  else ddd_ReleaseRecord(static_cast<DDD_RECORD*>(out));
}

void WalkFeature(DDD_MODEL* model, uint32_t id) {
  uint16_t flags = 0, error = 0;
  uint32_t count = 0;
  const char16_t* title = nullptr;
  DDD_RECORD* feature = nullptr;
  if (ddd_GetFeature(model, id, &flags, &count, &title, &feature, &error) != 0) ddd_ReleaseRecord(feature);
  for (uint32_t i = 1; i <= count && i <= kMaxOptions; ++i) {
    DDD_OPTION_RECORD* option = nullptr;
    if (ddd_GetOptionRecord(model, id, static_cast<uint16_t>(i), &option, &error) == 0) continue;
    if (option->value != nullptr) {
      const DDD_SOUGHT sought = ddd_SoughtBlock(option->value, option->type);
      uint16_t kind = 0;
      void* out = nullptr;
      const uint16_t rc = ddd_GetRecordByID(0, model->mainDataFile, model->linkedDataFile, id, &sought, &kind, &out);
      if (!IsCode(rc)) __builtin_trap();
      if (rc == DDD_OK && (kind == 13 || kind == 14) && !Equal(static_cast<DDD_RECORD*>(out), sought))
        __builtin_trap();
      Release(kind, out);
      ddd_ReleaseRecord(ddd_GetLinkedRecordForValue(id, &sought, &error, model));
      (void)ddd_HasRecordForValue(model, id, &sought);
    }
    ddd_FreeOptionRecord(&option);
  }
  // A setting's number, as the item checks and the rules hold it.
  for (uint32_t n : {0u, 1u, 2u, 9u, 256u}) {
    const DDD_SOUGHT number = ddd_SoughtNumber(&n);
    uint16_t kind = 0;
    void* out = nullptr;
    if (!IsCode(ddd_GetRecordByID(1, model->mainDataFile, model->linkedDataFile, id, &number, &kind, &out)))
      __builtin_trap();
    Release(kind, out);
  }
  void* value = nullptr;
  uint8_t type = 0;
  if (ddd_GetTypedDefaultValue(id, model, &error, &value, &type) != 0) {
    const DDD_SOUGHT sought = ddd_SoughtBlock(value, type);
    uint16_t w = 0, l = 0, pw = 0, pl = 0;
    (void)ddd_GetPaperExtentsForValue(model, id, &sought, &w, &l, &pw, &pl, &error);
    ddd_FreeValueBlock(value);
  }
  GlobalFree(ddd_GetDefaultLinkedName(model, id, &error));
  DDD_OPTION_LIST* list = ddd_BuildOptionList(nullptr, model, static_cast<DDMID>(id), nullptr);
  if (list != nullptr) ddd_ListFree(list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t mainSize = 0;
  std::memcpy(&mainSize, data, 4);
  if (mainSize > size - 4) return 0;
  DDD_FILE mainFile{};
  DDD_FILE linked{};
  if (ddd_LoadImage(data + 4, mainSize, &mainFile, nullptr) != DDD_OK) return 0;
  if (ddd_ReadHeaderVersion(&mainFile) == DDD_OK) {
    if (size - 4 > mainSize) (void)ddd_LoadImage(data + 4 + mainSize, size - 4 - mainSize, &linked, &mainFile);
    DDD_MODEL model{&mainFile, &linked, nullptr, nullptr, nullptr};
    for (uint32_t id : kIds) WalkFeature(&model, id);
    uint16_t error = 0;
    char16_t name[] = u"A4";
    const DMD_PAPER_SPEC key{9, 2100, 2970, name};
    for (uint16_t mode : {kFindByCode, kFindBySize, kFindByName}) {
      DDD_PAPER_INFO info{};
      if (ddd_FindPaper(&model, 8, mode, &key, &info, &error) != 0) ddd_FreePaperInfo(&info);
    }
  }
  ddd_CloseFilePair(&mainFile, &linked);
  return 0;
}
