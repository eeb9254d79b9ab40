// Page-record stream of format 0x6200.
#include "rast/sif/SIF_ES_PageRecords.h"

#include <cstring>

#include "rast/sif/SIF_ES_EdgeSink2Marrow.h"
#include "rast/stream/ES_Stream.h"

namespace {

// Byte positions of the page-record fields the set-up reads.
constexpr int kPr4 = 4, kPr6 = 6, kPr8 = 8, kPr12 = 12, kPr16 = 16, kPr20 = 20, kPr24 = 24,
              kPr26 = 26, kPr28 = 28, kPr30 = 30, kPr32 = 32, kPr34 = 34, kPr46 = 46;

// pr6 value that says the size is given by pr16 and pr20.
constexpr uint16_t kCustomSize = 255;

// Attributes of the job start.
constexpr uint8_t kJobByteAttr = 0x81, kJobAttr82 = 0x82, kJobAttr83 = 0x83;
constexpr uint16_t kJobValue82 = 7, kJobValue83 = 1;

// Pixel forms of the set-up.
constexpr uint8_t kFormPlanes8 = 0x8B, kFormPixels32 = 0x16, kFormKindOne = 9;

// Compression codes of the set-up.
constexpr uint8_t kCompressALLA2 = 1, kCompressLRLE2 = 4;

// The ALLA2 parameter block's fixed words.
constexpr uint32_t kBlockFlags = 0x100, kBlockPlaneBits = 0x3F, kBlockSeparate = 0x10000;
constexpr uint32_t kBlockOrder = 0x43210, kBlockRunLimit = 17057, kBlockBackground = 0xFF0000;

// The shifts fix the byte order whatever the host uses, and bits above the low 16 drop out: 0x1234
// is stored as 34 12.
void PutLE16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The helpers below all end here, so a piece yields 0 or -1 and never a positive value; failures
// added into a sum cannot cancel each other out.
int Write(SIF_ES_EdgeSink2Marrow* s, const void* bytes, uint32_t n) {
  return SIF_ES_WriteBytes(s->jobWriter, bytes, n);
}
int Byte(SIF_ES_EdgeSink2Marrow* s, uint8_t v) { return Write(s, &v, 1); }
int U16(SIF_ES_EdgeSink2Marrow* s, uint32_t v) {
  uint8_t b[2];
  PutLE16(b, v);
  return Write(s, b, 2);
}
int U32(SIF_ES_EdgeSink2Marrow* s, uint32_t v) {
  uint8_t b[4];
  PutLE32(b, v);
  return Write(s, b, 4);
}

// attribute id, type byte, value: three writes.
int AttrU8(SIF_ES_EdgeSink2Marrow* s, uint8_t id, uint8_t v) {
  return Byte(s, id) + Byte(s, SIF_TYPE_U8) + Byte(s, v);
}
int AttrU16(SIF_ES_EdgeSink2Marrow* s, uint8_t id, uint32_t v) {
  return Byte(s, id) + Byte(s, SIF_TYPE_U16) + U16(s, v);
}
int AttrU32(SIF_ES_EdgeSink2Marrow* s, uint8_t id, uint32_t v) {
  return Byte(s, id) + Byte(s, SIF_TYPE_U32) + U32(s, v);
}
// The type is a parameter because signed and unsigned 16-bit pairs share this layout, and only the
// type byte tells them apart.
int AttrPair16(SIF_ES_EdgeSink2Marrow* s, uint8_t id, uint8_t type, uint32_t a, uint32_t b) {
  return Byte(s, id) + Byte(s, type) + U16(s, a) + U16(s, b);
}
int AttrPair32(SIF_ES_EdgeSink2Marrow* s, uint8_t id, uint32_t a, uint32_t b) {
  return Byte(s, id) + Byte(s, SIF_TYPE_U32_PAIR) + U32(s, a) + U32(s, b);
}

// A length after 0xB1: the smallest form that holds it; 32767 itself takes
// the 4-byte form.
int SizedLength(SIF_ES_EdgeSink2Marrow* s, uint32_t n) {
  // A length of 255 takes one value byte, 256 and 32766 take two. From 32767 up it takes four, so
  // 40000 does too although it would fit in 16 bits.
  if (n < 256) return Byte(s, SIF_TYPE_U8) + Byte(s, static_cast<uint8_t>(n));
  if (n < 0x7FFF) return Byte(s, SIF_TYPE_U16) + U16(s, n);
  return Byte(s, SIF_TYPE_U32) + U32(s, n);
}

}  // namespace

