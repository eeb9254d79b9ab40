// The byte forms of the page set-up: the 48-byte page record and the
// 20-byte page information record that the raster library's page start
// reads, and the set-up and transform segments that a recorded page keeps
// in the page store.  Each has one writer and one reader, little-endian,
// so that the store reads back the same on any host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/imp/IMP_Impose.h"
#include "gfx/pdev/PDEV_Record.h"
#include "gfx/pg/PG_Page.h"
#include "rast/qr/QR_Api.h"

// The page record as its fields; QR_PageOutput carries it as bytes.
struct PGPAGERECORD {
  uint32_t size;  // 48
  uint16_t turnFlag;
  uint16_t paperCode;  // 255: a user-defined size
  float left, top;     // printable offsets, device pixels
  uint32_t userWidth, userLength;  // tenths of a millimetre, code 255 only
  uint16_t userSize;   // 2 for a user-defined size
  uint16_t tray;       // tray option value
  uint16_t mediaType;
  uint16_t emptyPage;  // 1 when nothing was drawn (colour analysis 0)
  uint16_t zero;
  uint16_t side;       // 0 one-sided, 1 front, 2 back
  float printWidth, printLength;
  uint8_t tail[4];
};
static_assert(sizeof(PGPAGERECORD) == 48, "page record");
static_assert(offsetof(PGPAGERECORD, left) == 8 && offsetof(PGPAGERECORD, userWidth) == 16 &&
                  offsetof(PGPAGERECORD, userSize) == 24 && offsetof(PGPAGERECORD, side) == 34 &&
                  offsetof(PGPAGERECORD, printWidth) == 36 && offsetof(PGPAGERECORD, tail) == 44,
              "page record offsets");
static_assert(sizeof(QR_PageOutput) == sizeof(PGPAGERECORD), "the library's page record");

// The page information record is the library's IMG_PageRecord: size word,
// colour planes (kind), paper width and length in whole pixels, the feed
// code (orientation) and the paper in real pixels.
static_assert(sizeof(IMG_PageRecord) == 20 && offsetof(IMG_PageRecord, kind) == 4 &&
                  offsetof(IMG_PageRecord, width) == 6 && offsetof(IMG_PageRecord, height) == 8 &&
                  offsetof(IMG_PageRecord, orientation) == 10 && offsetof(IMG_PageRecord, extentX) == 12 &&
                  offsetof(IMG_PageRecord, extentY) == 16,
              "page information record");

// The paper code of a size the user gave.
constexpr uint8_t kPgUserPaperCode = 255;

constexpr uint32_t kPgPageRecordSize = 48;
constexpr uint32_t kPgPageInfoSize = 20;

void pg_PutPageRecord(const PGPAGERECORD& record, QR_PageOutput* out);
PGPAGERECORD pg_GetPageRecord(const QR_PageOutput& bytes);

// Store segment kinds and their data lengths.
constexpr uint16_t kPgSegSetUp = 0;
constexpr uint16_t kPgSegShow = 1;
constexpr uint16_t kPgSegEnd = 2;
constexpr uint16_t kPgSegTransform = 3;
constexpr uint16_t kPgSetUpBytes = 56;
constexpr uint16_t kPgTransformBytes = 24;

// The set-up of a recorded page.
struct PGSETUP {
  uint8_t colourByte;
  uint8_t trayByte;
  uint8_t paperCode;
  PGPAPERSIZE size;  // millimetres
  PAPERREC paper;
  uint16_t pageTray;
  uint32_t colourAnalysis;
  uint16_t sideIndex;
};

void pg_EncodeSetUp(const PGSETUP& setUp, uint8_t out[kPgSetUpBytes]);
PGSETUP pg_DecodeSetUp(const uint8_t in[kPgSetUpBytes]);
void pg_EncodeTransform(const IMPMATRIX& m, uint8_t out[kPgTransformBytes]);
IMPMATRIX pg_DecodeTransform(const uint8_t in[kPgTransformBytes]);

// The byte of the colour parameter block that selects monochrome
// processing of a page, and its two values.
constexpr size_t kPgColourModeAt = 54;
constexpr uint16_t kPgColourModeMono = 4;
constexpr uint16_t kPgColourModeColour = 3;

// The paper the page is printed on: the page's own record once the page
// has one, else the job's paper.
PAPERREC pg_PagePaper(const GFXPDEV* pdev);
