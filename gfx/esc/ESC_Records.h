// The records of the printer escapes: the codes the interface driver sends
// at its document events and cooperating applications send for private
// page images, each record's fixed layout, and one reader and one writer
// per record.  Both drivers use this header, so every offset and width
// here binds the sending and the receiving side.  Numbers are
// little-endian and wide text UTF-16 whatever the host, so a record is
// always read and written byte by byte, never by casting the caller's
// bytes to a struct; the structs are the records' fields in host form.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- escape codes ---------------------------------------------------------------
// Only the low 16 bits of an escape code count.
constexpr uint16_t kEscQueryEscSupport = 8;
constexpr uint16_t kEscSetCopyCount = 17;
constexpr uint16_t kEscGetTechnology = 20;

constexpr uint16_t VESC_PRIVINFO = 4209;
constexpr uint16_t VESC_PRIVBITMAP = 4210;
constexpr uint16_t VESC_PRIVPAGEMODE = 4211;
constexpr uint16_t VESC_PRIVLAYOUT = 4212;
constexpr uint16_t VESC_PRIVBLOB = 4216;

constexpr uint16_t VESC_QUERYSHEETPOS = 0x5001;
constexpr uint16_t VESC_GETDEVMODE = 0x5002;
constexpr uint16_t VESC_PAGEFLAGA = 0x5003;
constexpr uint16_t VESC_SETPAGEORIGIN = 0x5004;
constexpr uint16_t VESC_SETDEVMODE = 0x5005;
constexpr uint16_t VESC_GETOVERLAYINFO = 0x5006;
constexpr uint16_t VESC_SETOVERLAYINFO = 0x5007;
constexpr uint16_t VESC_PAGEFLAGB = 0x5008;
constexpr uint16_t VESC_GETJOBMODE = 0x5009;
constexpr uint16_t VESC_GETPAGECOUNT = 0x500A;
constexpr uint16_t VESC_SETPRINTERSETTINGS = 0x500B;
constexpr uint16_t VESC_SETPRINTAREA = 0x5010;
constexpr uint16_t VESC_SETCANCEL = 0x5020;
constexpr uint16_t VESC_FREEZESETTINGS = 0x5021;
constexpr uint16_t VESC_SETDOCNAME = 0x5023;
constexpr uint16_t VESC_SETJOBOPTION = 0x5024;
constexpr uint16_t VESC_SETMARKTABLE = 0x5025;
constexpr uint16_t VESC_GETTRIPLE = 0x5028;
constexpr uint16_t VESC_SETTRIPLE = 0x5029;
constexpr uint16_t VESC_QUERYINDOC = 0x502A;
constexpr uint16_t VESC_SETVALUE = 0x502B;
constexpr uint16_t VESC_SETBLOCK2112 = 0x502C;
constexpr uint16_t VESC_SETBLOBA = 0x502D;
constexpr uint16_t VESC_GETBLOBB = 0x502E;
constexpr uint16_t VESC_SETBLOBC = 0x502F;
constexpr uint16_t VESC_SETPAIR = 0x5030;
constexpr uint16_t VESC_SETBLOBB = 0x5031;
constexpr uint16_t VESC_SETDEVICESTATE = 0x5100;

// ---- sizes of the whole-block records ---------------------------------------------
constexpr uint32_t kEscDevmodeBytes = 5552;
constexpr uint32_t kEscPrinterSettingsBytes = 5432;
constexpr uint32_t kEscIdentityBytes = 2112;
constexpr uint32_t kEscDocumentNameChars = 260;
// The second form of blob B: its size word and its bytes together.
constexpr uint32_t kEscPrivBlobLimit = 65536;

// One escape call's buffers, as the engine hands them over.
struct ESCCALL {
  uint32_t inSize;
  const uint8_t* in;
  uint32_t outSize;
  uint8_t* out;
};

