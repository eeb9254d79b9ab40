// The cover page's text layout on arbitrary records: the first byte picks a
// code page (odd: the double-byte 932), the next two a line width for a
// direct split, the rest fill the destination record, then the cover and
// send options.  Every record is allocated at its exact size, so a text
// read past its field's end is caught.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "gfx/fxc/SYS_CoverText.h"
#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"

namespace {

const uint8_t* FuzzTake(const uint8_t*& data, size_t& size, void* out, size_t bytes) {
  const size_t n = std::min(size, bytes);
  std::memset(out, 0, bytes);
  if (n != 0) std::memcpy(out, data, n);
  data += n;
  size -= n;
  return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  CP_SetAnsiCodePage((data[0] & 1) != 0 ? 932 : 1252);
  const uint32_t width = static_cast<uint32_t>(data[1] | data[2] << 8);
  data += 3;
  size -= 3;
  std::vector<uint8_t> dest(kGfxFaxDestinationSize);
  FuzzTake(data, size, dest.data(), dest.size());
  auto cover = std::make_unique<SYS_COVER_OPTIONS>();
  FuzzTake(data, size, cover.get(), sizeof *cover);
  auto send = std::make_unique<SYS_SEND_OPTIONS>();
  FuzzTake(data, size, send.get(), sizeof *send);

  SYS_MARK_TEXT* items = nullptr;
  uint32_t count = 0;
  if (sys_BuildMarkTexts(dest.data(), cover.get(), send.get(), &items, &count) != 1 || count > kSysMarkTextMax)
    std::abort();
  for (uint32_t i = 0; i < count; ++i)
    if (items[i].text[kSysMarkTextChars - 1] != 0) std::abort();
  GlobalFree(items);

  // The sender text, zero-terminated, through the splitter at any width.
  std::vector<char16_t> text(std::begin(cover->senderText), std::end(cover->senderText));
  text.push_back(0);
  std::vector<SYS_TEXT_LINE> lines(4);
  uint32_t lineCount = 0;
  if (sys_SplitTextLines(text.data(), width, 4, lines.data(), &lineCount) == 1 && lineCount > 4) std::abort();
  return 0;
}
