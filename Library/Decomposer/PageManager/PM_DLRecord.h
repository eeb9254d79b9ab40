// The display list: the page manager's record of one page (or of the part
// of a page gathered since the last fallback), written by the display-list
// generator and walked row by row by the renderer, which consumes it.
//
// Records live in 16,384-byte blocks; each starts on a 4-byte boundary of
// its block's usable area and is linked, newest first, into the list of
// the row it starts on.  Links and entry references are 32-bit offsets
// from the services context (PM_PoolRef.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Blocks.
constexpr uint32_t PM_DL_BLOCK_BYTES = 16384;
constexpr uint32_t PM_DL_BLOCK_HEAD_BYTES = 24;
constexpr uint32_t PM_DL_BLOCK_CAPACITY = PM_DL_BLOCK_BYTES - PM_DL_BLOCK_HEAD_BYTES;  // 16,360

struct PM_DLBlock {
  uint32_t next;       // following block of the page, 0 for the last
  uint32_t previous;   // preceding block, 0 for the first
  uint32_t usedBytes;  // written when the writer leaves the block
  uint32_t reserved[3];
  uint8_t data[PM_DL_BLOCK_CAPACITY];
};
static_assert(sizeof(PM_DLBlock) == PM_DL_BLOCK_BYTES, "a block is one block-pool unit");
static_assert(offsetof(PM_DLBlock, data) == PM_DL_BLOCK_HEAD_BYTES, "24-byte head");

// Row flag bits, ORed into the flag byte of every row a record covers.
constexpr uint8_t PM_DL_ROW_ROP = 0x10;      // not the plain copy, or a ternary code
constexpr uint8_t PM_DL_ROW_PATTERN = 0x20;  // a pattern that is not a two-colour mask

// Flags word of a record.
constexpr uint32_t PM_DL_TAG_MASK = 0x0F;
constexpr uint32_t PM_DL_KIND_MASK = 0x70;
constexpr uint32_t PM_DL_ATTACHED = 0x80;  // the attribute is an entry reference
constexpr uint32_t PM_DL_SERIAL_STEP = 0x100;
constexpr uint32_t PM_DL_SERIAL_MASK = 0xFFFFFF00;

// Record kinds.
constexpr uint32_t PM_DL_KIND_SPAN = 0x00;
constexpr uint32_t PM_DL_KIND_EDGE = 0x10;
constexpr uint32_t PM_DL_KIND_TRAPEZOID = 0x20;
constexpr uint32_t PM_DL_KIND_CENTRED_TRAPEZOID = 0x30;
constexpr uint32_t PM_DL_KIND_SPAN_RUN = 0x40;

// Record head, then the kind's payload.
struct PM_DLRecord {
  uint32_t next;       // next record of the same row list
  uint32_t attribute;  // four colour bytes, or (PM_DL_ATTACHED) an entry reference
  uint32_t flags;      // tag, kind, attachment, serial
  // Kinds 0x00-0x30: rows already rendered (0 when written).
  // Kind 0x40: payload length in bytes.
  uint16_t word12;
  // Kinds 0x00-0x30: rows covered.  Kind 0x40: reader position (0 when written).
  uint16_t word14;
};
static_assert(sizeof(PM_DLRecord) == 16, "16-byte head");

struct PM_DLSpanPayload {  // kinds 0x00 and 0x40 (then the run code)
  uint16_t x0;
  uint16_t x1;
};
struct PM_DLEdgePayload {  // kind 0x10, 16.16
  int32_t x;
  int32_t dx;
};
struct PM_DLTrapezoidPayload {  // kinds 0x20 and 0x30, 16.16
  int32_t xl;
  int32_t xr;
  int32_t dxl;
  int32_t dxr;
};

// Bytes the writer needs past the fill before it places a record.
constexpr uint32_t PM_DL_NEED_SPAN = 20;       // kinds 0x00 and 0x40, and each run span
constexpr uint32_t PM_DL_NEED_EDGE = 24;
constexpr uint32_t PM_DL_NEED_TRAPEZOID = 32;

// Where the record after a fill starts: the first multiple of 4 above it.
constexpr uint32_t PM_DLRecord_Place(uint32_t fill) { return (fill + 4) & ~3u; }

// The row table: made once per generator, cleared at every page start and
// fallback.  The arrays come from the display-list area; the image store
// is a file of the services' store.
struct PM_DLRowTable {
  uint32_t rowFlags;  // reference of page-height flag bytes
  uint32_t rowLists;  // reference of page-height record references
  std::FILE* imageStore;
};

// Run code of span-run records.
constexpr uint8_t PM_DL_CODE_GAP = 0x80;     // then (row step - 1), then a code of step 1
constexpr uint8_t PM_DL_CODE_REPEAT8 = 0x00;  // then a count of 8..255
constexpr int32_t PM_DL_REPEAT_MAX = 255;
constexpr int32_t PM_DL_GAP_MAX = 255;

// The smallest code for a span relative to the previous one (delta of x0,
// width x1 - x0 + 1, row step 0 or 1), its bytes in order from the lowest
// byte of *word up; returns its length, or 0 when no form holds it.
// Inline: the generator codes every row of every glyph through it, and
// the code stays in a register until it is stored.
inline int PM_DLRecord_EncodeSpanWord(int32_t delta, int32_t width, int32_t step, uint32_t* word) {
  if (step < 0 || step > 1 || width < 1) return 0;
  if (delta >= -4 && delta <= 3 && width <= 7) {
    *word = static_cast<uint32_t>(width * 16 + step * 8 + (delta + 4));
    return 1;
  }
  if (delta >= -64 && delta <= 63 && width <= 63) {
    *word = static_cast<uint32_t>(0x80 + width) | static_cast<uint32_t>(step * 128 + (delta + 64)) << 8;
    return 2;
  }
  if (delta >= -16384 && delta <= 16383 && width <= 16383) {
    const auto d = static_cast<uint32_t>(delta + 16384);
    const auto w = static_cast<uint32_t>(width);
    *word = (0xC0 + (w >> 8)) | (w & 0xFF) << 8 | (static_cast<uint32_t>(step) * 128 + (d >> 8)) << 16 |
            (d & 0xFF) << 24;
    return 4;
  }
  return 0;
}

// The same code written into out[0..3].
inline int PM_DLRecord_EncodeSpan(int32_t delta, int32_t width, int32_t step, uint8_t out[4]) {
  uint32_t word = 0;
  const int n = PM_DLRecord_EncodeSpanWord(delta, width, step, &word);
  for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(word >> (8 * i));
  return n;
}

// 16.16 form of an edge value: the single-precision value times 65536,
// truncated toward zero (held within 32 bits).
int32_t PM_DLRecord_Fixed(double v);