// ---- little-endian fields --------------------------------------------------------
inline uint16_t esc_Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t esc_Load32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline void esc_Store16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void esc_Store32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// IEEE single, by its bit pattern.
float esc_LoadReal(const uint8_t* p);
void esc_StoreReal(uint8_t* p, float v);
// Wide text of a field: count characters, each little-endian.
void esc_LoadText(const uint8_t* p, char16_t* text, size_t count);
void esc_StoreText(uint8_t* p, const char16_t* text, size_t count);

// ---- 4209: the private-interface gateway ------------------------------------------
// In: u32 record size (8), u16 sub-code, u16 feature.
struct ESC_PRIVINFO {
  uint32_t size;
  uint16_t subCode;
  uint16_t feature;
};
static_assert(sizeof(ESC_PRIVINFO) == 8 && offsetof(ESC_PRIVINFO, feature) == 6, "4209 record");
constexpr uint32_t kEscPrivInfoBytes = 8;
constexpr uint16_t kEscPrivEnable = 1, kEscPrivDisable = 2, kEscPrivQueryFeature = 3, kEscPrivIdentify = 25989;

// One entry of the private feature table, as the feature query answers it:
// the caller's size word at 0 (18), then escape, flags and two words.
struct ESC_FEATURE {
  uint16_t feature;
  uint16_t escape;
  uint32_t minimumVersion;
  uint32_t flags;
  uint32_t word1, word2;
};
constexpr uint32_t kEscFeatureAnswerBytes = 18;
constexpr uint32_t kEscFeatureAnswerEscapeAt = 4, kEscFeatureAnswerFlagsAt = 6, kEscFeatureAnswerWordsAt = 10;

// ---- 4212: duplex and pages-per-sheet override -----------------------------------
// In: u32 record size (8), then a u32 whose low half is the sub-code and
// high half its argument.
struct ESC_PRIVLAYOUT {
  uint32_t size;
  uint16_t subCode;
  uint16_t argument;
};
static_assert(sizeof(ESC_PRIVLAYOUT) == 8 && offsetof(ESC_PRIVLAYOUT, argument) == 6, "4212 record");
constexpr uint32_t kEscPrivLayoutBytes = 8;

// ---- 4210: a page image, in chunks -------------------------------------------------
// Every item offset counts from the start of this record.
struct ESC_TRANSFER {
  uint32_t recordSize;  // 0 when not given
  uint32_t unused;
  uint32_t bitmapItemAt;
  uint32_t totalSize;    // of the image data over all chunks
  uint32_t chunkOffset;  // of this chunk within the data
  uint32_t chunkLength;
  uint16_t transferId;  // 0 for the first chunk
  uint16_t rotation;    // degrees: 0, 90, 180 or 270
  uint32_t itemAt28, itemAt32;  // located, not used
  uint32_t rectItemAt;
};
static_assert(sizeof(ESC_TRANSFER) == 40 && offsetof(ESC_TRANSFER, transferId) == 24 &&
                  offsetof(ESC_TRANSFER, rectItemAt) == 36,
              "4210 record");
constexpr uint32_t kEscTransferBytes = 40;

struct ESC_BITMAPITEM {
  uint32_t head;  // not read
  int16_t x, y;   // page pixels
  uint16_t targetWidth, targetHeight;  // 0: no scaling
  uint16_t reserved[2];                // must be 0
  uint16_t width, height;              // must equal the header's
  uint32_t dataAt;
  uint32_t headerAt;
  uint32_t rop;  // only SRCCOPY; its upper half is the image's raster operation
};
static_assert(sizeof(ESC_BITMAPITEM) == 32 && offsetof(ESC_BITMAPITEM, width) == 16 &&
                  offsetof(ESC_BITMAPITEM, rop) == 28,
              "bitmap item");
constexpr uint32_t kEscBitmapItemBytes = 32;
constexpr uint32_t kEscSrcCopy = 0xCC0020;

struct ESC_TARGETRECT {
  int16_t x, y, width, height;  // page pixels
};
static_assert(sizeof(ESC_TARGETRECT) == 8, "target rectangle item");
constexpr uint32_t kEscTargetRectBytes = 8;