// Clears the whole record first, so fields not set below read as zero. Apart from size, only pr6
// and pr24 end up non-zero; with pr6 at 2 the page set-up does not treat the record as
// custom-sized.
void SIF_ES_DefaultPageRecord(DCP_PageRecord* page) {
  std::memset(page, 0, sizeof *page);
  page->size = DCP_PAGE_RECORD_SIZE;
  uint8_t* b = reinterpret_cast<uint8_t*>(page);  // b[n] is byte n of the record
  PutLE16(b + kPr4, 0);
  PutLE16(b + kPr6, 2);
  const float zero = 0.0f;
  std::memcpy(b + kPr8, &zero, sizeof zero);
  std::memcpy(b + kPr12, &zero, sizeof zero);
  PutLE32(b + kPr16, 0);
  PutLE32(b + kPr20, 0);
  PutLE16(b + kPr24, 3);
}

// Offsets count from the start of the record, but bytes begins after its first four, so offset 26
// reads bytes[22]. The offset is not checked; it must be at least 4 and lie within the record.
uint8_t SIF_ES_PageByte(const DCP_PageRecord& page, int offset) { return page.bytes[offset - 4]; }
uint16_t SIF_ES_PageU16(const DCP_PageRecord& page, int offset) {
  const uint8_t* p = page.bytes + offset - 4;
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t SIF_ES_PageU32(const DCP_PageRecord& page, int offset) {
  const uint8_t* p = page.bytes + offset - 4;
  // Each byte is widened before its shift, because a top byte of 0x80 or more shifted as a plain
  // int would reach the sign bit.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

int SIF_ES_WriteBytes(ES_StreamOutput* writer, const void* bytes, uint32_t n) {
  // A sink without a job writer fails every piece here, before the stream call.
  if (writer == nullptr) return -1;
  return ES_StreamOutputWriteBytes(writer, bytes, n) == 0 ? 0 : -1;
}

int SIF_ES_WriteByte(SIF_ES_EdgeSink2Marrow* sink, uint8_t value) { return Byte(sink, value); }

int SIF_ES_WriteJobRecords(SIF_ES_EdgeSink2Marrow* s) {
  return Byte(s, SIF_OP_JOB_START) + AttrU8(s, kJobByteAttr, static_cast<uint8_t>(s->jobByte)) +
         AttrU16(s, kJobAttr82, kJobValue82) + AttrU16(s, kJobAttr83, kJobValue83);
}

int SIF_ES_WritePageSetup(SIF_ES_EdgeSink2Marrow* s) {
  const DCP_PageRecord& pr = s->page;
  const uint16_t pr4 = SIF_ES_PageU16(pr, kPr4);
  const uint16_t pr6 = SIF_ES_PageU16(pr, kPr6);
  const uint32_t pr16 = SIF_ES_PageU32(pr, kPr16);
  const uint32_t pr20 = SIF_ES_PageU32(pr, kPr20);
  const bool custom = pr6 == kCustomSize;

  uint8_t b91 = static_cast<uint8_t>(pr4);
  // A custom size is sent smaller side first, and when pr16 is the larger side 0x91 is flipped to
  // match. With pr16 = 400 and pr20 = 300 the pair is 300, 400, and a pr4 of 0 becomes 1 while any
  // other value becomes 0. Equal sides leave pr4 as it is.
  if (custom && pr16 > pr20) b91 = pr4 == 0 ? 1 : 0;
  uint32_t small = 0, large = 0;
  if (custom) {
    small = pr16 < pr20 ? pr16 : pr20;
    large = pr16 < pr20 ? pr20 : pr16;
  }

  uint8_t form, bits;
  // The page mode flag is tested first, so it wins over plane mode 5.
  if (s->pageModeFlag != 0) {
    form = kFormKindOne;
    bits = 8;
  } else if (s->spec.planeMode == 5) {
    form = kFormPlanes8;
    bits = 8;
  } else {
    form = kFormPixels32;
    bits = 32;
  }
  // Any codec other than LRLE2 is announced with the ALLA2 code.
  const uint8_t compression = s->spec.codecId == ES_CODEC_LRLE2 ? kCompressLRLE2 : kCompressALLA2;
  const auto w = static_cast<uint32_t>(s->width), h = static_cast<uint32_t>(s->height);
  // This value comes from the sink's own planeMode, while the form above was chosen by
  // spec.planeMode; they are separate fields.
  const auto planes = static_cast<uint8_t>(s->planeMode);

  int r = Byte(s, SIF_OP_PAGE_SETUP);
  // Each attribute has a statement of its own, which fixes their order in the stream: the ids rise
  // from 0x91 to 0xA2, then the end operator follows.
  r += AttrU8(s, 0x91, b91);
  r += AttrU8(s, 0x92, SIF_ES_PageByte(pr, kPr26));
  r += AttrU8(s, 0x93, SIF_ES_PageByte(pr, kPr28));
  r += AttrU8(s, 0x94, static_cast<uint8_t>(pr6));
  // Both sides stay 0 unless the size is custom, and only their low 16 bits are sent.
  r += AttrPair16(s, 0x95, SIF_TYPE_U16_PAIR, small & 0xFFFF, large & 0xFFFF);
  r += AttrU8(s, 0x96, static_cast<uint8_t>(SIF_ES_PageU16(pr, kPr24)));
  r += AttrPair16(s, 0x97, SIF_TYPE_S16_PAIR, 0, 0);
  r += AttrU8(s, 0x98, SIF_ES_PageByte(pr, kPr34));
  r += AttrU32(s, 0x99, static_cast<uint32_t>(s->pageCount));
  r += AttrPair32(s, 0x9A, w, h);
  r += AttrU8(s, 0x9B, SIF_ES_PageByte(pr, kPr30));
  r += AttrU8(s, 0x9C, compression);
  r += AttrU8(s, 0x9D, form);
  r += AttrU8(s, 0x9E, planes > 1 ? 2 : 0);
  r += AttrU8(s, 0x9F, planes);
  r += AttrU8(s, 0xA0, bits);
  r += AttrU8(s, 0xA1, SIF_ES_PageByte(pr, kPr32));
  r += AttrPair32(s, 0xA2, w, h);
  r += Byte(s, SIF_OP_SETUP_END);
  return r;
}

// Writes the head alone. The length goes out before the data, so the caller must know the full
// byte count by now.
int SIF_ES_WritePageHeader(SIF_ES_EdgeSink2Marrow* s, uint8_t index, uint32_t length) {
  return Byte(s, SIF_OP_PAGE_DATA) + AttrU8(s, 0xA3, index) + Byte(s, 0xA4) +
         Byte(s, SIF_TYPE_DATA) + SizedLength(s, length);
}

int SIF_ES_WriteALLA2Header(SIF_ES_EdgeSink2Marrow* s, uint8_t /*index*/) {
  // Only the low six bits of pr46 pass: 0xFF gives 0x13F, and 0x1013F once the separate-planes bit
  // is added below.
  uint32_t flags = kBlockFlags | (SIF_ES_PageByte(s->page, kPr46) & kBlockPlaneBits);
  if (s->pageModeFlag == 0 && (s->spec.planeMode == 1 || s->spec.planeMode == 5))
    flags |= kBlockSeparate;
  // Eight words of four bytes make the 32 that the first word states, so adding or removing a word
  // means changing SIF_ALLA2_BLOCK_BYTES with it.
  const uint32_t words[8] = {static_cast<uint32_t>(SIF_ALLA2_BLOCK_BYTES), flags, kBlockOrder,
                             kBlockRunLimit, kBlockBackground, 0, 0, 0};
  int r = 0;
  for (uint32_t v : words) r += U32(s, v);
  return r;
}

int SIF_ES_WritePlaneSizes(SIF_ES_EdgeSink2Marrow* s, int32_t count, const int32_t* sizes) {
  int r = 0;
  // Each size takes four bytes; a count of zero writes nothing and returns 0.
  for (int32_t i = 0; i < count; ++i) r += U32(s, static_cast<uint32_t>(sizes[i]));
  return r;
}

int SIF_ES_WritePageTrailer(SIF_ES_EdgeSink2Marrow* s) {
  // Both operators go out in a single write, so they succeed or fail as one piece.
  const uint8_t end[2] = {SIF_OP_PAGE_END, SIF_OP_PAGE_END2};
  return Write(s, end, 2);
}

int SIF_ES_WriteJobEnd(SIF_ES_EdgeSink2Marrow* s) { return Byte(s, SIF_OP_JOB_END); }
