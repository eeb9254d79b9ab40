// Fuzzes the viewer's readers of one-stream ALLA2 pages and LRLE2 pages:
// the first two bytes choose the page size and layout, the rest is the
// stream.  A reader may refuse anything; it must never read or write out of
// bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/jobview/JV_StreamDecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t width = 1 + (data[0] & 0x3F);
  const int32_t height = 1 + (data[1] & 0x0F);
  const int layout = data[1] >> 4;
  const std::vector<uint8_t> stream(data + 2, data + size);
  std::vector<uint8_t> pixels;
  std::string error;
  switch (layout % 3) {
    case 0:
      jobview::DecodeALLA2OneStream(width, height, (data[0] >> 6) == 0 ? 1 : 4, stream, &pixels,
                                    &error);
      break;
    case 1:
      jobview::DecodeLRLE2(width, height, 1, 1, {stream}, &pixels, &error);
      break;
    default:
      jobview::DecodeLRLE2(width, height, 1, 5, {stream}, &pixels, &error);
      break;
  }
  return 0;
}
