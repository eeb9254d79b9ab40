// Page-file header of stored ALLA pages: big-endian read and write.
#include "Library/Decomposer/EdgeSink/Formatter/ES_ALLAPageFile.h"

#include <cerrno>
#include <unistd.h>

namespace {

// Converts page-file headers between a struct and big-endian bytes, shifting byte by byte so that
// the host's byte order does not matter. The descriptor reader only gathers bytes and leaves every
// judgement to the memory reader, so both give the same results. The short form has a writer here
// but no reader.
void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

uint32_t GetBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

}  // namespace

void ES_ALLAPageFileHeaderWrite(const ES_ALLAPageFileHeader& h,
                                uint8_t out[ES_PAGE_FILE_HEADER_SIZE]) {
  PutBE32(out, h.magic);
  PutBE32(out + ES_PAGE_FILE_OFF_WIDTH, uint32_t(h.width));
  PutBE32(out + 8, uint32_t(h.height));
  for (int i = 0; i < 4; ++i) PutBE32(out + ES_PAGE_FILE_OFF_VALUES + 4 * i, uint32_t(h.values[i]));
  PutBE32(out + ES_PAGE_FILE_OFF_TAG, uint32_t(h.tagMode));
}

int ES_ALLAPageFileHeaderRead(const uint8_t* in, size_t n, ES_ALLAPageFileHeader* h) {
  if (in == nullptr || h == nullptr || n < 4 || GetBE32(in) != ES_PAGE_FILE_MAGIC) return -1;
  *h = ES_ALLAPageFileHeader{};
  h->magic = ES_PAGE_FILE_MAGIC;
  // Words that are missing count as 0, as the end word then cannot be read.
  auto word = [&](size_t off) -> int32_t {
    return off + 4 <= n ? int32_t(GetBE32(in + off)) : 0;
  };
  h->width = word(ES_PAGE_FILE_OFF_WIDTH);
  h->height = word(8);
  for (int i = 0; i < 4; ++i) h->values[i] = word(ES_PAGE_FILE_OFF_VALUES + 4 * size_t(i));
  // A cut header still leaves what it held: with 20 bytes, width, height and the first two values
  // are filled and the rest stay 0.
  if (n < ES_PAGE_FILE_HEADER_SIZE) return -2;
  h->tagMode = word(ES_PAGE_FILE_OFF_TAG);
  return h->tagMode == ES_PAGE_FILE_TAG_MODE ? 0 : -2;
}

int ES_ALLAPageFileHeaderReadFd(int fd, ES_ALLAPageFileHeader* h) {
  uint8_t buf[ES_PAGE_FILE_HEADER_SIZE];
  size_t got = 0;
  while (got < sizeof buf) {
    const ssize_t r = ::read(fd, buf + got, sizeof buf - got);
    if (r < 0 && errno == EINTR) continue;
    // End of file and a read error both just end the loop; the count gathered so far then decides
    // between -1 and -2.
    if (r <= 0) break;
    got += size_t(r);
  }
  return ES_ALLAPageFileHeaderRead(buf, got, h);
}

size_t ES_ALLAShortHeaderWrite(int32_t pixelType, int32_t tagMode, int32_t width, int32_t height,
                               uint8_t out[ES_PAGE_FILE_SHORT_HEADER_SIZE]) {
  // Bits per pixel, where a non-zero tag mode adds 8 for types 0 to 3: type 2 gives 24 without
  // tags and 32 with them, stored as 00 20. Type 4 is 32 either way.
  uint16_t bits;
  switch (pixelType) {
    case 0: case 1: bits = tagMode ? 16 : 8; break;
    case 2: case 3: bits = tagMode ? 32 : 24; break;
    case 4: bits = 32; break;
    // Returns before anything is written, so the caller's buffer is untouched.
    default: return 0;
  }
  PutBE32(out, ES_PAGE_FILE_SHORT_MAGIC);
  PutBE32(out + 4, uint32_t(width));
  PutBE32(out + 8, uint32_t(height));
  out[12] = 0;
  out[13] = 0;
  out[14] = uint8_t(bits >> 8);
  out[15] = uint8_t(bits);
  return ES_PAGE_FILE_SHORT_HEADER_SIZE;
}