// A BITMAPINFOHEADER; its colour table of 4-byte entries follows it.
struct ESC_BITMAPHEADER {
  uint32_t size;
  uint32_t width, height;
  uint16_t planes, bitCount;
  uint32_t compression;
  uint32_t sizeImage;
  uint32_t xPelsPerMeter, yPelsPerMeter;
  uint32_t clrUsed, clrImportant;
};
static_assert(sizeof(ESC_BITMAPHEADER) == 40 && offsetof(ESC_BITMAPHEADER, compression) == 16 &&
                  offsetof(ESC_BITMAPHEADER, clrUsed) == 32,
              "bitmap header");
constexpr uint32_t kEscBitmapHeaderBytes = 40;
constexpr uint32_t kEscPaletteEntryBytes = 4;
constexpr uint32_t kEscBiJpeg = 4, kEscBiPng = 5;

// ---- 0x5001: where stamps go on the current sheet ---------------------------------
struct ESC_SHEETPOS {
  uint32_t sheetStamp;
  uint32_t pageStamp;
  uint32_t infoText;
  float stampArea[4];  // left, top, right, bottom, device pixels
  float paperArea[4];  // the output paper's printable area
};
static_assert(sizeof(ESC_SHEETPOS) == 44 && offsetof(ESC_SHEETPOS, paperArea) == 28, "sheet position");
constexpr uint32_t kEscSheetPosBytes = 44;

// ---- 0x5006 and 0x5007: the overlay texts -----------------------------------------
constexpr int kEscOverlayPositions = 6;
struct ESC_OVERLAY {
  uint32_t infoTextsOn;
  uint16_t positions[kEscOverlayPositions];  // 0xFFFF: not shown
  char16_t userName[64];       // part A
  char16_t userComputer[32];   // part B
  char16_t documentName[260];  // part C
  uint16_t documentNameEnd;
  uint16_t sideNumber;
  char16_t date[10];  // part D
  uint16_t dateEnd;
  char16_t time[6];  // part E, three u32 on the wire
  uint16_t unused;
};
static_assert(sizeof(ESC_OVERLAY) == 768 && offsetof(ESC_OVERLAY, userName) == 16 &&
                  offsetof(ESC_OVERLAY, userComputer) == 144 && offsetof(ESC_OVERLAY, documentName) == 208 &&
                  offsetof(ESC_OVERLAY, documentNameEnd) == 728 && offsetof(ESC_OVERLAY, sideNumber) == 730 &&
                  offsetof(ESC_OVERLAY, date) == 732 && offsetof(ESC_OVERLAY, dateEnd) == 752 &&
                  offsetof(ESC_OVERLAY, time) == 754 && offsetof(ESC_OVERLAY, unused) == 766,
              "overlay record");
constexpr uint32_t kEscOverlayBytes = 768;
// Where each overlay part lies in the record, and its bytes there.
constexpr uint32_t kEscOverlayPartAAt = 16, kEscOverlayPartABytes = 128;
constexpr uint32_t kEscOverlayPartBAt = 144, kEscOverlayPartBBytes = 64;
constexpr uint32_t kEscOverlayPartCAt = 208, kEscOverlayPartCBytes = 522;
constexpr uint32_t kEscOverlaySideAt = 730;
constexpr uint32_t kEscOverlayPartDAt = 732, kEscOverlayPartDBytes = 22;
constexpr uint32_t kEscOverlayPartEAt = 754, kEscOverlayPartEBytes = 12;

// ---- small fixed records ----------------------------------------------------------
// 0x5010: the print area of the page's form, tenths of a millimetre.
struct ESC_PRINTAREA {
  uint16_t formId;
  uint16_t margins[4];
};
static_assert(sizeof(ESC_PRINTAREA) == 10, "print area");
constexpr uint32_t kEscPrintAreaBytes = 10;

