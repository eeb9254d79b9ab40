// The rendering driver's record readers.
#include "gfx/lib/GFX_Records.h"

namespace {

constexpr uint32_t kGfxLevelExtraFields = 512;

}  // namespace

uint16_t ddd_GetKind5Word(const DDD_RECORD* record, uint16_t* out) {
  if (record == nullptr || out == nullptr || record->kind != 5) return DDD_BAD;
  *out = record->value;
  return DDD_OK;
}

uint16_t ddd_GetKind5or6Flag(const DDD_RECORD* record, uint8_t* out) {
  if (record == nullptr || out == nullptr || (record->kind != 5 && record->kind != 6)) return DDD_BAD;
  if (ddd_GetProcessFormatLevel() < kGfxLevelExtraFields) return DDD_BAD;
  *out = record->flag;
  return DDD_OK;
}

uint16_t ddd_GetPaperWord(const DDD_RECORD* record, uint16_t* out) {
  if (record == nullptr || out == nullptr || record->kind != 10) return DDD_BAD;
  *out = record->value2;
  return DDD_OK;
}

uint16_t ddd_GetPaperExtras(const DDD_RECORD* record, uint8_t* value, const DDD_EXTENT** blockA,
                            const DDD_EXTENT** blockB) {
  if (record == nullptr || value == nullptr || blockA == nullptr || blockB == nullptr || record->kind != 10)
    return DDD_BAD;
  // The level of the file the record came from: a record read from an old
  // file holds zeros there, which are not values of the paper.
  if (record->file == nullptr || record->file->formatLevel < kGfxLevelExtraFields) {
    *value = 0;
    *blockA = nullptr;
    *blockB = nullptr;
    return DDD_OK;
  }
  *value = record->value3;
  *blockA = &record->extraExtentA;
  *blockB = &record->extraExtentB;
  return DDD_OK;
}
