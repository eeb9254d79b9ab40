// The page-file header in front of a stored page's ALLA code stream: eight
// big-endian 32-bit words, or the 16-byte short form written for pages
// without a tag mode of 255 (which no reader of this library accepts).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t ES_PAGE_FILE_MAGIC = 0xC2C0CFBBu;
constexpr uint32_t ES_PAGE_FILE_SHORT_MAGIC = 0xC2C0CFBAu;
constexpr int32_t ES_PAGE_FILE_TAG_MODE = 255;
constexpr size_t ES_PAGE_FILE_HEADER_SIZE = 32;
constexpr size_t ES_PAGE_FILE_SHORT_HEADER_SIZE = 16;

struct ES_ALLAPageFileHeader {
  uint32_t magic;
  int32_t width;
  int32_t height;
  int32_t values[4];  // pixel type, channel count, byte order, fourth value
  int32_t tagMode;
};

// Byte offsets of the fields in the stored header.
constexpr size_t ES_PAGE_FILE_OFF_WIDTH = 4;
constexpr size_t ES_PAGE_FILE_OFF_VALUES = 12;
constexpr size_t ES_PAGE_FILE_OFF_TAG = 28;
static_assert(ES_PAGE_FILE_OFF_TAG + 4 == ES_PAGE_FILE_HEADER_SIZE, "eight words");
static_assert(ES_PAGE_FILE_OFF_VALUES + 16 == ES_PAGE_FILE_OFF_TAG, "four values");

void ES_ALLAPageFileHeaderWrite(const ES_ALLAPageFileHeader& header,
                                uint8_t out[ES_PAGE_FILE_HEADER_SIZE]);

// 0; -1 when fewer than 4 bytes are given or the magic is wrong; -2 when the
// header is cut short or its last word is not 255.
int ES_ALLAPageFileHeaderRead(const uint8_t* in, size_t n, ES_ALLAPageFileHeader* header);

// Reads the header at the descriptor's current position (short reads looped
// over), leaving the descriptor right after it.  Results as above.
int ES_ALLAPageFileHeaderReadFd(int fd, ES_ALLAPageFileHeader* header);

// The short form: magic, W, H, two zero bytes and the bits per pixel.
// The bytes written (16), or 0 for a pixel type above 4 (no header).
size_t ES_ALLAShortHeaderWrite(int32_t pixelType, int32_t tagMode, int32_t width, int32_t height,
                               uint8_t out[ES_PAGE_FILE_SHORT_HEADER_SIZE]);