// 0x5028 and 0x5029: the private interface's flag and colour override.
struct ESC_TRIPLE {
  uint32_t enabled;
  uint32_t colourOverride;
  uint16_t colourVariant;
  uint16_t unused;  // never written
};
static_assert(sizeof(ESC_TRIPLE) == 12, "triple");
constexpr uint32_t kEscTripleBytes = 12;

// 0x5030: the watermark pair.
struct ESC_PAIR {
  uint32_t first, second;
};
static_assert(sizeof(ESC_PAIR) == 8, "pair");
constexpr uint32_t kEscPairBytes = 8;

// 0x5025: count entries of entrySize bytes after a 20-byte head, then two
// arrays of count u32.  The head's three address words are the sender's
// and mean nothing to the receiver.
struct ESC_MARKTABLEHEAD {
  uint32_t count;
  uint32_t entrySize;
  uint32_t senderWords[3];
};
static_assert(sizeof(ESC_MARKTABLEHEAD) == 20, "mark table head");
constexpr uint32_t kEscMarkTableHeadBytes = 20;

// 0x5024: the settings model's fax destination list, its count at 16.
constexpr uint32_t kEscFaxListHeadBytes = 1442, kEscFaxEntryBytes = 742, kEscFaxCountAt = 16;

// ---- 0x502C: the identity block ----------------------------------------------------
// Four texts of the job as the interface driver saw them at the start of
// the document, each zero-terminated within its field.
constexpr uint32_t kEscIdentityComputerChars = 261, kEscIdentityDocumentChars = 277;
constexpr uint32_t kEscIdentityUserChars = 257, kEscIdentityPrinterChars = 261;
struct ESC_IDENTITYBLOCK {
  char16_t computerName[kEscIdentityComputerChars];
  char16_t documentName[kEscIdentityDocumentChars];
  char16_t userName[kEscIdentityUserChars];
  char16_t printerName[kEscIdentityPrinterChars];
};
static_assert(sizeof(ESC_IDENTITYBLOCK) == 2112 && offsetof(ESC_IDENTITYBLOCK, documentName) == 522 &&
                  offsetof(ESC_IDENTITYBLOCK, userName) == 1076 && offsetof(ESC_IDENTITYBLOCK, printerName) == 1590,
              "identity block");

// ---- 0x502F: blob C, the identities of the watermark jobs -----------------------------
// Records of a one-based job number and that job's 64-byte identity.
constexpr uint32_t kEscJobIdentityBytes = 64;
struct ESC_JOBIDENTITY {
  uint32_t index;
  uint8_t identity[kEscJobIdentityBytes];
};
static_assert(sizeof(ESC_JOBIDENTITY) == 68 && offsetof(ESC_JOBIDENTITY, identity) == 4, "job identity record");
constexpr uint32_t kEscJobIdentityRecordBytes = 68;

// ---- the device mode as the engine hands it to the driver ---------------------------
// The full device mode with 24 bytes behind it; the public part's size
// word plus its driver-extra word give the whole, and the trailer's first
// word marks it.
struct DEVMODE_TRAILER {
  uint16_t size;  // the marker
  uint16_t paperKey;
  uint16_t formId;
  uint16_t margins[4];  // tenths of a millimetre
  uint16_t unused;
  uint32_t formsAllowed;     // the printer's forms may supply custom sizes and user forms
  uint32_t feature4355Off;   // the private feature 4355 is unavailable
};
static_assert(sizeof(DEVMODE_TRAILER) == 24 && offsetof(DEVMODE_TRAILER, margins) == 6 &&
                  offsetof(DEVMODE_TRAILER, formsAllowed) == 16 && offsetof(DEVMODE_TRAILER, feature4355Off) == 20,
              "device-mode trailer");
constexpr uint32_t kDevmodeTrailerAt = 5552;
constexpr uint32_t kEscDevmodeExtBytes = 5576;
constexpr uint16_t kEscDevmodeTrailerMarker = 24;
// The driver extra that makes the public part's size reach the trailer's end.
constexpr uint16_t kEscDevmodeExtDriverExtra = 5356;

