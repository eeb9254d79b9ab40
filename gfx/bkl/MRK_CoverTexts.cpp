// The cover page's text block: its size, its fonts from the model and the
// commands of each text.
#include "gfx/bkl/MRK_CoverTexts.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/bkl/MRK_CoverBlocks.h"
#include "gfx/fnt/FNT_Setup.h"
#include "gfx/pdev/PDEV_Record.h"
#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "settings/ddd/DDD_Access.h"
#include "settings/ddd/DDD_File.h"
#include "settings/ddd/DDD_Record.h"
#include "settings/sys/SYS_Misc.h"

namespace {

// Draws the laid-out cover texts with the model's fonts as one run of raw commands. MrkTexts picks
// and converts the writable items, and the size, font-slot and writing functions all go through
// it, so they agree on which texts count. The size function counts bytes without touching a font;
// the writer needs the fonts loaded first and then walks the same items, turning characters into
// codes, codes into advances and these into commands. mrk_BuildMarkTexts ties the steps together:
// lay out, find the slots in use, load those fonts, write, free.
constexpr uint32_t kMrkFontSection = 27;
constexpr uint16_t kMrkFontIdFlag = 0x2;
constexpr DDMID kMrkIdResolutionX = 20, kMrkIdResolutionY = 21;
constexpr uint16_t kMrkReadStatusMask = 0xFFFF;
// The block's fixed commands: draw mode, raster-operation kind and code,
// and the colour (draw method, colour space, black).
constexpr uint8_t kMrkDrawMode = 2;
constexpr uint8_t kMrkRopKind = 1;
constexpr uint32_t kMrkRopCode = 13;
constexpr uint8_t kMrkDrawMethod = 2, kMrkColourSpace = 4;
constexpr uint8_t kMrkBlack[3] = {0, 0, 0};
// Per item: a font command, a font matrix, a text without advances and one
// advance and byte per text byte.
constexpr int32_t kMrkFontBytes = 4, kMrkMatrixBytes = 26, kMrkTextHead = 15, kMrkPerByte = 5;
// Sizes are 1/720 inch, widths in thousandths of the size, positions
// 1/254 inch.
constexpr double kMrkSizeUnits = 720.0, kMrkWidthUnits = 1000.0, kMrkPositionUnits = 254.0;

// An item that goes into the block, with its text in the ANSI code page.
struct MrkText {
  // Points into the caller's item array, which must outlive the list.
  const SYS_MARK_TEXT* item;
  std::string ansi;
};

// The items that are written: those with a text the code page can hold,
// of at most kMrkTextBytes bytes.  An item's text is read no further than
// its array, whether or not it is terminated there.
std::vector<MrkText> MrkTexts(const SYS_MARK_TEXT* items, uint32_t count) {
  std::vector<MrkText> out;
  // Capped here so that sizing, font choice and writing all stop at the same item.
  if (count > kSysMarkTextMax) count = kSysMarkTextMax;
  for (uint32_t i = 0; i < count; ++i) {
    const char16_t* text = items[i].text;
    MrkText t{&items[i], std::string()};
    const std::u16string_view wide(text, sys_WcsLenMax(text, kSysMarkTextChars));
    // Skipping instead of failing keeps the other texts: one that cannot be converted, or that
    // takes 259 bytes or more, adds nothing to the size or the block.
    if (!CP_FromWide(CP_ACP, wide, &t.ansi) || t.ansi.size() > kMrkTextBytes) continue;
    out.push_back(std::move(t));
  }
  return out;
}

// The character codes of an ANSI text: a lead byte and the byte after it
// form one code.
std::vector<uint16_t> MrkCodes(const std::string& ansi) {
  std::vector<uint16_t> codes;
  for (size_t i = 0; i < ansi.size(); ++i) {
    const auto b = static_cast<uint8_t>(ansi[i]);
    // Under code page 932 the bytes 0x82 0xA0 become the one code 0x82A0. A lead byte that ends
    // the text has no partner and stands as a code of its own, so the read never passes the end.
    if (IsDBCSLeadByte(b) && i + 1 < ansi.size()) {
      codes.push_back(static_cast<uint16_t>((b << 8) | static_cast<uint8_t>(ansi[++i])));
    } else {
      codes.push_back(b);
    }
  }
  return codes;
}

// The advance of every character at the text's size: false when the font
// has no width for one of them.
bool MrkMakeAdvances(FNT_WIDTHREADER* widths, const std::vector<uint16_t>& codes, uint16_t size,
                     int32_t resolutionX, std::vector<float>* advances) {
  advances->clear();
  for (uint16_t code : codes) {
    const int16_t w = fnt_CharWidth(widths, code);
    if (w < 0) return false;
    // A width of 500 at size 120 and 600 dots per inch gives 500 * 600 * 120 / 720 / 1000 = 50
    // dots. Working in double keeps the product from overflowing an integer and rounds once, at
    // the end.
    advances->push_back(
        static_cast<float>(w * static_cast<double>(resolutionX) * size / kMrkSizeUnits / kMrkWidthUnits));
  }
  return true;
}

// Appends one command's bytes (a writer's answer) to the block.
struct MrkBlock {
  uint8_t* out;
  size_t room;
  size_t used = 0;
  bool ok = true;
  uint8_t* at() { return out + used; }
  size_t left() const { return room - used; }
  // A failure sticks: used no longer moves and ok stays false, even if a later, shorter command
  // would fit. Callers can therefore chain writers and look at ok once at the end.
  void add(int32_t written) {
    if (written < 0) ok = false;
    if (ok) used += static_cast<size_t>(written);
  }
};

}  // namespace

