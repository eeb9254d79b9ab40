// Readers and writers of the escape records.  Each field is placed at the
// offset its host-form struct gives it, which the header pins with
// static_asserts, so the byte code and the declared layout cannot drift.
#include "gfx/esc/ESC_Records.h"

#include <cstring>

#include "platform/store/Printers.h"

namespace {

// Converts the printer escape records between little-endian bytes and host structs, in one pair of
// functions per record. A reader first tests both pointers and the byte count, and only then
// copies field by field, so a refusal leaves the caller's struct as it was; it judges presence,
// not whether the values make sense. A writer tests nothing and relies on the caller for a buffer
// that holds the record. Integers pass through the two templates below, which take the width from
// the field's type, while floats and wide text have helpers of their own. Nothing is kept between
// calls. The device-mode trailer differs in lying behind a larger block, so its presence has to be
// established from that block's own sizes.
template <typename T>
void Get(const uint8_t* in, size_t at, T* v) {
  // Any width other than two takes the four-byte branch, so a one-byte or eight-byte field would
  // be read wrongly without a compile error. The cast restores signed fields: the bytes FE FF in
  // an int16_t give -2. A float must not come this way, as the cast would convert the number
  // instead of keeping its bits.
  if constexpr (sizeof(T) == 2) {
    *v = static_cast<T>(esc_Load16(in + at));
  } else {
    *v = static_cast<T>(esc_Load32(in + at));
  }
}

// T is deduced from the argument, so pass the struct field itself. An expression such as a
// uint16_t field plus 1 is promoted to int and would store four bytes, overrunning the next field.
template <typename T>
void Put(uint8_t* out, size_t at, T v) {
  if constexpr (sizeof(T) == 2) {
    // Going through the unsigned type keeps the two's complement bits, so an int16_t of -2 is
    // stored as FE FF.
    esc_Store16(out + at, static_cast<uint16_t>(v));
  } else {
    esc_Store32(out + at, static_cast<uint32_t>(v));
  }
}

}  // namespace

