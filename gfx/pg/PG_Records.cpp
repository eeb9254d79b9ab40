// The page set-up records: the page record and the page information
// record filled for the raster library's page start, the feed of the
// page's tray, and the byte forms of the records and of the set-up and
// transform segments of a recorded page.
#include "gfx/pg/PG_Records.h"

#include <cstring>

#include "gfx/cmd/CMD_Context.h"
#include "gfx/jib/JIB_JobInfo.h"
#include "gfx/doc/DOC_Document.h"
#include "gfx/pg/PG_Model.h"
#include "gfx/rlb/RLB_Binding.h"

namespace {

// This code on the page's paper makes pg_FillRecords take sizes and offsets from the layout's own
// fields. It is separate from 255, the paper code argument that fills the user size fields; the
// two are tested independently.
constexpr uint16_t kPgUserPagePaper = 267;
constexpr uint16_t kPgUserSizeMarker = 2;
constexpr int32_t kPgDefaultResolution = 600;
constexpr int kPgTenthsPerInch = 254;
constexpr uint32_t kPgCapFeedTurn = 0xFFFF0000u + 61;
constexpr uint16_t kPgFeedPlain = 1;
constexpr uint16_t kPgFeedTurned = 3;
constexpr DDMID kPgOrientation = 7;
constexpr DDMID kPgMediaType = 266;
constexpr DDMID kPgColourMode = 270;
constexpr DDMID kPgTurnUnlessSet = 438;
constexpr DDMID kPgTurnOtherTrays = 1352;

// Little-endian fields of a byte form.
struct PgWriter {
  // The cursor moves with each write and no end is checked, so the buffer must hold the whole
  // form.
  uint8_t* at;
  PgWriter& U8(uint8_t v) {
    *at++ = v;
    return *this;
  }
  PgWriter& U16(uint16_t v) { return U8(static_cast<uint8_t>(v)).U8(static_cast<uint8_t>(v >> 8)); }
  PgWriter& U32(uint32_t v) { return U16(static_cast<uint16_t>(v)).U16(static_cast<uint16_t>(v >> 16)); }
  PgWriter& Real(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return U32(bits);
  }
  PgWriter& Zero(size_t n) {
    std::memset(at, 0, n);
    at += n;
    return *this;
  }
};

// Reads back what PgWriter wrote. The calls must keep the writer's order and widths, since nothing
// in the bytes marks a field.
struct PgReader {
  const uint8_t* at;
  uint8_t U8() { return *at++; }
  uint16_t U16() {
    // The low byte needs a statement of its own: the operands of | have no fixed order and both
    // would move the cursor. The bytes 02 01 give 0x0102.
    const uint16_t low = U8();
    return static_cast<uint16_t>(low | U8() << 8);
  }
  uint32_t U32() {
    const uint32_t low = U16();
    // The high half is widened before the shift, because a uint16_t is promoted to a signed int
    // and a top bit shifted by 16 would overflow it.
    return low | uint32_t{U16()} << 16;
  }
  float Real() {
    const uint32_t bits = U32();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  PgReader& Skip(size_t n) {
    at += n;
    return *this;
  }
};

// Writes 32 bytes: fourteen 16-bit words, then fits in four bytes. GetPaper reads them in this
// order, and the offsets of the set-up fields behind the paper depend on this length.
void PutPaper(PgWriter& w, const PAPERREC& p) {
  w.U16(p.paperCode).U16(p.width).U16(p.length).U16(p.printWidth).U16(p.printLength).U16(p.printLeft);
  w.U16(p.printTop).U16(p.reserved[0]).U16(p.reserved[1]).U16(p.marginLeft).U16(p.marginRight);
  w.U16(p.marginTop).U16(p.marginBottom).U16(p.pad).U32(static_cast<uint32_t>(p.fits));
}

PAPERREC GetPaper(PgReader& r) {
  PAPERREC p{};
  p.paperCode = r.U16();
  p.width = r.U16();
  p.length = r.U16();
  p.printWidth = r.U16();
  p.printLength = r.U16();
  p.printLeft = r.U16();
  p.printTop = r.U16();
  p.reserved[0] = r.U16();
  p.reserved[1] = r.U16();
  p.marginLeft = r.U16();
  p.marginRight = r.U16();
  p.marginTop = r.U16();
  p.marginBottom = r.U16();
  p.pad = r.U16();
  p.fits = static_cast<int32_t>(r.U32());
  return p;
}

int32_t Resolution(int32_t value) { return value > 0 ? value : kPgDefaultResolution; }

// 254 tenths of a millimetre make an inch, so 40 tenths at 600 dots per inch give 94.49 pixels.
// The whole-number result is not wanted here and gets a null pointer.
float Pixels(int32_t tenths, int32_t resolution) {
  float real = 0;
  rlb_MulDivReal(tenths, resolution, kPgTenthsPerInch, nullptr, &real);
  return real;
}

// Millimetres to tenths, rounded half up as the model's sizes are.
uint32_t TenthsOf(float millimetres) {
  const float tenths = millimetres * 10.0f + 0.5f;
  // A negative or NaN sum becomes 0 instead of going through an undefined conversion to unsigned.
  // 148.06 mm gives 1481.1 and is cut to 1481.
  return tenths > 0 ? static_cast<uint32_t>(tenths) : 0;
}

RLBCONTEXT* RlbOf(GFXPDEV* pdev) { return pdev->command != nullptr ? pdev->command->rlb : nullptr; }

// The turn flag of the tray for the page's paper and the feed code that
// follows from it; -1 when the model cannot say.
int PgFeed(GFXPDEV* pdev, uint16_t tray, uint16_t* turnFlag, uint16_t* feedCode) {
  const PAPERREC paper = pg_PagePaper(pdev);
  const int32_t entry = pg_TrayPaperEntry(pdev, tray, paper.paperCode);
  const int flag = imp_TurnFlag(tray, entry, pdev_GetSettingShort(pdev, kPgTurnUnlessSet),
                                pdev_GetSettingShort(pdev, kPgTurnOtherTrays));
  const int capability = pg_ModelCapability(pdev, kPgCapFeedTurn);
  if (capability < 0) return -1;
  bool turned = false;
  if (capability == 1) {
    // Orientation 1 agrees with flag 0 and orientation 2 with flag 1. A plain page is turned when
    // they disagree, a booklet page when they agree: orientation 2 with flag 0 feeds as 3 on a
    // plain page and as 1 in a booklet. Several pages per sheet leave the orientation out and
    // compare the flag with the rotation of the cells. The booklet test comes first, so it wins
    // over the pages per sheet.
    const int32_t orientation = pdev_GetSettingShort(pdev, kPgOrientation);
    if (pdev->job.booklet != 0)
      turned = orientation == flag + 1;
    else if (pdev->job.pagesPerSheet > 1)
      turned = flag != (pdev->layout.cellsRotated != 0 ? 1 : 0);
    else
      turned = orientation != flag + 1;
  }
  *turnFlag = static_cast<uint16_t>(flag);
  *feedCode = turned ? kPgFeedTurned : kPgFeedPlain;
  return 0;
}

}  // namespace

void pg_PutPageRecord(const PGPAGERECORD& p, QR_PageOutput* out) {
  PgWriter w{out->bytes};
  w.U32(p.size).U16(p.turnFlag).U16(p.paperCode).Real(p.left).Real(p.top).U32(p.userWidth).U32(p.userLength);
  w.U16(p.userSize).U16(p.tray).U16(p.mediaType).U16(p.emptyPage).U16(p.zero).U16(p.side);
  w.Real(p.printWidth).Real(p.printLength);
  std::memcpy(w.at, p.tail, sizeof p.tail);
}

PGPAGERECORD pg_GetPageRecord(const QR_PageOutput& bytes) {
  PgReader r{bytes.bytes};
  PGPAGERECORD p{};
  p.size = r.U32();
  p.turnFlag = r.U16();
  p.paperCode = r.U16();
  p.left = r.Real();
  p.top = r.Real();
  p.userWidth = r.U32();
  p.userLength = r.U32();
  p.userSize = r.U16();
  p.tray = r.U16();
  p.mediaType = r.U16();
  p.emptyPage = r.U16();
  p.zero = r.U16();
  p.side = r.U16();
  p.printWidth = r.Real();
  p.printLength = r.Real();
  std::memcpy(p.tail, r.at, sizeof p.tail);
  return p;
}

// Three bytes and a filler, two reals up to offset 12, the paper up to 44, then tray, filler,
// analysis at 48 and side at 52. The zero fillers bring the length to 56 and keep the stored bytes
// independent of what the buffer held.
void pg_EncodeSetUp(const PGSETUP& s, uint8_t out[kPgSetUpBytes]) {
  PgWriter w{out};
  w.U8(s.colourByte).U8(s.trayByte).U8(s.paperCode).Zero(1).Real(s.size.width).Real(s.size.length);
  PutPaper(w, s.paper);
  w.U16(s.pageTray).Zero(2).U32(s.colourAnalysis).U16(s.sideIndex).Zero(2);
}

PGSETUP pg_DecodeSetUp(const uint8_t in[kPgSetUpBytes]) {
  PgReader r{in};
  PGSETUP s{};
  s.colourByte = r.U8();
  s.trayByte = r.U8();
  s.paperCode = r.U8();
  r.Skip(1);
  s.size.width = r.Real();
  s.size.length = r.Real();
  s.paper = GetPaper(r);
  s.pageTray = r.U16();
  r.Skip(2);
  s.colourAnalysis = r.U32();
  s.sideIndex = r.U16();
  return s;
}

void pg_EncodeTransform(const IMPMATRIX& m, uint8_t out[kPgTransformBytes]) {
  PgWriter{out}.Real(m.a).Real(m.b).Real(m.c).Real(m.d).Real(m.tx).Real(m.ty);
}

IMPMATRIX pg_DecodeTransform(const uint8_t in[kPgTransformBytes]) {
  PgReader r{in};
  IMPMATRIX m{};
  m.a = r.Real();
  m.b = r.Real();
  m.c = r.Real();
  m.d = r.Real();
  m.tx = r.Real();
  m.ty = r.Real();
  return m;
}

PAPERREC pg_PagePaper(const GFXPDEV* pdev) {
  const PAGELAYOUT& l = pdev->layout;
  // A paper with either measure at zero counts as not set and gives way to the job's.
  if (l.paper.width != 0 && l.paper.length != 0) return l.paper;
  PAPERREC job;
  // The job's paper is the start of the layout itself, so the leading fields of PAGELAYOUT must
  // keep the order and sizes of PAPERREC.
  std::memcpy(&job, &l, sizeof job);
  return job;
}

// Refreshes the turn flag and the feed code for the layout's tray in records that already exist.
// The page record is decoded, changed in one field and encoded again, so its other fields survive.
// The failures come before the first write and leave both records alone.
int pg_FillFeed(GFXPDEV* pdev) {
  if (!pdev_IsValid(pdev)) return -1;
  RLBCONTEXT* rlb = RlbOf(pdev);
  if (rlb == nullptr) return -1;
  uint16_t flag = 0, feed = 0;
  if (PgFeed(pdev, pdev->layout.tray, &flag, &feed) != 0) return -1;
  PGPAGERECORD record = pg_GetPageRecord(rlb->pageRecord);
  record.turnFlag = flag;
  pg_PutPageRecord(record, &rlb->pageRecord);
  rlb->pageInfo.orientation = feed;
  return 0;
}

// Builds both records in locals and stores them at the end. The checks, PgFeed included, come
// before the first write to the library context, so -1 leaves the records and the colour block as
// they were.
int pg_FillRecords(const PGPAPERSIZE* paperSize, GFXPDEV* pdev, uint8_t colourByte, uint8_t trayByte,
                   uint8_t paperCode, uint32_t colourAnalysis) {
  if (paperSize == nullptr || !pdev_IsValid(pdev)) return -1;
  RLBCONTEXT* rlb = RlbOf(pdev);
  if (rlb == nullptr) return -1;
  PGPAGERECORD record{};
  record.size = kPgPageRecordSize;
  IMG_PageRecord info{};
  info.unread = kPgPageInfoSize;
  if (PgFeed(pdev, trayByte, &record.turnFlag, &info.orientation) != 0) return -1;

  const bool mono = pdev_GetSettingShort(pdev, kPgColourMode) == 1 || colourByte == 1;
  info.kind = mono ? 1 : 2;
  // The block goes to the library before every page, so a colour page
  // after a monochrome one must get the colour value back.
  if (rlb->color != nullptr) {
    auto* block = reinterpret_cast<uint8_t*>(rlb->color);
    const uint16_t value = mono ? kPgColourModeMono : kPgColourModeColour;
    block[kPgColourModeAt] = static_cast<uint8_t>(value);
    block[kPgColourModeAt + 1] = static_cast<uint8_t>(value >> 8);
  }

  // The library draws in its own pixels, scaling the input's coordinates
  // to them: the page is sized in the same pixels, or a job at any other
  // resolution than the library's lands scaled on a page of the wrong size.
  const int32_t resX = rlb->init != nullptr ? rlb->init->outputResolutionX : Resolution(pdev->xResolution);
  // Without an init record the device's resolution serves on both axes, with 600 for a value of
  // zero or less.
  const int32_t resY = rlb->init != nullptr ? rlb->init->outputResolutionY : Resolution(pdev->yResolution);
  const PAPERREC paper = pg_PagePaper(pdev);
  const PAGELAYOUT& l = pdev->layout;
  const bool userPage = paper.paperCode == kPgUserPagePaper;
  const int32_t width = userPage ? l.paperWidth : paper.width;
  const int32_t length = userPage ? l.paperLength : paper.length;
  // One call gives both forms: 2100 tenths at 600 are 4960.63 real pixels and 4961 whole ones.
  rlb_MulDivReal(width, resX, kPgTenthsPerInch, &info.width, &info.extentX);
  rlb_MulDivReal(length, resY, kPgTenthsPerInch, &info.height, &info.extentY);
  record.left = Pixels(userPage ? l.printLeft : paper.printLeft, resX);
  record.top = Pixels(userPage ? l.printTop : paper.printTop, resY);
  record.printWidth = Pixels(userPage ? l.printWidth : paper.printWidth, resX);
  record.printLength = Pixels(userPage ? l.printLength : paper.printLength, resY);

  record.paperCode = paperCode;
  // For other codes the three user fields stay zero. The size comes from the argument in
  // millimetres, not from the page's paper, so 210 by 297 becomes 2100 by 2970.
  if (paperCode == kPgUserPaperCode) {
    record.userWidth = TenthsOf(paperSize->width);
    record.userLength = TenthsOf(paperSize->length);
    record.userSize = kPgUserSizeMarker;
  }
  record.tray = trayByte;
  record.mediaType = static_cast<uint16_t>(pdev_GetSettingShort(pdev, kPgMediaType));
  record.emptyPage = colourAnalysis == 0 ? 1 : 0;
  if (l.binding != 0 || pdev->job.booklet != 0) record.side = pdev->seq.sideIndex == 0 ? 1 : 2;

  pg_PutPageRecord(record, &rlb->pageRecord);
  rlb->pageInfo = info;
  return 0;
}