// The font must be zeroed or set up earlier, since its old record is freed first. For the same
// reason data must not point into that old record.
int mrk_SetCoverFont(MRK_COVERFONT* font, uint16_t recordId, const uint8_t* data, uint32_t size) {
  if (font == nullptr) return -1;
  mrk_FreeCoverFont(font);
  FNT_RECORDINFO info{};
  if (data == nullptr || fnt_ReadRecordInfo(data, size, &info) != 0) return -1;
  auto* copy = static_cast<uint8_t*>(GlobalAlloc(GPTR, size));
  if (copy == nullptr) return -1;
  std::memcpy(copy, data, size);
  if (fnt_WidthReaderInit(copy + kFntHeaderAt, &font->widths, size - kFntHeaderAt) != 0) {
    GlobalFree(copy);
    return -1;
  }
  // The fields are filled only after the width reader accepts the copy, so a failed call leaves
  // loaded at 0 and record null. An identifier of 0x1234 becomes 0x1236.
  font->record = copy;
  font->recordSize = size;
  font->fontId = static_cast<uint16_t>(recordId | kMrkFontIdFlag);
  font->loaded = 1;
  return 0;
}

int mrk_LoadCoverFont(GFXPDEV* pdev, int slot, MRK_COVERFONT* font) {
  if (font == nullptr) return -1;
  mrk_FreeCoverFont(font);
  if (pdev == nullptr || (slot != 0 && slot != 1) || pdev->mainDataFile == nullptr) return -1;
  uint16_t key = 0;
  if (ddd_ReadSectionValue(pdev->mainDataFile, kMrkFontSection, 2, static_cast<uint16_t>(slot), &key) != DDD_OK)
    return -1;
  // The counter is 32 bits wide so that the loop can end after record 65535; a 16-bit one would
  // wrap to 0 and never pass the limit.
  for (uint32_t n = 1; n <= UINT16_MAX; ++n) {
    DDD_RECORD* record = nullptr;
    const uint16_t rc = ddd_ReadIndexedRecord(1, pdev->mainDataFile, pdev->linkedDataFile, kFntRecordKind,
                                              static_cast<uint16_t>(n), &record);
    // The first record that cannot be read ends the search, and whatever was handed out with a bad
    // status is still released.
    if ((rc & kMrkReadStatusMask) != DDD_OK || record == nullptr) {
      if (record != nullptr) ddd_FreeRecord(&record, DDD_OWN_KIND);
      return -1;
    }
    const bool found = record->id == key;
    // mrk_SetCoverFont copies the metrics, so the record can be freed right after it, found or
    // not.
    const int r = found ? mrk_SetCoverFont(font, record->id, ddd_GetKind11Data(record), ddd_GetKind11Size(record)) : 0;
    ddd_FreeRecord(&record, DDD_OWN_KIND);
    if (found) return r;
  }
  return -1;
}

// Leaves the font zeroed, so freeing it twice, or freeing one that was never loaded, does no harm.
void mrk_FreeCoverFont(MRK_COVERFONT* font) {
  if (font == nullptr) return;
  if (font->record != nullptr) GlobalFree(font->record);
  *font = MRK_COVERFONT{};
}

// One text of 2 bytes takes 19 + 4 + 26 + 15 + 2 * 5 = 74 bytes; a second of 3 bytes in the same
// font and size adds 15 + 15, making 104. A double-byte character is counted with two advances but
// written with one, so the block comes out 4 bytes shorter for each.
int32_t mrk_TextBlockSize(const SYS_MARK_TEXT* items, uint32_t count) {
  if (items == nullptr && count != 0) return -1;
  int32_t size = static_cast<int32_t>(kMrkCoverPrefixBytes);
  int32_t kind = -1;
  uint16_t textSize = 0;
  for (const MrkText& t : MrkTexts(items, count)) {
    // Kinds are compared, not slots: going from one kind to another that shares the first font
    // still costs a font command. mrk_WriteTextBlock must make the same two comparisons, or the
    // size no longer covers the block.
    if (t.item->fontKind != kind) size += kMrkFontBytes;
    if (t.item->size != textSize) size += kMrkMatrixBytes;
    size += kMrkTextHead + kMrkPerByte * static_cast<int32_t>(t.ansi.size());
    kind = t.item->fontKind;
    textSize = t.item->size;
  }
  return size;
}