// Assembling the integer first settles the byte order, and memcpy then moves the bits without
// breaking the aliasing rules. The bytes 00 00 80 3F become 0x3F800000, which is 1.0.
float esc_LoadReal(const uint8_t* p) {
  const uint32_t bits = esc_Load32(p);
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

void esc_StoreReal(uint8_t* p, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  esc_Store32(p, bits);
}

// The count is in characters, so 2 * count bytes are read. Copying doesn't stop at a zero and adds
// none, so the result is terminated only if the field was.
void esc_LoadText(const uint8_t* p, char16_t* text, size_t count) {
  for (size_t i = 0; i < count; ++i) text[i] = static_cast<char16_t>(esc_Load16(p + 2 * i));
}

// Stores the full count, including whatever stands behind a terminator, so the unused tail of the
// source array should be initialised before it is sent.
void esc_StoreText(uint8_t* p, const char16_t* text, size_t count) {
  for (size_t i = 0; i < count; ++i) esc_Store16(p + 2 * i, static_cast<uint16_t>(text[i]));
}

bool esc_ReadPrivInfo(const uint8_t* in, size_t size, ESC_PRIVINFO* out) {
  // A longer buffer is accepted and its extra bytes are ignored. The record's own size word is
  // copied out but not compared with anything, so checking it is left to the caller.
  if (in == nullptr || out == nullptr || size < kEscPrivInfoBytes) return false;
  Get(in, offsetof(ESC_PRIVINFO, size), &out->size);
  Get(in, offsetof(ESC_PRIVINFO, subCode), &out->subCode);
  Get(in, offsetof(ESC_PRIVINFO, feature), &out->feature);
  return true;
}

void esc_WritePrivInfo(const ESC_PRIVINFO& r, uint8_t* out) {
  Put(out, offsetof(ESC_PRIVINFO, size), r.size);
  Put(out, offsetof(ESC_PRIVINFO, subCode), r.subCode);
  Put(out, offsetof(ESC_PRIVINFO, feature), r.feature);
}

// Here the offsets come from constants, because the answer is packed differently from ESC_FEATURE:
// flags lie at 6 in the bytes but at 8 in the struct. The feature number and minimum version are
// not sent. The last word starts at 14 and ends the answer at 18 bytes.
void esc_WriteFeatureAnswer(const ESC_FEATURE& f, uint8_t* out) {
  Put(out, kEscFeatureAnswerEscapeAt, f.escape);
  Put(out, kEscFeatureAnswerFlagsAt, f.flags);
  Put(out, kEscFeatureAnswerWordsAt, f.word1);
  Put(out, kEscFeatureAnswerWordsAt + 4, f.word2);
}

bool esc_ReadFeatureAnswer(const uint8_t* in, size_t size, ESC_FEATURE* out) {
  // The struct is cleared only after this test passes. Clearing matters because the answer carries
  // neither feature nor minimumVersion, which therefore come back as 0. The size word in bytes 0
  // to 3 is not looked at.
  if (in == nullptr || out == nullptr || size < kEscFeatureAnswerBytes) return false;
  *out = ESC_FEATURE{};
  Get(in, kEscFeatureAnswerEscapeAt, &out->escape);
  Get(in, kEscFeatureAnswerFlagsAt, &out->flags);
  Get(in, kEscFeatureAnswerWordsAt, &out->word1);
  Get(in, kEscFeatureAnswerWordsAt + 4, &out->word2);
  return true;
}

bool esc_ReadPrivLayout(const uint8_t* in, size_t size, ESC_PRIVLAYOUT* out) {
  if (in == nullptr || out == nullptr || size < kEscPrivLayoutBytes) return false;
  Get(in, offsetof(ESC_PRIVLAYOUT, size), &out->size);
  // The two halves of the second u32 are read as separate fields, which little-endian order
  // allows: 0x00020001 lies as 01 00 02 00, giving sub-code 1 here and argument 2 from offset 6.
  Get(in, offsetof(ESC_PRIVLAYOUT, subCode), &out->subCode);
  Get(in, offsetof(ESC_PRIVLAYOUT, argument), &out->argument);
  return true;
}

void esc_WritePrivLayout(const ESC_PRIVLAYOUT& r, uint8_t* out) {
  Put(out, offsetof(ESC_PRIVLAYOUT, size), r.size);
  Put(out, offsetof(ESC_PRIVLAYOUT, subCode), r.subCode);
  Put(out, offsetof(ESC_PRIVLAYOUT, argument), r.argument);
}

bool esc_ReadTransfer(const uint8_t* in, size_t size, ESC_TRANSFER* out) {
  // Only the 40 fixed bytes are covered by this test. The item offsets and the chunk's offset and
  // length are copied as found, so they must be compared with the real buffer and image sizes
  // before being followed.
  if (in == nullptr || out == nullptr || size < kEscTransferBytes) return false;
  Get(in, offsetof(ESC_TRANSFER, recordSize), &out->recordSize);
  Get(in, offsetof(ESC_TRANSFER, unused), &out->unused);
  Get(in, offsetof(ESC_TRANSFER, bitmapItemAt), &out->bitmapItemAt);
  Get(in, offsetof(ESC_TRANSFER, totalSize), &out->totalSize);
  Get(in, offsetof(ESC_TRANSFER, chunkOffset), &out->chunkOffset);
  Get(in, offsetof(ESC_TRANSFER, chunkLength), &out->chunkLength);
  // Six u32 fields fill bytes 0 to 23; this id and the rotation share the next four, so the u32
  // fields resume at 28.
  Get(in, offsetof(ESC_TRANSFER, transferId), &out->transferId);
  Get(in, offsetof(ESC_TRANSFER, rotation), &out->rotation);
  Get(in, offsetof(ESC_TRANSFER, itemAt28), &out->itemAt28);
  Get(in, offsetof(ESC_TRANSFER, itemAt32), &out->itemAt32);
  Get(in, offsetof(ESC_TRANSFER, rectItemAt), &out->rectItemAt);
  return true;
}

void esc_WriteTransfer(const ESC_TRANSFER& r, uint8_t* out) {
  Put(out, offsetof(ESC_TRANSFER, recordSize), r.recordSize);
  // Written although it has no use, so that all 40 bytes of the record are defined and no old
  // buffer contents travel with it.
  Put(out, offsetof(ESC_TRANSFER, unused), r.unused);
  Put(out, offsetof(ESC_TRANSFER, bitmapItemAt), r.bitmapItemAt);
  Put(out, offsetof(ESC_TRANSFER, totalSize), r.totalSize);
  Put(out, offsetof(ESC_TRANSFER, chunkOffset), r.chunkOffset);
  Put(out, offsetof(ESC_TRANSFER, chunkLength), r.chunkLength);
  Put(out, offsetof(ESC_TRANSFER, transferId), r.transferId);
  Put(out, offsetof(ESC_TRANSFER, rotation), r.rotation);
  Put(out, offsetof(ESC_TRANSFER, itemAt28), r.itemAt28);
  Put(out, offsetof(ESC_TRANSFER, itemAt32), r.itemAt32);
  Put(out, offsetof(ESC_TRANSFER, rectItemAt), r.rectItemAt);
}

// Copies the item without enforcing the rules noted at its fields, such as the zero reserved words
// or the matching size; a true result means only that 32 bytes were there.
bool esc_ReadBitmapItem(const uint8_t* in, size_t size, ESC_BITMAPITEM* out) {
  if (in == nullptr || out == nullptr || size < kEscBitmapItemBytes) return false;
  Get(in, offsetof(ESC_BITMAPITEM, head), &out->head);
  Get(in, offsetof(ESC_BITMAPITEM, x), &out->x);
  Get(in, offsetof(ESC_BITMAPITEM, y), &out->y);
  Get(in, offsetof(ESC_BITMAPITEM, targetWidth), &out->targetWidth);
  Get(in, offsetof(ESC_BITMAPITEM, targetHeight), &out->targetHeight);
  Get(in, offsetof(ESC_BITMAPITEM, reserved), &out->reserved[0]);
  // The array's offset is 12, so its second word is at 14, directly before width at 16.
  Get(in, offsetof(ESC_BITMAPITEM, reserved) + 2, &out->reserved[1]);
  Get(in, offsetof(ESC_BITMAPITEM, width), &out->width);
  Get(in, offsetof(ESC_BITMAPITEM, height), &out->height);
  Get(in, offsetof(ESC_BITMAPITEM, dataAt), &out->dataAt);
  Get(in, offsetof(ESC_BITMAPITEM, headerAt), &out->headerAt);
  Get(in, offsetof(ESC_BITMAPITEM, rop), &out->rop);
  return true;
}

void esc_WriteBitmapItem(const ESC_BITMAPITEM& r, uint8_t* out) {
  Put(out, offsetof(ESC_BITMAPITEM, head), r.head);
  Put(out, offsetof(ESC_BITMAPITEM, x), r.x);
  Put(out, offsetof(ESC_BITMAPITEM, y), r.y);
  Put(out, offsetof(ESC_BITMAPITEM, targetWidth), r.targetWidth);
  Put(out, offsetof(ESC_BITMAPITEM, targetHeight), r.targetHeight);
  Put(out, offsetof(ESC_BITMAPITEM, reserved), r.reserved[0]);
  Put(out, offsetof(ESC_BITMAPITEM, reserved) + 2, r.reserved[1]);
  Put(out, offsetof(ESC_BITMAPITEM, width), r.width);
  Put(out, offsetof(ESC_BITMAPITEM, height), r.height);
  Put(out, offsetof(ESC_BITMAPITEM, dataAt), r.dataAt);
  Put(out, offsetof(ESC_BITMAPITEM, headerAt), r.headerAt);
  Put(out, offsetof(ESC_BITMAPITEM, rop), r.rop);
}

bool esc_ReadTargetRect(const uint8_t* in, size_t size, ESC_TARGETRECT* out) {
  if (in == nullptr || out == nullptr || size < kEscTargetRectBytes) return false;
  Get(in, offsetof(ESC_TARGETRECT, x), &out->x);
  Get(in, offsetof(ESC_TARGETRECT, y), &out->y);
  // Width and height are signed like the position, so the bytes FF FF arrive as -1 and are not
  // refused here.
  Get(in, offsetof(ESC_TARGETRECT, width), &out->width);
  Get(in, offsetof(ESC_TARGETRECT, height), &out->height);
  return true;
}

void esc_WriteTargetRect(const ESC_TARGETRECT& r, uint8_t* out) {
  Put(out, offsetof(ESC_TARGETRECT, x), r.x);
  Put(out, offsetof(ESC_TARGETRECT, y), r.y);
  Put(out, offsetof(ESC_TARGETRECT, width), r.width);
  Put(out, offsetof(ESC_TARGETRECT, height), r.height);
}

bool esc_ReadBitmapHeader(const uint8_t* in, size_t size, ESC_BITMAPHEADER* out) {
  // Covers the fixed header only. A colour table behind it needs its own length check, since this
  // size test says nothing about it.
  if (in == nullptr || out == nullptr || size < kEscBitmapHeaderBytes) return false;
  Get(in, offsetof(ESC_BITMAPHEADER, size), &out->size);
  Get(in, offsetof(ESC_BITMAPHEADER, width), &out->width);
  Get(in, offsetof(ESC_BITMAPHEADER, height), &out->height);
  Get(in, offsetof(ESC_BITMAPHEADER, planes), &out->planes);
  Get(in, offsetof(ESC_BITMAPHEADER, bitCount), &out->bitCount);
  Get(in, offsetof(ESC_BITMAPHEADER, compression), &out->compression);
  Get(in, offsetof(ESC_BITMAPHEADER, sizeImage), &out->sizeImage);
  Get(in, offsetof(ESC_BITMAPHEADER, xPelsPerMeter), &out->xPelsPerMeter);
  Get(in, offsetof(ESC_BITMAPHEADER, yPelsPerMeter), &out->yPelsPerMeter);
  Get(in, offsetof(ESC_BITMAPHEADER, clrUsed), &out->clrUsed);
  Get(in, offsetof(ESC_BITMAPHEADER, clrImportant), &out->clrImportant);
  return true;
}

void esc_WriteBitmapHeader(const ESC_BITMAPHEADER& r, uint8_t* out) {
  Put(out, offsetof(ESC_BITMAPHEADER, size), r.size);
  Put(out, offsetof(ESC_BITMAPHEADER, width), r.width);
  Put(out, offsetof(ESC_BITMAPHEADER, height), r.height);
  Put(out, offsetof(ESC_BITMAPHEADER, planes), r.planes);
  Put(out, offsetof(ESC_BITMAPHEADER, bitCount), r.bitCount);
  Put(out, offsetof(ESC_BITMAPHEADER, compression), r.compression);
  Put(out, offsetof(ESC_BITMAPHEADER, sizeImage), r.sizeImage);
  Put(out, offsetof(ESC_BITMAPHEADER, xPelsPerMeter), r.xPelsPerMeter);
  Put(out, offsetof(ESC_BITMAPHEADER, yPelsPerMeter), r.yPelsPerMeter);
  Put(out, offsetof(ESC_BITMAPHEADER, clrUsed), r.clrUsed);
  Put(out, offsetof(ESC_BITMAPHEADER, clrImportant), r.clrImportant);
}

bool esc_ReadSheetPosition(const uint8_t* in, size_t size, ESC_SHEETPOS* out) {
  if (in == nullptr || out == nullptr || size < kEscSheetPosBytes) return false;
  Get(in, offsetof(ESC_SHEETPOS, sheetStamp), &out->sheetStamp);
  Get(in, offsetof(ESC_SHEETPOS, pageStamp), &out->pageStamp);
  Get(in, offsetof(ESC_SHEETPOS, infoText), &out->infoText);
  // Both rectangles are filled in one pass, four bytes per step. With i at 3 the reads start at 24
  // and 40, and the second ends at byte 43, the record's last.
  for (int i = 0; i < 4; ++i) {
    // Uses the bit-pattern loader because Get would turn the raw integer into a float by value:
    // 0x3F800000 would become about 1.07 billion instead of 1.0.
    out->stampArea[i] = esc_LoadReal(in + offsetof(ESC_SHEETPOS, stampArea) + 4 * i);
    out->paperArea[i] = esc_LoadReal(in + offsetof(ESC_SHEETPOS, paperArea) + 4 * i);
  }
  return true;
}

void esc_WriteSheetPosition(const ESC_SHEETPOS& r, uint8_t* out) {
  Put(out, offsetof(ESC_SHEETPOS, sheetStamp), r.sheetStamp);
  Put(out, offsetof(ESC_SHEETPOS, pageStamp), r.pageStamp);
  Put(out, offsetof(ESC_SHEETPOS, infoText), r.infoText);
  for (int i = 0; i < 4; ++i) {
    esc_StoreReal(out + offsetof(ESC_SHEETPOS, stampArea) + 4 * i, r.stampArea[i]);
    esc_StoreReal(out + offsetof(ESC_SHEETPOS, paperArea) + 4 * i, r.paperArea[i]);
  }
}

bool esc_ReadOverlay(const uint8_t* in, size_t size, ESC_OVERLAY* out) {
  if (in == nullptr || out == nullptr || size < kEscOverlayBytes) return false;
  Get(in, offsetof(ESC_OVERLAY, infoTextsOn), &out->infoTextsOn);
  // Six two-byte positions occupy bytes 4 to 15, so userName follows at 16 without a gap. Changing
  // the number of positions shifts everything behind them.
  for (int i = 0; i < kEscOverlayPositions; ++i) Get(in, offsetof(ESC_OVERLAY, positions) + 2 * i, &out->positions[i]);
  // Halving sizeof turns bytes into characters, and works because the members are true arrays;
  // with a pointer it would give a wrong count. No terminator is forced on these texts, unlike
  // those of the identity block.
  esc_LoadText(in + offsetof(ESC_OVERLAY, userName), out->userName, sizeof out->userName / 2);
  esc_LoadText(in + offsetof(ESC_OVERLAY, userComputer), out->userComputer, sizeof out->userComputer / 2);
  esc_LoadText(in + offsetof(ESC_OVERLAY, documentName), out->documentName, sizeof out->documentName / 2);
  // This word lies directly behind the 260 characters, at 208 + 520 = 728, and is counted in the
  // 522 bytes of part C. The date and dateEnd are joined the same way in the 22 bytes of part D.
  Get(in, offsetof(ESC_OVERLAY, documentNameEnd), &out->documentNameEnd);
  Get(in, offsetof(ESC_OVERLAY, sideNumber), &out->sideNumber);
  esc_LoadText(in + offsetof(ESC_OVERLAY, date), out->date, sizeof out->date / 2);
  Get(in, offsetof(ESC_OVERLAY, dateEnd), &out->dateEnd);
  // The field starts at 754, which is not a multiple of four, so byte-wise reading also avoids an
  // unaligned access. Six characters cover the same 12 bytes as three u32.
  esc_LoadText(in + offsetof(ESC_OVERLAY, time), out->time, sizeof out->time / 2);
  Get(in, offsetof(ESC_OVERLAY, unused), &out->unused);
  return true;
}

// The fields adjoin without padding, so this defines all 768 bytes. Text tails behind a terminator
// are sent as they stand in the struct.
void esc_WriteOverlay(const ESC_OVERLAY& r, uint8_t* out) {
  Put(out, offsetof(ESC_OVERLAY, infoTextsOn), r.infoTextsOn);
  for (int i = 0; i < kEscOverlayPositions; ++i) Put(out, offsetof(ESC_OVERLAY, positions) + 2 * i, r.positions[i]);
  esc_StoreText(out + offsetof(ESC_OVERLAY, userName), r.userName, sizeof r.userName / 2);
  esc_StoreText(out + offsetof(ESC_OVERLAY, userComputer), r.userComputer, sizeof r.userComputer / 2);
  esc_StoreText(out + offsetof(ESC_OVERLAY, documentName), r.documentName, sizeof r.documentName / 2);
  Put(out, offsetof(ESC_OVERLAY, documentNameEnd), r.documentNameEnd);
  Put(out, offsetof(ESC_OVERLAY, sideNumber), r.sideNumber);
  esc_StoreText(out + offsetof(ESC_OVERLAY, date), r.date, sizeof r.date / 2);
  Put(out, offsetof(ESC_OVERLAY, dateEnd), r.dateEnd);
  esc_StoreText(out + offsetof(ESC_OVERLAY, time), r.time, sizeof r.time / 2);
  Put(out, offsetof(ESC_OVERLAY, unused), r.unused);
}

bool esc_ReadPrintArea(const uint8_t* in, size_t size, ESC_PRINTAREA* out) {
  if (in == nullptr || out == nullptr || size < kEscPrintAreaBytes) return false;
  Get(in, offsetof(ESC_PRINTAREA, formId), &out->formId);
  // The margins start at offset 2 and step by two bytes, so the last one fills bytes 8 and 9.
  for (int i = 0; i < 4; ++i) Get(in, offsetof(ESC_PRINTAREA, margins) + 2 * i, &out->margins[i]);
  return true;
}

void esc_WritePrintArea(const ESC_PRINTAREA& r, uint8_t* out) {
  Put(out, offsetof(ESC_PRINTAREA, formId), r.formId);
  for (int i = 0; i < 4; ++i) Put(out, offsetof(ESC_PRINTAREA, margins) + 2 * i, r.margins[i]);
}

bool esc_ReadTriple(const uint8_t* in, size_t size, ESC_TRIPLE* out) {
  if (in == nullptr || out == nullptr || size < kEscTripleBytes) return false;
  Get(in, offsetof(ESC_TRIPLE, enabled), &out->enabled);
  Get(in, offsetof(ESC_TRIPLE, colourOverride), &out->colourOverride);
  Get(in, offsetof(ESC_TRIPLE, colourVariant), &out->colourVariant);
  // The matching writer skips this field, so the value read is whatever the buffer held before the
  // record was written, and carries no meaning.
  Get(in, offsetof(ESC_TRIPLE, unused), &out->unused);
  return true;
}

void esc_WriteTriple(const ESC_TRIPLE& r, uint8_t* out) {
  Put(out, offsetof(ESC_TRIPLE, enabled), r.enabled);
  Put(out, offsetof(ESC_TRIPLE, colourOverride), r.colourOverride);
  Put(out, offsetof(ESC_TRIPLE, colourVariant), r.colourVariant);
}

bool esc_ReadPair(const uint8_t* in, size_t size, ESC_PAIR* out) {
  if (in == nullptr || out == nullptr || size < kEscPairBytes) return false;
  Get(in, offsetof(ESC_PAIR, first), &out->first);
  Get(in, offsetof(ESC_PAIR, second), &out->second);
  return true;
}

void esc_WritePair(const ESC_PAIR& r, uint8_t* out) {
  Put(out, offsetof(ESC_PAIR, first), r.first);
  Put(out, offsetof(ESC_PAIR, second), r.second);
}

bool esc_ReadMarkTableHead(const uint8_t* in, size_t size, ESC_MARKTABLEHEAD* out) {
  // Success proves the head alone. By the table's layout, 3 entries of 10 bytes need 20 + 30 + 2 *
  // 3 * 4 = 74 bytes in all, and neither count nor entrySize is bounded here.
  if (in == nullptr || out == nullptr || size < kEscMarkTableHeadBytes) return false;
  Get(in, offsetof(ESC_MARKTABLEHEAD, count), &out->count);
  Get(in, offsetof(ESC_MARKTABLEHEAD, entrySize), &out->entrySize);
  for (int i = 0; i < 3; ++i) Get(in, offsetof(ESC_MARKTABLEHEAD, senderWords) + 4 * i, &out->senderWords[i]);
  return true;
}

void esc_WriteMarkTableHead(const ESC_MARKTABLEHEAD& r, uint8_t* out) {
  Put(out, offsetof(ESC_MARKTABLEHEAD, count), r.count);
  Put(out, offsetof(ESC_MARKTABLEHEAD, entrySize), r.entrySize);
  for (int i = 0; i < 3; ++i) Put(out, offsetof(ESC_MARKTABLEHEAD, senderWords) + 4 * i, r.senderWords[i]);
}

namespace {

// A text field read from outside: whatever the sender left, it ends
// inside its field.
void LoadBoundedText(const uint8_t* p, char16_t* text, size_t count) {
  // Needs a count of at least 1, because count - 1 would wrap at 0. A 261-character field without
  // any zero keeps its first 260 characters; a text that ends earlier is unchanged.
  esc_LoadText(p, text, count);
  text[count - 1] = 0;
}

}  // namespace

bool esc_ReadIdentityBlock(const uint8_t* in, size_t size, ESC_IDENTITYBLOCK* out) {
  // The four fields take 522, 554, 514 and 522 bytes, which add up to the required 2112, so none
  // of the loads below can pass the end once this holds.
  if (in == nullptr || out == nullptr || size < kEscIdentityBytes) return false;
  LoadBoundedText(in + offsetof(ESC_IDENTITYBLOCK, computerName), out->computerName, kEscIdentityComputerChars);
  LoadBoundedText(in + offsetof(ESC_IDENTITYBLOCK, documentName), out->documentName, kEscIdentityDocumentChars);
  LoadBoundedText(in + offsetof(ESC_IDENTITYBLOCK, userName), out->userName, kEscIdentityUserChars);
  LoadBoundedText(in + offsetof(ESC_IDENTITYBLOCK, printerName), out->printerName, kEscIdentityPrinterChars);
  return true;
}

// Stores each text as it is, without forcing a terminator; an overlong one is cut only when
// esc_ReadIdentityBlock loads it.
void esc_WriteIdentityBlock(const ESC_IDENTITYBLOCK& r, uint8_t* out) {
  esc_StoreText(out + offsetof(ESC_IDENTITYBLOCK, computerName), r.computerName, kEscIdentityComputerChars);
  esc_StoreText(out + offsetof(ESC_IDENTITYBLOCK, documentName), r.documentName, kEscIdentityDocumentChars);
  esc_StoreText(out + offsetof(ESC_IDENTITYBLOCK, userName), r.userName, kEscIdentityUserChars);
  esc_StoreText(out + offsetof(ESC_IDENTITYBLOCK, printerName), r.printerName, kEscIdentityPrinterChars);
}

bool esc_ReadJobIdentity(const uint8_t* in, size_t size, ESC_JOBIDENTITY* out) {
  if (in == nullptr || out == nullptr || size < kEscJobIdentityRecordBytes) return false;
  Get(in, offsetof(ESC_JOBIDENTITY, index), &out->index);
  // The identity is plain bytes with no byte order, so it is copied whole, whereas the index
  // before it has to be assembled from little-endian.
  std::memcpy(out->identity, in + offsetof(ESC_JOBIDENTITY, identity), kEscJobIdentityBytes);
  return true;
}

void esc_WriteJobIdentity(const ESC_JOBIDENTITY& r, uint8_t* out) {
  Put(out, offsetof(ESC_JOBIDENTITY, index), r.index);
  std::memcpy(out + offsetof(ESC_JOBIDENTITY, identity), r.identity, kEscJobIdentityBytes);
}

bool esc_ReadDevmodeTrailer(const uint8_t* in, size_t size, DEVMODE_TRAILER* out) {
  // The size wanted is that of the whole extended mode, 5552 + 24 = 5576 bytes, not of the trailer
  // alone. The marker is not tested here; esc_HasDevmodeTrailer does that.
  if (in == nullptr || out == nullptr || size < kEscDevmodeExtBytes) return false;
  // The caller passes the start of the device mode; from here on the struct's offsets count from
  // the trailer.
  const uint8_t* t = in + kDevmodeTrailerAt;
  Get(t, offsetof(DEVMODE_TRAILER, size), &out->size);
  Get(t, offsetof(DEVMODE_TRAILER, paperKey), &out->paperKey);
  Get(t, offsetof(DEVMODE_TRAILER, formId), &out->formId);
  for (int i = 0; i < 4; ++i) Get(t, offsetof(DEVMODE_TRAILER, margins) + 2 * i, &out->margins[i]);
  Get(t, offsetof(DEVMODE_TRAILER, unused), &out->unused);
  Get(t, offsetof(DEVMODE_TRAILER, formsAllowed), &out->formsAllowed);
  Get(t, offsetof(DEVMODE_TRAILER, feature4355Off), &out->feature4355Off);
  return true;
}

// Takes the start of the mode as well and changes only bytes 5552 to 5575. The marker is written
// from r.size as given, and the mode's size words are not adjusted, so the caller must set both
// for esc_HasDevmodeTrailer to recognise the result.
void esc_WriteDevmodeTrailer(const DEVMODE_TRAILER& r, uint8_t* out) {
  uint8_t* t = out + kDevmodeTrailerAt;
  Put(t, offsetof(DEVMODE_TRAILER, size), r.size);
  Put(t, offsetof(DEVMODE_TRAILER, paperKey), r.paperKey);
  Put(t, offsetof(DEVMODE_TRAILER, formId), r.formId);
  for (int i = 0; i < 4; ++i) Put(t, offsetof(DEVMODE_TRAILER, margins) + 2 * i, r.margins[i]);
  Put(t, offsetof(DEVMODE_TRAILER, unused), r.unused);
  Put(t, offsetof(DEVMODE_TRAILER, formsAllowed), r.formsAllowed);
  Put(t, offsetof(DEVMODE_TRAILER, feature4355Off), r.feature4355Off);
}

bool esc_HasDevmodeTrailer(const uint8_t* devmode) {
  if (devmode == nullptr) return false;
  // Both words are promoted to int before the addition, so the sum cannot wrap at 16 bits: 65535 +
  // 5577 stays 71112 instead of turning into 5576. A matching pair is 220 + 5356 = 5576.
  const uint32_t sum = esc_Load16(devmode + kDevmodeSizeOffset) + esc_Load16(devmode + kDevmodeExtraOffset);
  DEVMODE_TRAILER t{};
  // The order of the tests matters. The reader is handed a constant size, so its own length check
  // always passes, and only the sum tested first keeps it from reading beyond a shorter mode. The
  // sum must match exactly, so a larger mode is refused too.
  return sum == kEscDevmodeExtBytes && esc_ReadDevmodeTrailer(devmode, kEscDevmodeExtBytes, &t) &&
         t.size == kEscDevmodeTrailerMarker;
}