// ---- readers and writers ---------------------------------------------------------
// A reader fills its record from size bytes at in: false (the record
// untouched) when size is short of the record.  A writer fills exactly the
// record's bytes at out.
bool esc_ReadPrivInfo(const uint8_t* in, size_t size, ESC_PRIVINFO* out);
void esc_WritePrivInfo(const ESC_PRIVINFO& r, uint8_t* out);
// The feature answer: bytes 4 to 17 (the caller's size word stays).
void esc_WriteFeatureAnswer(const ESC_FEATURE& f, uint8_t* out);
bool esc_ReadFeatureAnswer(const uint8_t* in, size_t size, ESC_FEATURE* out);
bool esc_ReadPrivLayout(const uint8_t* in, size_t size, ESC_PRIVLAYOUT* out);
void esc_WritePrivLayout(const ESC_PRIVLAYOUT& r, uint8_t* out);
bool esc_ReadTransfer(const uint8_t* in, size_t size, ESC_TRANSFER* out);
void esc_WriteTransfer(const ESC_TRANSFER& r, uint8_t* out);
bool esc_ReadBitmapItem(const uint8_t* in, size_t size, ESC_BITMAPITEM* out);
void esc_WriteBitmapItem(const ESC_BITMAPITEM& r, uint8_t* out);
bool esc_ReadTargetRect(const uint8_t* in, size_t size, ESC_TARGETRECT* out);
void esc_WriteTargetRect(const ESC_TARGETRECT& r, uint8_t* out);
bool esc_ReadBitmapHeader(const uint8_t* in, size_t size, ESC_BITMAPHEADER* out);
void esc_WriteBitmapHeader(const ESC_BITMAPHEADER& r, uint8_t* out);
bool esc_ReadSheetPosition(const uint8_t* in, size_t size, ESC_SHEETPOS* out);
void esc_WriteSheetPosition(const ESC_SHEETPOS& r, uint8_t* out);
bool esc_ReadOverlay(const uint8_t* in, size_t size, ESC_OVERLAY* out);
void esc_WriteOverlay(const ESC_OVERLAY& r, uint8_t* out);
bool esc_ReadPrintArea(const uint8_t* in, size_t size, ESC_PRINTAREA* out);
void esc_WritePrintArea(const ESC_PRINTAREA& r, uint8_t* out);
bool esc_ReadTriple(const uint8_t* in, size_t size, ESC_TRIPLE* out);
// The last two bytes of the record are left as they are.
void esc_WriteTriple(const ESC_TRIPLE& r, uint8_t* out);
bool esc_ReadPair(const uint8_t* in, size_t size, ESC_PAIR* out);
void esc_WritePair(const ESC_PAIR& r, uint8_t* out);
bool esc_ReadMarkTableHead(const uint8_t* in, size_t size, ESC_MARKTABLEHEAD* out);
void esc_WriteMarkTableHead(const ESC_MARKTABLEHEAD& r, uint8_t* out);
// The identity block: each text cut to its field and zero-terminated.
bool esc_ReadIdentityBlock(const uint8_t* in, size_t size, ESC_IDENTITYBLOCK* out);
void esc_WriteIdentityBlock(const ESC_IDENTITYBLOCK& r, uint8_t* out);
bool esc_ReadJobIdentity(const uint8_t* in, size_t size, ESC_JOBIDENTITY* out);
void esc_WriteJobIdentity(const ESC_JOBIDENTITY& r, uint8_t* out);
// The trailer at kDevmodeTrailerAt of a device mode of kEscDevmodeExtBytes.
bool esc_ReadDevmodeTrailer(const uint8_t* in, size_t size, DEVMODE_TRAILER* out);
// Whether the device mode is a DEVMODEEXT: its dmSize and dmDriverExtra
// reach the trailer's end and the trailer has its marker.  The mode holds
// the bytes its sizes say; the trailer is read only once they say it is
// there.
bool esc_HasDevmodeTrailer(const uint8_t* devmode);
void esc_WriteDevmodeTrailer(const DEVMODE_TRAILER& r, uint8_t* out);