void mrk_TextBlockFonts(const SYS_MARK_TEXT* items, uint32_t count, bool used[2]) {
  used[0] = used[1] = false;
  if (items == nullptr) return;
  // A font needed only by a left-out text is not marked, so its absence cannot fail the page.
  for (const MrkText& t : MrkTexts(items, count)) used[mrk_FontSlot(t.item->fontKind)] = true;
}

int32_t mrk_WriteTextBlock(const MRK_COVERFONT fonts[2], int32_t resolutionX, int32_t resolutionY,
                           const SYS_MARK_TEXT* items, uint32_t count, uint8_t* out, size_t room) {
  if (fonts == nullptr || out == nullptr || (items == nullptr && count != 0)) return -1;
  MrkBlock b{out, room};
  // These four commands are the prefix that the size counts as kMrkCoverPrefixBytes; a change here
  // has to be made there too.
  b.add(mrk_PutResetClip(b.at(), b.left()));
  b.add(mrk_PutDrawMode(b.at(), b.left(), kMrkDrawMode));
  b.add(mrk_PutRopMode(b.at(), b.left(), kMrkRopKind, kMrkRopCode));
  b.add(mrk_PutColour(b.at(), b.left(), kMrkDrawMethod, kMrkColourSpace, kMrkBlack));
  int32_t kind = -1;
  uint16_t textSize = 0;
  std::vector<float> advances;
  for (const MrkText& t : MrkTexts(items, count)) {
    if (!b.ok) break;
    const SYS_MARK_TEXT& item = *t.item;
    // A working copy, because fonts is const and the width reader is passed as non-const. It
    // shares the record pointer with the original and must not be freed.
    MRK_COVERFONT font = fonts[mrk_FontSlot(item.fontKind)];
    if (font.loaded == 0) return -1;
    const std::vector<uint16_t> codes = MrkCodes(t.ansi);
    if (!MrkMakeAdvances(&font.widths, codes, item.size, resolutionX, &advances)) return -1;
    if (item.fontKind != kind) b.add(mrk_PutFont(b.at(), b.left(), font.fontId));
    if (item.size != textSize) {
      float matrix[6];
      mrk_MakeFontMatrix(matrix, item.size, static_cast<uint16_t>(resolutionX), static_cast<uint16_t>(resolutionY));
      b.add(mrk_PutFontMatrix(b.at(), b.left(), matrix));
    }
    // A position of 127 at 600 dots per inch lands on dot 300.
    const auto x = static_cast<float>(item.x * static_cast<double>(resolutionX) / kMrkPositionUnits);
    const auto y = static_cast<float>(item.y * static_cast<double>(resolutionY) / kMrkPositionUnits);
    // The two counts differ for double-byte text: advances go by character, the length by byte.
    b.add(mrk_PutText(b.at(), b.left(), x, y, advances.data(), static_cast<uint16_t>(advances.size()),
                      reinterpret_cast<const uint8_t*>(t.ansi.data()), static_cast<uint16_t>(t.ansi.size())));
    kind = item.fontKind;
    textSize = item.size;
  }
  return b.ok ? static_cast<int32_t>(b.used) : -1;
}

int32_t mrk_MarkTextSize(const uint8_t* destination, const SYS_COVER_OPTIONS* cover, const SYS_SEND_OPTIONS* send) {
  SYS_MARK_TEXT* items = nullptr;
  uint32_t count = 0;
  if (sys_BuildMarkTexts(destination, cover, send, &items, &count) == 0) return -1;
  const int32_t size = mrk_TextBlockSize(items, count);
  GlobalFree(items);
  return size;
}

int32_t mrk_BuildMarkTexts(const uint8_t* destination, const SYS_COVER_OPTIONS* cover, const SYS_SEND_OPTIONS* send,
                           GFXPDEV* pdev, const void* paper, uint8_t* out, size_t room) {
  if (pdev == nullptr || paper == nullptr || out == nullptr) return -1;
  SYS_MARK_TEXT* items = nullptr;
  uint32_t count = 0;
  // The texts are laid out afresh here, so the inputs must be unchanged since mrk_MarkTextSize for
  // the room to suffice.
  if (sys_BuildMarkTexts(destination, cover, send, &items, &count) == 0) return -1;
  MRK_COVERFONT fonts[2] = {};
  bool used[2];
  mrk_TextBlockFonts(items, count, used);
  int32_t result = 0;
  for (int slot = 0; slot < 2 && result == 0; ++slot)
    if (used[slot] && mrk_LoadCoverFont(pdev, slot, &fonts[slot]) != 0) result = -1;
  if (result == 0)
    result = mrk_WriteTextBlock(fonts, pdev_GetSettingShort(pdev, kMrkIdResolutionX),
                                pdev_GetSettingShort(pdev, kMrkIdResolutionY), items, count, out, room);
  // Both slots are freed whatever happened above, which works because fonts starts out zeroed.
  mrk_FreeCoverFont(&fonts[0]);
  mrk_FreeCoverFont(&fonts[1]);
  GlobalFree(items);
  return result;
}
