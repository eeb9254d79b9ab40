// The fax cover page's texts: four groups of layout tables (heading,
// recipient, sender, message) in two variants, filled from the destination
// record and the job's cover and send options.
#include "gfx/fxc/SYS_CoverText.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "settings/lib/SYS_Lib.h"

namespace {

// Entry codes within their group.
constexpr uint16_t kFxcHeading = 1;  // in every group: the entry's own string
constexpr uint16_t kFxcDate = 0;
constexpr uint16_t kFxcName = 2, kFxcNameSelector = 3, kFxcCompany = 4, kFxcCompanySelector = 5;
constexpr uint16_t kFxcNumberHeading = 7, kFxcNumber = 8;
constexpr uint16_t kFxcSenderName = 2, kFxcSenderText = 4, kFxcSenderFax = 6, kFxcSenderPhone = 8;
constexpr uint16_t kFxcSubject = 9, kFxcComment = 10;

// The destination record: the list entry's fields, then the list's texts.
constexpr size_t kFxcKindAt = 0;
constexpr size_t kFxcNumberAt = 2, kFxcNumberBytes = 258;
constexpr size_t kFxcLineTypeAt = 260;
constexpr size_t kFxcRecipientAt = 262, kFxcRecipientBytes = 82;
constexpr size_t kFxcCompanyAt = 344, kFxcCompanyBytes = 166;
// A destination of this kind has no fax number of its own to show.
constexpr uint16_t kFxcKindWithoutNumber = 1;
constexpr uint16_t kFxcLineTypeFirst = 1, kFxcLineTypeSecond = 2;

// Selector texts beside the recipient's name (1770, 1771) and company.
constexpr UINT kFxcNameSelectorStrings[2] = {1770, 1771};
constexpr UINT kFxcCompanySelectorStrings[2] = {1772, 1773};
constexpr int kFxcStringChars = 50;

// A fax number whose text (with its prefix) is longer than this many bytes
// is set smaller so that it fits 107 mm at half an em a byte.
constexpr size_t kFxcNumberFitBytes = 51;
constexpr double kFxcNumberFitMillimetres = 107.0;
constexpr double kFxcPointsPerCentimetre = 28.34645669291339;
constexpr double kFxcMillimetresPerPoint = 0.35277777777777775;
constexpr double kFxcAscentPerPoint = 0.3033888888888889;

constexpr uint16_t E = kSysLayoutEnd;
using Entry = SYS_LAYOUT_ENTRY;

// code, string, font kind, right-aligned, baseline, size, x, y, width, lines, step
constexpr Entry kFxcHeading1[] = {{1, 1774, 1, 1, 0, 100, 1750, 518, 0, 1, 0},
                                  {0, 0, 1, 1, 0, 100, 1397, 518, 0, 1, 0},
                                  {E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
constexpr Entry kFxcHeading2[] = {{1, 1775, 1, 1, 0, 100, 1750, 518, 0, 1, 0},
                                  {0, 0, 1, 1, 0, 100, 1715, 518, 0, 1, 0},
                                  {E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
constexpr Entry kFxcRecipient1[] = {{1, 1776, 1, 0, 0, 110, 350, 680, 0, 1, 0},
                                    {2, 0, 1, 0, 0, 145, 680, 669, 40, 1, 0},
                                    {3, 0, 1, 0, 0, 120, 1708, 676, 0, 1, 0},
                                    {4, 0, 1, 0, 0, 90, 680, 762, 40, 2, 40},
                                    {5, 0, 1, 1, 0, 90, 1750, 762, 0, 1, 0},
                                    {7, 1778, 1, 0, 0, 90, 350, 870, 0, 1, 0},
                                    {8, 0, 1, 0, 0, 120, 680, 864, 100, 1, 0},
                                    {E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
constexpr Entry kFxcRecipient2[] = {{1, 1777, 1, 0, 0, 110, 350, 680, 0, 1, 0},
                                    {2, 0, 1, 0, 0, 145, 680, 669, 40, 1, 0},
                                    {4, 0, 1, 0, 0, 90, 680, 762, 40, 2, 40},
                                    {7, 1779, 1, 0, 0, 90, 350, 870, 0, 1, 0},
                                    {8, 0, 1, 0, 0, 120, 680, 864, 100, 1, 0},
                                    {E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
constexpr Entry kFxcSender1[] = {{1, 1780, 1, 0, 0, 110, 350, 1021, 0, 1, 0},
                                 {2, 0, 1, 0, 0, 145, 680, 1010, 40, 1, 0},
                                 {4, 0, 1, 0, 0, 90, 680, 1101, 40, 5, 40},
                                 {1, 1782, 1, 0, 0, 90, 350, 1335, 0, 1, 0},
                                 {6, 0, 1, 0, 0, 140, 680, 1323, 30, 1, 0},
                                 {1, 1784, 1, 0, 0, 90, 350, 1418, 0, 1, 0},
                                 {8, 0, 1, 0, 0, 140, 680, 1406, 30, 1, 0},
                                 {E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
constexpr Entry kFxcSender2[] = {{1, 1781, 1, 0, 0, 110, 350, 1021, 0, 1, 0},
                                 {2, 0, 1, 0, 0, 145, 680, 1010, 40, 1, 0},
                                 {4, 0, 1, 0, 0, 90, 680, 1101, 40, 5, 40},
                                 {1, 1783, 1, 0, 0, 90, 350, 1335, 0, 1, 0},
                                 {6, 0, 1, 0, 0, 140, 680, 1323, 30, 1, 0},
                                 {1, 1785, 1, 0, 0, 90, 350, 1418, 0, 1, 0},
                                 {8, 0, 1, 0, 0, 140, 680, 1406, 30, 1, 0},
                                 {E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
constexpr Entry kFxcMessage1[] = {{1, 1786, 1, 0, 0, 100, 350, 1650, 0, 1, 0},
                                  {9, 0, 1, 0, 0, 130, 680, 1640, 40, 1, 0},
                                  {1, 1788, 1, 0, 0, 90, 350, 1744, 0, 1, 0},
                                  {10, 0, 1, 0, 0, 110, 680, 1744, 40, 16, 49},
                                  {E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
constexpr Entry kFxcMessage2[] = {{1, 1787, 1, 0, 0, 100, 350, 1650, 0, 1, 0},
                                  {9, 0, 1, 0, 0, 130, 680, 1640, 40, 1, 0},
                                  {1, 1789, 1, 0, 0, 90, 350, 1744, 0, 1, 0},
                                  {10, 0, 1, 0, 0, 110, 680, 1744, 40, 16, 49},
                                  {E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};

enum class FxcGroup { kHeading, kRecipient, kSender, kMessage };

struct FxcTables {
  FxcGroup group;
  const Entry* first;
  const Entry* second;
};
constexpr FxcTables kFxcGroups[] = {{FxcGroup::kHeading, kFxcHeading1, kFxcHeading2},
                                    {FxcGroup::kRecipient, kFxcRecipient1, kFxcRecipient2},
                                    {FxcGroup::kSender, kFxcSender1, kFxcSender2},
                                    {FxcGroup::kMessage, kFxcMessage1, kFxcMessage2}};

uint16_t FxcU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A little-endian wide text of the destination record, ending at its
// terminator or at its field's end.
std::u16string FxcRecordText(const uint8_t* record, size_t at, size_t bytes) {
  std::u16string text;
  for (size_t i = at; i + 1 < at + bytes; i += 2) {
    const char16_t c = FxcU16(record + i);
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

// A wide text field of an options record, ending at its terminator or at
// the field's end.
template <size_t N>
std::u16string FxcField(const char16_t (&field)[N]) {
  const char16_t* end = std::find(field, field + N, u'\0');
  return std::u16string(field, end);
}

std::u16string FxcString(UINT id) {
  char16_t buffer[kFxcStringChars] = {};
  if (sys_LoadString(id, buffer, kFxcStringChars) <= 0) return {};
  buffer[kFxcStringChars - 1] = 0;
  return buffer;
}

bool FxcIsLead(const std::string& ansi, size_t i) {
  return i + 1 < ansi.size() && IsDBCSLeadByteEx(GetACP(), static_cast<BYTE>(ansi[i]));
}

// Copies text into an item's field, leaving room for the terminator and
// keeping a surrogate pair whole.
void FxcCopyItemText(char16_t (&out)[kSysMarkTextChars], std::u16string_view text) {
  size_t n = std::min(text.size(), kSysMarkTextChars - 1);
  if (n < text.size() && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  std::copy(text.begin(), text.begin() + static_cast<ptrdiff_t>(n), out);
  std::fill(out + n, out + kSysMarkTextChars, u'\0');
}

// The text an entry of a group shows: empty for none.
std::u16string FxcEntryText(FxcGroup group, const Entry& e, const uint8_t* dest, const SYS_COVER_OPTIONS& cover,
                            const SYS_SEND_OPTIONS& send) {
  const bool own = cover.ownRecipient == 1;
  const bool withoutNumber = own || FxcU16(dest + kFxcKindAt) == kFxcKindWithoutNumber;
  switch (group) {
    case FxcGroup::kHeading:
      if (e.code == kFxcHeading) return FxcString(e.stringId);
      if (e.code == kFxcDate) return FxcField(cover.date);
      return {};
    case FxcGroup::kRecipient:
      switch (e.code) {
        case kFxcHeading:
          return FxcString(e.stringId);
        case kFxcName:
          return own ? FxcField(cover.recipientName) : FxcRecordText(dest, kFxcRecipientAt, kFxcRecipientBytes);
        case kFxcNameSelector:
          if (own || cover.firstSelector < 1 || cover.firstSelector > 2) return {};
          return FxcString(kFxcNameSelectorStrings[cover.firstSelector - 1]);
        case kFxcCompany:
          return own ? std::u16string() : FxcRecordText(dest, kFxcCompanyAt, kFxcCompanyBytes);
        case kFxcCompanySelector:
          if (own || cover.secondSelector < 1 || cover.secondSelector > 2) return {};
          return FxcString(kFxcCompanySelectorStrings[cover.secondSelector - 1]);
        case kFxcNumberHeading:
          return withoutNumber ? std::u16string() : FxcString(e.stringId);
        case kFxcNumber: {
          if (withoutNumber) return {};
          std::u16string text;
          if (cover.numberPrefix == 1) {
            const uint16_t lineType = FxcU16(dest + kFxcLineTypeAt);
            if (lineType == kFxcLineTypeFirst) text = FxcField(send.secondDialPrefix);
            if (lineType == kFxcLineTypeSecond) text = FxcField(send.firstDialPrefix);
          }
          return text + FxcRecordText(dest, kFxcNumberAt, kFxcNumberBytes);
        }
        default:
          return {};
      }
    case FxcGroup::kSender:
      switch (e.code) {
        case kFxcHeading:
          return FxcString(e.stringId);
        case kFxcSenderName:
          return FxcField(cover.senderName);
        case kFxcSenderText:
          return FxcField(cover.senderText);
        case kFxcSenderFax:
          return FxcField(cover.senderFax);
        case kFxcSenderPhone:
          return FxcField(cover.senderPhone);
        default:
          return {};
      }
    case FxcGroup::kMessage:
      switch (e.code) {
        case kFxcHeading:
          return FxcString(e.stringId);
        case kFxcSubject:
          return FxcRecordText(dest, kGfxFaxSubjectAt, kGfxFaxSubjectBytes);
        case kFxcComment:
          return FxcRecordText(dest, kGfxFaxCommentAt, kGfxFaxCommentBytes);
        default:
          return {};
      }
  }
  return {};
}

}  // namespace

int sys_StoreTextLine(const char* line, size_t length, SYS_TEXT_LINE* lines, uint32_t capacity,
                      uint32_t* count) {
  if (lines == nullptr || count == nullptr || *count >= capacity || (line == nullptr && length != 0)) return 0;
  const std::string ansi(line == nullptr ? "" : line, length);
  // The cut falls before a double-byte character it would halve: half a
  // character is no text of the code page.
  size_t n = 0;
  while (n < ansi.size()) {
    const size_t step = FxcIsLead(ansi, n) ? 2 : 1;
    if (n + step > kSysTextLineBytes) break;
    n += step;
  }
  std::u16string wide;
  if (!CP_ToWide(GetACP(), std::string_view(ansi.data(), n), &wide)) return 0;
  FxcCopyItemText(lines[*count].text, wide);
  ++*count;
  return 1;
}

int sys_SplitTextLines(const char16_t* text, uint32_t width, uint32_t maxLines, SYS_TEXT_LINE* lines,
                       uint32_t* count) {
  if (count != nullptr) *count = 0;
  if (text == nullptr || lines == nullptr || count == nullptr || maxLines == 0) return 0;
  std::string ansi;
  if (!CP_FromWide(GetACP(), std::u16string_view(text, CP_WideLength(text)), &ansi)) return 0;
  // The current line runs from start to the byte in hand; a line that is
  // full is stored and the character that did not fit begins the next.
  size_t start = 0, length = 0, i = 0;
  while (i < ansi.size()) {
    if (ansi[i] == '\r' && i + 1 < ansi.size() && ansi[i + 1] == '\n') {
      if (sys_StoreTextLine(ansi.data() + start, length, lines, maxLines, count) == 0) return 0;
      if (*count == maxLines) return 1;
      i += 2;
      start = i;
      length = 0;
      continue;
    }
    const size_t step = FxcIsLead(ansi, i) ? 2 : 1;
    if (length + step <= width) {
      length += step;
    } else {
      if (sys_StoreTextLine(ansi.data() + start, length, lines, maxLines, count) == 0) return 0;
      if (*count == maxLines) return 1;
      start = i;
      length = step;
    }
    i += step;
  }
  if (length != 0 && sys_StoreTextLine(ansi.data() + start, length, lines, maxLines, count) == 0) return 0;
  return 1;
}

int sys_LayoutTextItem(const SYS_LAYOUT_ENTRY* entry, const char16_t* text, SYS_MARK_TEXT* items,
                       uint32_t* count) {
  if (entry == nullptr || text == nullptr || items == nullptr || count == nullptr) return 0;
  if (text[0] == 0 || *count >= kSysMarkTextMax) return 1;
  const uint32_t room = kSysMarkTextMax - *count;
  const std::u16string_view whole(text, CP_WideLength(text));
  std::string ansi;
  // A text the code page cannot hold is left out rather than drawn with
  // substitutes.
  if (!CP_FromWide(GetACP(), whole, &ansi)) return 1;

  uint16_t size = entry->size;
  if (entry->code == kFxcNumber && ansi.size() > kFxcNumberFitBytes)
    size = static_cast<uint16_t>(kFxcNumberFitMillimetres / static_cast<double>(ansi.size()) * 2 *
                                 kFxcPointsPerCentimetre);

  // The lines with their ANSI lengths, which place right-aligned text.
  uint32_t lineCount = 0;
  SYS_TEXT_LINE* lines = nullptr;
  if (entry->maxLines < 2) {
    lines = static_cast<SYS_TEXT_LINE*>(GlobalAlloc(GPTR, sizeof(SYS_TEXT_LINE)));
    if (lines == nullptr) return 0;
    FxcCopyItemText(lines[0].text, whole);
    lineCount = 1;
  } else {
    // Lines past the array's room could never be shown.
    const uint32_t maxLines = std::min<uint32_t>(entry->maxLines, room);
    lines = static_cast<SYS_TEXT_LINE*>(GlobalAlloc(GPTR, maxLines * sizeof(SYS_TEXT_LINE)));
    if (lines == nullptr) return 0;
    if (sys_SplitTextLines(text, entry->width, maxLines, lines, &lineCount) == 0) lineCount = 0;
  }

  int32_t offset = 0;
  for (uint32_t k = 0; k < lineCount && *count < kSysMarkTextMax; ++k) {
    const SYS_TEXT_LINE& line = lines[k];
    SYS_MARK_TEXT& item = items[*count];
    int32_t x = entry->x;
    if (entry->rightAligned == kSysRightAligned) {
      std::string bytes;
      if (!CP_FromWide(GetACP(), std::u16string_view(line.text, CP_WideLength(line.text)), &bytes)) continue;
      // Each byte is half an em of the size in points, in 1/254 inch.
      x -= static_cast<int32_t>(entry->size * 0.1 * kFxcMillimetresPerPoint *
                                (static_cast<double>(bytes.size()) * 0.5) * 10);
    }
    int32_t y = entry->y + offset;
    if (entry->baseline == kSysBaselineAdjusted)
      y -= static_cast<int32_t>(entry->size * 0.1 * kFxcAscentPerPoint * 10);
    // A text wider than its room to the left starts at the page's edge
    // instead of wrapping round to the far side.
    item.x = static_cast<uint16_t>(std::max(x, 0));
    item.y = static_cast<uint16_t>(std::max(y, 0));
    item.size = size;
    item.fontKind = entry->fontKind;
    std::memcpy(item.text, line.text, sizeof item.text);
    ++*count;
    offset += entry->lineStep;
  }
  GlobalFree(lines);
  return 1;
}

int sys_BuildMarkTexts(const uint8_t* destination, const SYS_COVER_OPTIONS* cover, const SYS_SEND_OPTIONS* send,
                       SYS_MARK_TEXT** items, uint32_t* count) {
  if (items != nullptr) *items = nullptr;
  if (count != nullptr) *count = 0;
  if (destination == nullptr || cover == nullptr || send == nullptr || items == nullptr || count == nullptr)
    return 0;
  auto* out = static_cast<SYS_MARK_TEXT*>(GlobalAlloc(GPTR, kSysMarkTextMax * sizeof(SYS_MARK_TEXT)));
  if (out == nullptr) return 0;
  uint32_t n = 0;
  for (const FxcTables& g : kFxcGroups) {
    for (const Entry* e = cover->layoutVariant != 0 ? g.second : g.first; e->code != kSysLayoutEnd; ++e) {
      const std::u16string text = FxcEntryText(g.group, *e, destination, *cover, *send);
      if (text.empty()) continue;
      if (sys_LayoutTextItem(e, text.c_str(), out, &n) == 0) {
        GlobalFree(out);
        return 0;
      }
    }
  }
  *items = out;
  *count = n;
  return 1;
}
