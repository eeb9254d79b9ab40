// The user paper-size, custom-paper name and printer-settings tables of the
// device sheet's option lists.
#include "ui/pages/PG_DevicePaper.h"

#include <array>
#include <cstring>

#include "settings/value/DMA_Wrap.h"

namespace {

// Answers table questions by arithmetic on setting numbers: an entry index or a media code becomes
// a setting id by adding it to a base. PG_UserPaperRecord then reads the entry's three settings
// from the printer block, while the other two functions only compare numbers and read no setting.
// Nothing is kept between calls, so they can be called in any order.
constexpr uint16_t kFirstCustomMedia = 13, kLastCustomMedia = 17;
constexpr DDMID kFirstCustomName = 6401;

// Both ends belong to the range, so a single setting is written with first equal to last.
struct IDRANGE {
  DDMID first, last;
};
// Where the device sheet's settings live; a change to any of them must
// reach the printer's stored block, not only the document's device mode.
constexpr std::array<IDRANGE, 11> kPrinterRanges = {{{4097, 4368},
                                                     {6145, 6159},
                                                     {6160, 6174},
                                                     {6175, 6189},
                                                     {6401, 6410},
                                                     {6220, 6234},
                                                     {6235, 6249},
                                                     {6250, 6264},
                                                     {4363, 4363},
                                                     {4364, 4364},
                                                     {4365, 4365}}};

// A 16-bit setting of the block, read without a device mode.
bool ReadShort(DRV_PRINTER_SETTINGS* settings, DDMID id, uint16_t* out) {
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) unsigned char raw[8] = {};
  if (dma_GetValueEx(id, nullptr, settings, &type, &size, raw) != DMA_OK || size != 2) return false;
  std::memcpy(out, raw, 2);
  return true;
}

}  // namespace

// The entry's outputs are written only after all three reads have succeeded, so a 0 result leaves
// the caller's variables as they were.
int PG_UserPaperRecord(int32_t* index, DRV_PRINTER_SETTINGS* settings, uint16_t* paperCode, uint16_t* width,
                       uint16_t* height, const char16_t** label) {
  if (index == nullptr) return 0;
  if (*index == 0 && paperCode == nullptr && width == nullptr && height == nullptr && label == nullptr) {
    *index = kPgUserPaperCount;
    return 1;
  }
  if (settings == nullptr || *index < 1 || *index > kPgUserPaperCount) return 0;
  // The bases are added to a zero-based number: index 1 reads 5889, 5909 and 5929, index 20 reads
  // 5908, 5928 and 5948, so the three runs of 20 meet without overlapping.
  const auto n = static_cast<uint16_t>(*index - 1);
  uint16_t w = 0, h = 0;
  if (!ReadShort(settings, static_cast<DDMID>(kPgUserWidthBase + n), &w) ||
      !ReadShort(settings, static_cast<DDMID>(kPgUserHeightBase + n), &h))
    return 0;
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) unsigned char raw[8] = {};
  if (dma_GetValueEx(static_cast<DDMID>(kPgUserLabelBase + n), nullptr, settings, &type, &size, raw) != DMA_OK ||
      type != 6)
    return 0;
  // For type 6 the raw bytes hold an address, not characters. The caller gets that address and
  // must not free it.
  const char16_t* text = nullptr;
  std::memcpy(&text, raw, sizeof text);
  if (paperCode != nullptr) *paperCode = dma_IndexToIndexedID(n);
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  if (label != nullptr) *label = text;
  return 1;
}

int PG_CustomPaperNameSetting(uint16_t mediaCode, DDMID* id) {
  // Code 13 gives 6401 and code 17 gives 6405; the range test comes first, so the subtraction
  // cannot go below zero.
  if (id == nullptr || mediaCode < kFirstCustomMedia || mediaCode > kLastCustomMedia) return 0;
  *id = static_cast<DDMID>(kFirstCustomName + (mediaCode - kFirstCustomMedia));
  return 1;
}

int PG_TouchesPrinterSettings(const DDMID* ids) {
  if (ids == nullptr) return 0;
  for (; *ids != 0; ++ids)
    for (const IDRANGE& r : kPrinterRanges)
      if (*ids >= r.first && *ids <= r.last) return 1;
  return 0;
}
