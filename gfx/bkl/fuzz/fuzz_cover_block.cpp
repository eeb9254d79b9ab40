// The cover page's text block over arbitrary font metrics and text items:
// the first byte picks the code page (bit 0: the double-byte 932) and
// whether the second font is loaded (bit 1 clear), the next two give the
// length of the font record that both fonts are made of, then the record,
// then the items, 266 bytes each.  The block is written into a buffer of
// exactly the size computed for it, so any write past that size is caught,
// and the block must never be larger than its size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gfx/bkl/MRK_CoverTexts.h"
#include "platform/codepage/CodePage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  CP_SetAnsiCodePage((flags & 1) != 0 ? 932 : 1252);
  size_t length = static_cast<size_t>(data[1] | data[2] << 8);
  data += 3;
  size -= 3;
  length = std::min(length, size);
  // The record in a block of its own size.
  const std::vector<uint8_t> record(data, data + length);
  data += length;
  size -= length;
  MRK_COVERFONT fonts[2] = {};
  mrk_SetCoverFont(&fonts[0], 0x1234, record.data(), static_cast<uint32_t>(record.size()));
  if ((flags & 2) == 0) mrk_SetCoverFont(&fonts[1], 0x4321, record.data(), static_cast<uint32_t>(record.size()));
  const size_t count = std::min<size_t>(size / sizeof(SYS_MARK_TEXT), kSysMarkTextMax + 1);
  std::vector<SYS_MARK_TEXT> items(count);
  if (count != 0) std::memcpy(items.data(), data, count * sizeof(SYS_MARK_TEXT));
  const int32_t need = mrk_TextBlockSize(items.data(), static_cast<uint32_t>(count));
  if (need < 19) std::abort();
  std::vector<uint8_t> out(static_cast<size_t>(need));
  const int32_t n =
      mrk_WriteTextBlock(fonts, 600, 600, items.data(), static_cast<uint32_t>(count), out.data(), out.size());
  if (n > need) std::abort();
  mrk_FreeCoverFont(&fonts[0]);
  mrk_FreeCoverFont(&fonts[1]);
  return 0;
}
