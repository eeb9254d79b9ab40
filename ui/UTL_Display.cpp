// Value display helpers of the pages.
#include "ui/UTL_Display.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/comctl/PropSheet.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/kernel/Kernel.h"
#include "platform/lasterror/LastError.h"
#include "platform/store/Printers.h"
#include "platform/store/Registry.h"
#include "platform/window/Controls.h"
#include "platform/window/Paint.h"
#include "settings/ddd/DDD_Access.h"
#include "settings/ddd/DDD_File.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/model/DDD_Paper.h"
#include "settings/store/VST_Store.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/CTX_Sheet.h"
#include "ui/TIP_Tools.h"
#include "ui/UTL_Text.h"

namespace {

// Capability bits of the size units.
constexpr uint32_t kCapSizeUnits = kDddCapabilityBit + 27;
// Looked at just when kCapSizeUnits is set too: UTL_GetSizeUnitMode gives 0 without the first bit,
// 1 with the first alone and 2 with both.
constexpr uint32_t kCapSizeUnitsFine = kDddCapabilityBit + 38;

// Settings read here.
constexpr DDMID kIdPaper = 8, kIdOutputPaper = 262, kIdScale = 263, kIdBindingSide = 267, kIdBindingMargin = 268,
                kIdFitToPaper = 295, kIdPagesPerSheet = 296, kIdLayoutKind = 321, kIdPhysical = 383,
                kIdScaleSet = 1281, kIdBinding = 1283, kIdCustomWidth = 1863, kIdCustomLength = 1864,
                kIdStapleUnit = 4359;
// An output paper of this value stands for the input paper: UTL_GetScale replaces it by the paper
// setting, and UTL_SummaryText then names one paper instead of two.
constexpr uint16_t kSamePaper = 267;
// The size of this paper comes from settings 1863 and 1864, while its margins still come from its
// paper record.
constexpr uint16_t kCustomPaper = 256;
// From this value on, a model with a value store takes the paper from the store. Without a store
// the same value goes through the paper records.
constexpr uint16_t kStorePaperBase = 512;
constexpr uint32_t kLayoutPages = 1, kLayoutBooklet = 2;
// 258 is 0x0102, high byte 1 and low byte 2. UTL_LayoutArea tests it before the general case
// because this layout also swaps width and height, which multiplying by the two bytes would not
// do.
constexpr uint32_t kGridTwoUp = 258;
// User forms: 20 of them, width, height and name items of form i.
constexpr uint32_t kUserForms = 20;
// The two ranges must stay adjacent: widths are 5889 to 5908 and heights 5909 to 5928.
// UTL_DecimalsOf tests them as one range of 40 identifiers.
constexpr DDMID kUserFormWidth = 5889, kUserFormHeight = 5909;

constexpr uint16_t kPaperRecordKind = 10;
constexpr uint16_t kFontRecordKind = 11;
// A font record's character set and pitch-and-family bytes; a character set
// of 200 there stands for 0.
constexpr uint32_t kFontCharSetAt = 25, kFontPitchAt = 30;
constexpr uint8_t kFontCharSetZero = 200;
// One place of the slot is kept for the terminator, so a stored name has at most 32 characters.
constexpr uint32_t kFontNameChars = kFontNameSlot - 1;
constexpr size_t kDisplayFaceChars = 32;  // LOGFONTW's face name

constexpr UINT kUiRefresh = 2524;
// The room of the whole text with its terminator, so a summary shows at most 255 characters.
constexpr int kSummaryChars = 256;
// The first is the buffer for plain numbers. The second is the length at which UTL_NumberText
// refuses a fixed-point text.
constexpr int kNumberChars = 24, kFixedChars = 64;
constexpr int kUnitChars = 32;

// ---- code-page helpers ---------------------------------------------------

// The bytes of the character at text[i] (and how many UTF-16 units it
// takes) in the interface code page; 0 when the page cannot hold it.
int CharBytes(const char16_t* text, size_t i, size_t* units) {
  *units = (text[i] >= 0xD800 && text[i] < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) ? 2 : 1;
  // Without the no-best-fit flag the conversion could put a similar-looking character in place of
  // a missing one and not report it, and the text would change silently.
  BOOL usedDefault = 0;
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text + i, static_cast<int>(*units), nullptr, 0,
                                    nullptr, &usedDefault);
  // A failed call also ends as 0, since the conversion then returns 0 itself. Callers therefore
  // have one value to test.
  return usedDefault != 0 ? 0 : n;
}

// Tries the whole conversion and throws the result away. The editing routines call it before they
// touch a text, so a text they refuse keeps its content.
bool Convertible(const char16_t* text) {
  char* narrow = nullptr;
  DWORD length = 0;
  if (UTL_ToNarrowCp(text, &narrow, &length) == 0) return false;
  GlobalFree(narrow);
  return true;
}

// The flag is needed because an empty result has two meanings: an empty text converts well and
// sets it to true, a text the code page cannot hold sets it to false.
std::string Narrow(const char16_t* text, bool* ok) {
  char* narrow = nullptr;
  DWORD length = 0;
  *ok = UTL_ToNarrowCp(text, &narrow, &length) != 0;
  if (!*ok) return {};
  // The length leaves out the terminator, so the string holds just the characters.
  std::string s(narrow, length);
  GlobalFree(narrow);
  return s;
}

// The narrow form of a resource string, empty when it is missing or
// cannot be held.
std::string NarrowResource(UINT id) {
  char16_t text[kUnitChars + 1] = {};
  if (sys_LoadString(id, text, kUnitChars + 1) == 0) return {};
  bool ok = false;
  return Narrow(text, &ok);
}

// Asks for the same code page the conversions use. With another one the walk in UTL_ValidateText
// would split the bytes at the wrong places.
bool IsLead(uint8_t byte) { return IsDBCSLeadByteEx(GetACP(), byte) != 0; }

// Single-byte ranges: 16-bit bounds, high byte first, the table ending in
// four zero bytes (a range may start at 0).
bool InSingleRanges(uint8_t c, const uint8_t* table) {
  // Four bytes make one range: 00 30 00 39 gives first 0x30 and last 0x39, which takes in '5'
  // (0x35). A range from 0 to 0 cannot be written, as it is the end mark.
  for (const uint8_t* r = table; (r[0] | r[1] | r[2] | r[3]) != 0; r += 4) {
    const uint16_t first = static_cast<uint16_t>(r[0] << 8 | r[1]);
    const uint16_t last = static_cast<uint16_t>(r[2] << 8 | r[3]);
    if (c >= first && c <= last) return true;
  }
  return false;
}

// Forbidden single-byte characters: one byte each, ended by 0.
bool InSingleList(uint8_t c, const uint8_t* table) {
  for (const uint8_t* p = table; *p != 0; ++p)
    if (*p == c) return true;
  return false;
}

// Owns a loaded character table for the length of one check. The given flag keeps two cases apart
// that both leave bytes null: no list was asked for, so nothing is tested, or a list was asked for
// and could not be loaded, so the text is refused. Copying is disabled because two owners would
// free the same memory.
struct CharTable {
  explicit CharTable(const UINT* ids) : given(ids != nullptr), bytes(ids != nullptr ? UTL_LoadCharTable(ids) : nullptr) {}
  ~CharTable() { GlobalFree(bytes); }
  CharTable(const CharTable&) = delete;
  CharTable& operator=(const CharTable&) = delete;
  bool given;
  uint8_t* bytes;
};

// Sign and decimal separator of a number text: false when the text must
// be refused.
bool PrepareNumber(std::string* s, uint32_t flags, uint32_t decimals) {
  // Flag 0x01 turns sign handling on. A leading sign is then refused with 0x20 or taken off with
  // 0x10. With neither it stays in the text and has to pass the character lists like any other
  // character.
  if ((flags & 0x01) != 0 && !s->empty()) {
    const std::string minus = NarrowResource(kUtlMinusSign), plus = NarrowResource(kUtlPlusSign);
    for (const std::string& sign : {minus, plus}) {
      // An empty sign string must be skipped, because it would match the start of every text and
      // end the loop before the other sign is tried.
      if (sign.empty() || s->compare(0, sign.size(), sign) != 0) continue;
      if ((flags & 0x20) != 0) return false;
      if ((flags & 0x10) != 0) s->erase(0, sign.size());
      // One sign at most is taken off. Of "--5" the text "-5" remains, and its minus must then
      // pass the character lists.
      break;
    }
  }
  // Flag 0x40 turns decimal handling on. The separator is removed so that the lists need to allow
  // digits only.
  if ((flags & 0x40) != 0) {
    const std::string separator = NarrowResource(kUtlDecimalSeparator);
    const size_t at = separator.empty() ? std::string::npos : s->find(separator);
    // The separator is removed when it occurs exactly once. With two or more, all stay in the text
    // and are left to the character lists.
    if (at != std::string::npos && s->find(separator, at + separator.size()) == std::string::npos) {
      // Counts the bytes after the separator. "12.345" has size 6 with the separator at 2, so 6 -
      // 2 - 1 = 3 decimals, refused when 2 are allowed. Flag 0x200 lifts this limit.
      if ((flags & 0x200) == 0 && s->size() - at - separator.size() > decimals) return false;
      s->erase(at, separator.size());
    }
  }
  // A text that was nothing but a sign or a separator is empty by now and is no number.
  return !s->empty();
}

// ---- settings ------------------------------------------------------------

bool ReadNumber(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id, int32_t* out) {
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) uint8_t raw[8] = {};
  if (dma_GetValueEx(id, devmode, settings, &type, &size, raw) != DMA_OK) return false;
  // The size picks the width, and the type matters for two bytes only: 0xFFFF gives -1 as
  // DMA_TYPE_SHORT and 65535 as any other type. One byte is read as unsigned, and four bytes are
  // copied as they are.
  if (size == 1) {
    *out = raw[0];
  } else if (size == 2) {
    uint16_t v;
    std::memcpy(&v, raw, 2);
    *out = type == DMA_TYPE_SHORT ? static_cast<int16_t>(v) : v;
  } else if (size == 4) {
    std::memcpy(out, raw, 4);
  } else {
    // Other sizes are no plain number. The caller's variable is left as it was.
    return false;
  }
  return true;
}

// For settings where a missing value may count as off. A caller that must tell a missing value
// from a stored 0 has to use ReadNumber.
int32_t NumberOr0(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id) {
  int32_t v = 0;
  return ReadNumber(devmode, settings, id, &v) ? v : 0;
}

// The model's paper record (kind 10) that the paper option of a value
// links to; ddd_ReleaseRecord.
DDD_RECORD* PaperRecord(DDD_MODEL* model, uint16_t value) {
  if (model == nullptr || model->mainDataFile == nullptr) return nullptr;
  const uint32_t key = value;
  const DDD_SOUGHT sought = ddd_SoughtNumber(&key);
  uint16_t error = 0;
  DDD_RECORD* record = ddd_GetLinkedRecordForValue(kIdPaper, &sought, &error, model);
  // A link may lead to a record of another kind. It is released here, so the caller has something
  // to release only when it gets a record back.
  if (record != nullptr && record->kind != kPaperRecordKind) {
    ddd_ReleaseRecord(record);
    return nullptr;
  }
  return record;
}

UTL_EXTENT Extent(const DDD_EXTENT* e) {
  return e != nullptr ? UTL_EXTENT{e->first, e->second} : UTL_EXTENT{0, 0};
}

// The option name of a setting's value (a copy), or null.
char16_t* OptionName(DDD_MODEL* model, DDMID id, uint32_t value) {
  if (model == nullptr) return nullptr;
  const DDD_SOUGHT sought = ddd_SoughtNumber(&value);
  char16_t* name = nullptr;
  // The caller frees the copy with GlobalFree.
  if (ddd_GetRecordNameCopy(model->mainDataFile, model->linkedDataFile, id, &sought, &name) != DDD_OK) return nullptr;
  return name;
}

// The copy includes the terminator and belongs to the caller, who frees it with GlobalFree. Null
// means there was no memory.
char16_t* DisplayTextCopy(const std::u16string& s) {
  auto* p = static_cast<char16_t*>(GlobalAlloc(GPTR, (s.size() + 1) * sizeof(char16_t)));
  if (p != nullptr) std::memcpy(p, s.c_str(), (s.size() + 1) * sizeof(char16_t));
  return p;
}

size_t Length(const char16_t* s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// Folds only the letters a to z, which is enough for window class names. It compares exactly n
// units without looking for a terminator, so both texts must have at least n units.
bool SameTextNoCase(const char16_t* a, const char16_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// The same moment reaches the callbacks in three forms: as the refresh message, as WM_NOTIFY with
// the activation code beside it, or as the activation code in the place of the event.
bool IsActivation(UINT event, UINT notification) {
  return event == kUiRefresh || (event == WM_NOTIFY && notification == static_cast<UINT>(PSN_SETACTIVE)) ||
         event == static_cast<UINT>(PSN_SETACTIVE);
}

}  // namespace

// ---- values and units -------------------------------------------------------

int32_t UTL_InchToMm(int32_t value, int32_t) { return sys_InchToMmValue(value); }

int UTL_DecimalsOf(DDMID id, int inches, uint32_t* count) {
  if (count == nullptr) return 0;
  const bool sizes = id == 460 || id == 461 || (id >= 1825 && id <= 1828) || id == 1863 || id == 1864 ||
                     (id >= kUserFormWidth && id < kUserFormWidth + 2 * kUserForms);
  // Paper sizes show two decimals in inches and one in millimetres, so a stored 850 reads as 8.50
  // inch and a stored 2159 as 215.9 mm.
  if (sizes) {
    *count = inches == 1 ? 2 : 1;
    return 1;
  }
  // These settings show one decimal less than the paper sizes: one in inches, none in millimetres.
  if (id == 268 || id == 269 || id == 324) {
    *count = inches == 1 ? 1 : 0;
    return 1;
  }
  return 0;
}

// An index of 0 to 3 sets that one value and kQuadAll sets the four together. Any other index
// changes nothing and still returns 1; 0 is kept for a missing record.
int UTL_QuadSet(QUADVALUES* quad, int index, int32_t a, int32_t b, int32_t c, int32_t d) {
  if (quad == nullptr) return 0;
  const int32_t v[4] = {a, b, c, d};
  for (int i = 0; i < 4; ++i)
    if (index == kQuadAll || index == i) quad->value[i] = v[i];
  return 1;
}

// The reading side of UTL_QuadSet with the same index rule. A null pointer for a value the caller
// does not need is skipped.
int UTL_QuadGet(const QUADVALUES* quad, int index, int32_t* a, int32_t* b, int32_t* c, int32_t* d) {
  if (quad == nullptr) return 0;
  int32_t* out[4] = {a, b, c, d};
  for (int i = 0; i < 4; ++i)
    if ((index == kQuadAll || index == i) && out[i] != nullptr) *out[i] = quad->value[i];
  return 1;
}

// The type and size read here are not handed on, so the caller must know the form of the setting
// and pass a variable that fits it.
int UTL_GetValue(const CTLCALLCTX* context, DDMID id, void* value) {
  DRV_DEVMODE* devmode = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;
  if (value == nullptr || CTX_GetDevmodes(context, &devmode, &settings) == 0) return 0;
  uint16_t type = 0;
  uint32_t size = 0;
  return dma_GetValueEx(id, devmode, settings, &type, &size, value) == DMA_OK ? 1 : 0;
}

int UTL_GetSizeUnitMode(const UISESSION* session, uint16_t* mode) {
  if (session == nullptr || mode == nullptr) return 0;
  *mode = UTL_HasCap(session, kCapSizeUnits) == 0 ? 0 : (UTL_HasCap(session, kCapSizeUnitsFine) != 0 ? 2 : 1);
  return 1;
}

// On success the text belongs to the caller, who frees it with GlobalFree; on failure it is null.
// With a decimals record the value is written as a fixed-point number and valueType is not used.
// Without one, valueType decides the form.
int UTL_NumberText(char16_t** text, const CTLDECIMALS* decimals, uint32_t flags, uint16_t valueType, int32_t value) {
  if (text == nullptr) return 0;
  *text = nullptr;
  if (decimals != nullptr) {
    char16_t* fixed = nullptr;
    if (UTL_FixedPointText(&fixed, decimals->decimals, (flags & kUtlNumberSigned) != 0 ? 1 : 0, flags | kUtlFixedText,
                           value) == 0)
      return 0;
    // A text of 64 characters or more is refused whole rather than shortened, since a number with
    // its end cut off would read as another number.
    if (Length(fixed) >= static_cast<size_t>(kFixedChars)) {
      GlobalFree(fixed);
      return 0;
    }
    *text = fixed;
    return 1;
  }
  char16_t buffer[kNumberChars] = {};
  if (sys_FormatTypedValue(valueType, &value, buffer, kNumberChars) == nullptr) return 0;
  *text = DisplayTextCopy(buffer);
  return *text != nullptr ? 1 : 0;
}

int UTL_RangeText(const RSM_Module*, int32_t low, int32_t high, const CTLDECIMALS* decimals, int inches,
                  char16_t** text) {
  if (text == nullptr) return 0;
  *text = nullptr;
  // Type 65 (a fixed-point value) with a decimals record, a 32-bit number
  // without; either way the bounds may be negative.
  const uint16_t type = decimals != nullptr ? 65 : DMA_TYPE_LONG;
  char16_t* lowText = nullptr;
  char16_t* highText = nullptr;
  char16_t unit[kUnitChars + 1] = {};
  // The steps stop at the first failure, which leaves the later texts null. Both are freed below
  // on either way out.
  int ok = UTL_NumberText(&lowText, decimals, kUtlNumberSigned, type, low) &&
           UTL_NumberText(&highText, decimals, kUtlNumberSigned, type, high) &&
           sys_LoadString(inches == 1 ? kUtlUnitInch : kUtlUnitMm, unit, kUnitChars + 1) != 0;
  // Bounded by the text's room: a long unit or number is refused, never
  // written past the buffer.
  if (ok) ok = UTL_FormatResString(nullptr, text, kSummaryChars, kUtlRangeFormat, lowText, highText, unit);
  GlobalFree(lowText);
  GlobalFree(highText);
  return ok;
}

// ---- texts in the interface code page -----------------------------------

int UTL_ToNarrowCp(const char16_t* text, char** out, DWORD* length) {
  if (out == nullptr || length == nullptr) return 0;
  *out = nullptr;
  if (text == nullptr) return 0;
  BOOL usedDefault = 0;
  // The length -1 makes the conversion count the terminator too. An empty text thus gives 1 and
  // not 0, so 0 can only mean failure.
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, nullptr, 0, nullptr, &usedDefault);
  if (n <= 0 || usedDefault != 0) return 0;
  auto* narrow = static_cast<char*>(GlobalAlloc(GPTR, static_cast<size_t>(n)));
  if (narrow == nullptr) return 0;
  // The second pass must give the same count as the first. Anything else frees the buffer, and the
  // caller is left with null.
  if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, narrow, n, nullptr, &usedDefault) != n ||
      usedDefault != 0) {
    GlobalFree(narrow);
    return 0;
  }
  *out = narrow;
  *length = static_cast<DWORD>(n - 1);
  return 1;
}

// Returns 0 both for an empty text and for one the code page cannot hold. Callers that need the
// difference must use UTL_ToNarrowCp.
uint16_t UTL_ByteLength(const char16_t* text) {
  char* narrow = nullptr;
  DWORD length = 0;
  if (UTL_ToNarrowCp(text, &narrow, &length) == 0) return 0;
  GlobalFree(narrow);
  // A text beyond 16 bits is as long as the length can say.
  return static_cast<uint16_t>(std::min<DWORD>(length, 0xFFFF));
}

// Shortens a text in place to a limit in bytes while walking it by whole characters, so neither a
// two-byte character nor a surrogate pair is split. It returns 0 when the text cannot be held in
// the code page. A return of 1 covers both a text that fits and a shortened one, and *cut tells
// them apart.
int UTL_CutToBytes(uint32_t limit, char16_t* text, int* cut) {
  if (cut != nullptr) *cut = 0;
  if (text == nullptr || !Convertible(text)) return 0;
  uint64_t used = 0;
  for (size_t i = 0; text[i] != 0;) {
    size_t units = 1;
    const int bytes = CharBytes(text, i, &units);
    if (bytes <= 0) return 0;
    // With a limit of 3 and characters of 1, 2 and 2 bytes, the count goes 1, 3 and would reach 5,
    // so the third character becomes the terminator. A text of exactly the limit is kept whole.
    // The 64-bit sum cannot wrap around a large limit.
    if (used + static_cast<uint64_t>(bytes) > limit) {
      text[i] = 0;
      if (cut != nullptr) *cut = 1;
      break;
    }
    used += static_cast<uint64_t>(bytes);
    i += units;
  }
  return 1;
}

int UTL_RemoveChars(char16_t* text, const char16_t* set) {
  if (text == nullptr || set == nullptr || !Convertible(text)) return 0;
  size_t to = 0;
  for (size_t i = 0; text[i] != 0;) {
    size_t units = 1;
    const int bytes = CharBytes(text, i, &units);
    // Only characters of one byte are looked up in the set. A character of two bytes stays even
    // when the set contains it.
    const bool drop = bytes == 1 && std::char_traits<char16_t>::find(set, Length(set), text[i]) != nullptr;
    // The text is packed in place: the write position never passes the read position, so no second
    // buffer is needed. Both units of a surrogate pair move together.
    for (size_t k = 0; k < units; ++k, ++i)
      if (!drop) text[to++] = text[i];
  }
  text[to] = 0;
  return 1;
}

// Works through three outcomes: the text fits (0, and *out receives it when asked for), it was too
// long and was cut (2), or it held a character outside the code page and the control was set back
// (1). *out is null except in the first case, and the caller then frees it.
int UTL_LimitEditText(HWND dialog, int control, uint32_t limit, const char16_t* restore, char16_t** out, int kind) {
  if (out != nullptr) *out = nullptr;
  if (kind != kUtlLimitEdit && kind != kUtlLimitCombo) return -1;
  // The limit is widened before 1 is added, so the size of the buffer cannot wrap to a small
  // number.
  auto* text = static_cast<char16_t*>(GlobalAlloc(GPTR, (size_t{limit} + 1) * sizeof(char16_t)));
  if (text == nullptr) return -1;
  GetDlgItemTextW(dialog, control, text, static_cast<int>(limit + 1));
  // Places the caret without selecting anything, by giving the same start and end. A combo box
  // wants both in one value, the start in the low word and the end in the high word: position 5
  // becomes 0x00050005.
  const auto caret = [&](uint32_t at) {
    if (kind == kUtlLimitEdit)
      SendDlgItemMessageW(dialog, control, EM_SETSEL, at, static_cast<LPARAM>(at));
    else
      SendDlgItemMessageW(dialog, control, CB_SETEDITSEL, 0, static_cast<LPARAM>(at | (at << 16)));
  };
  int cut = 0;
  if (UTL_CutToBytes(limit, text, &cut) != 0) {
    if (cut != 0) {
      SetDlgItemTextW(dialog, control, text);
      caret(limit);
      GlobalFree(text);
      return 2;
    }
    // An accepted text becomes the new starting point. The EM_UNDO further down can then take back
    // only what was typed after it.
    if (kind == kUtlLimitEdit) SendDlgItemMessageW(dialog, control, EM_EMPTYUNDOBUFFER, 0, 0);
    // The buffer passes to the caller here; when nobody asked for it, it has to be freed.
    if (out != nullptr)
      *out = text;
    else
      GlobalFree(text);
    return 0;
  }
  GlobalFree(text);
  // A character the code page cannot hold: back to what was there.
  char16_t* back = restore != nullptr ? DisplayTextCopy(restore) : nullptr;
  // The old text is held to the same limit before it goes back. Without a usable old text an edit
  // control undoes the last input, and a combo box keeps its text.
  if (back != nullptr && UTL_CutToBytes(limit, back, nullptr) != 0) {
    SetDlgItemTextW(dialog, control, back);
  } else if (kind == kUtlLimitEdit) {
    SendDlgItemMessageW(dialog, control, EM_UNDO, 0, 0);
  }
  caret(back != nullptr ? static_cast<uint32_t>(Length(back)) : limit);
  GlobalFree(back);
  return 1;
}

int UTL_ValidateText(const char16_t* text, const UINT* singleAllowed, const UINT* doubleAllowed,
                     const UINT* singleForbidden, const UINT* doubleForbidden, uint32_t flags, uint32_t decimals) {
  bool ok = false;
  const std::string narrow = text != nullptr ? Narrow(text, &ok) : std::string();
  // False here covers a null text as well as a character the code page cannot hold.
  if (!ok) return 0;
  // Flag 0x200 lets an empty text pass. It is decided before the sign and separator step, which
  // refuses anything that ends up empty.
  if (narrow.empty()) return (flags & 0x200) != 0 ? 1 : 0;
  // Two forms of the text are kept: this copy loses its sign and separator before the list check,
  // while the blank test at the end needs the text as it was typed.
  std::string walk = narrow;
  if ((flags & (0x01 | 0x40)) != 0 && !PrepareNumber(&walk, flags, decimals)) return 0;
  const CharTable sa(singleAllowed), da(doubleAllowed), sf(singleForbidden), df(doubleForbidden);
  // A list that cannot be read allows nothing.
  for (const CharTable* t : {&sa, &da, &sf, &df})
    if (t->given && t->bytes == nullptr) return 0;
  for (size_t i = 0; i < walk.size(); ++i) {
    const auto b = static_cast<uint8_t>(walk[i]);
    // A lead byte takes the next byte with it, and 0x82 followed by 0xA0 becomes the code 0x82A0.
    // A lead byte at the very end has no partner and is tested as a single byte, which keeps the
    // read inside the string.
    if (IsLead(b) && i + 1 < walk.size()) {
      const auto code = static_cast<uint16_t>(b << 8 | static_cast<uint8_t>(walk[++i]));
      if (da.given && UTL_InCharRanges(code, da.bytes) == 0) return 0;
      // The result is the reverse of the range test above: 0 means the pair is in the forbidden
      // list.
      if (df.given && UTL_NotInCharPairs(df.bytes, code) == 0) return 0;
    } else {
      if (sa.given && !InSingleRanges(b, sa.bytes)) return 0;
      if (sf.given && InSingleList(b, sf.bytes)) return 0;
    }
  }
  // Flag 0x100 refuses a text made of nothing but blanks. The wide space is compared as a byte
  // string because it may take more than one byte. If its resource is missing, the ordinary space
  // alone counts as blank.
  if ((flags & 0x100) != 0) {
    const std::string wideSpace = NarrowResource(kUtlWideSpace);
    size_t i = 0;
    while (i < narrow.size()) {
      if (narrow[i] == ' ') {
        ++i;
      } else if (!wideSpace.empty() && narrow.compare(i, wideSpace.size(), wideSpace) == 0) {
        i += wideSpace.size();
      } else {
        break;
      }
    }
    if (i == narrow.size()) return 0;
  }
  return 1;
}

// The count is the room of the whole buffer with its terminator, not the room left. With 256 and
// 250 characters present, 5 more fit. A longer text is cut at that point and the result is still
// 1.
int UTL_AppendLimited(char16_t* buffer, const char16_t* text, uint32_t chars) {
  if (buffer == nullptr || text == nullptr || chars == 0) return 0;
  const size_t have = Length(buffer);
  // Nothing is written when the present text already fills the room; the subtraction below would
  // otherwise wrap around.
  if (have >= chars) return 0;
  const size_t room = chars - 1 - have;
  const size_t add = std::min(Length(text), room);
  std::memcpy(buffer + have, text, add * sizeof(char16_t));
  buffer[have + add] = 0;
  return 1;
}

// Takes what lies between the first opening and the last closing character, so inner pairs stay:
// "A (b (c))" gives "b (c)" with length 5. Nothing between them, as in "()", is a success with
// length 0. The output needs room for the inner text and its terminator.
int UTL_TextBetween(char16_t* out, uint32_t* length, const char16_t* text, char16_t open, char16_t close) {
  if (out == nullptr || length == nullptr || text == nullptr) return 0;
  const size_t n = Length(text);
  if (n <= 1) return 0;
  const char16_t* first = std::char_traits<char16_t>::find(text, n, open);
  const char16_t* last = nullptr;
  for (size_t i = n; i-- > 0;)
    if (text[i] == close) {
      last = text + i;
      break;
    }
  if (first == nullptr || last == nullptr || last <= first) return 0;
  const size_t inner = static_cast<size_t>(last - first - 1);
  // The move copes with overlap, so the output may be the input text itself.
  std::memmove(out, first + 1, inner * sizeof(char16_t));
  out[inner] = 0;
  *length = static_cast<uint32_t>(inner);
  return 1;
}

// Cuts at the last '(' and then at the last '[' of what is left. "A [b] (c)" first becomes "A [b]
// " and then "A ", while "A (b) (c)" loses just its last group and becomes "A (b) ". Blanks before
// the cut stay.
void UTL_CutAtBracket(char16_t* text) {
  if (text == nullptr) return;
  for (char16_t bracket : {u'(', u'['}) {
    char16_t* at = nullptr;
    for (char16_t* p = text; *p != 0; ++p)
      if (*p == bracket) at = p;
    if (at != nullptr) *at = 0;
  }
}

void UTL_TrimLabel(char16_t* text, int mode) {
  if (text == nullptr) return;
  if (mode == 0 || mode == 1) {
    // The length before the cut shows afterwards whether a bracket was found. Mode 1 drops the
    // mark character at the end only in that case, so a label without brackets keeps its last
    // character.
    const size_t before = Length(text);
    UTL_CutAtBracket(text);
    size_t n = Length(text);
    if (mode == 1 && n < before && n > 0) {
      char16_t mark[2] = {};
      if (sys_LoadString(kUtlBracketMark, mark, 2) != 0 && mark[0] != 0 && text[n - 1] == mark[0]) text[n - 1] = 0;
    }
  } else if (mode == 2) {
    char16_t* open = nullptr;
    char16_t* close = nullptr;
    for (char16_t* p = text; *p != 0; ++p) {
      if (*p == u'(') open = p;
      if (*p == u')') close = p;
    }
    // Mode 2 takes out the last bracketed group and closes the gap, moving the terminator along:
    // "A (b) C" becomes "A  C" with both blanks kept. The order test leaves a text such as ") ("
    // alone.
    if (open != nullptr && close != nullptr && close > open)
      std::memmove(open, close + 1, (Length(close + 1) + 1) * sizeof(char16_t));
  }
}

// ---- fonts and paper --------------------------------------------------------

FONTLIST* UTL_FontListBuild(DDD_MODEL* model) {
  if (model == nullptr || model->mainDataFile == nullptr) return nullptr;
  // The memory comes zeroed, so the list is valid and empty from the start and can be given to
  // UTL_FontListFree at any later failure.
  auto* list = static_cast<FONTLIST*>(GlobalAlloc(GPTR, sizeof(FONTLIST)));
  if (list == nullptr) return nullptr;
  bool ok = false;
  // The desktop's context: window 0 is the screen.
  const HDC dc = GetDC(0);
  if (dc != 0) {
    ok = EnumFontFamiliesW(dc, nullptr, UTL_FontEnumProc, reinterpret_cast<intptr_t>(list)) != 0;
    ReleaseDC(0, dc);
  }
  std::vector<std::u16string> names;
  const uint16_t count = ok ? ddd_GetRecordCount(model->mainDataFile, kFontRecordKind) : 0;
  for (uint16_t n = 1; ok && n <= count; ++n) {
    DDD_RECORD* record = nullptr;
    // Records are numbered from 1. One unreadable record fails the whole build, so a caller does
    // not get a list with some of the model's fonts left out.
    if (ddd_ReadIndexedRecord(1, model->mainDataFile, model->linkedDataFile, kFontRecordKind, n, &record) != DDD_OK ||
        record == nullptr) {
      ok = false;
      break;
    }
    const DDD_TEXT* name = ddd_GetRecordName(record);
    if (name != nullptr && name->text != nullptr) {
      // The name is cut to 32 characters so that it fits its slot of 33 together with the
      // terminator.
      std::u16string s(name->text, std::min<size_t>(Length(name->text), kFontNameChars));
      // Only a name equal to the one just before it is dropped. The same name further apart in the
      // records appears twice.
      if (names.empty() || names.back() != s) names.push_back(s);
    }
    ddd_FreeRecord(&record, DDD_OWN_KIND);
  }
  if (ok && !names.empty()) {
    list->modelFonts =
        static_cast<char16_t(*)[kFontNameSlot]>(GlobalAlloc(GPTR, names.size() * sizeof(char16_t[kFontNameSlot])));
    // The count is stored in 16 bits, so more names than that are refused instead of being counted
    // wrongly.
    ok = list->modelFonts != nullptr && names.size() <= 0xFFFF;
    for (size_t i = 0; ok && i < names.size(); ++i)
      std::memcpy(list->modelFonts[i], names[i].c_str(), (names[i].size() + 1) * sizeof(char16_t));
    if (ok) list->modelFontCount = static_cast<uint16_t>(names.size());
  }
  if (!ok) {
    UTL_FontListFree(list);
    return nullptr;
  }
  return list;
}

namespace {

// An exact comparison in which upper and lower case differ.
const FONTNODE* FindDisplayFont(const FONTLIST* list, const char16_t* name) {
  for (const FONTNODE* node = list->first; node != nullptr; node = node->next)
    if (node->faceName != nullptr && std::u16string(node->faceName) == name) return node;
  return nullptr;
}

}  // namespace

const FONTNODE* UTL_ResolveFontEntry(const CTLCALLCTX* context, const FONTLIST* list, DDMID id, int* state,
                                     uint8_t* charSet, uint8_t* pitchFamily) {
  // The state is cleared first, so a return before a font is found does not leave the caller an
  // old one. The two byte outputs are different: they are written just when a font record supplies
  // them, and the caller should set them beforehand.
  if (state != nullptr) *state = 0;
  DRV_DEVMODE* devmode = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;
  if (list == nullptr || state == nullptr || CTX_GetDevmodes(context, &devmode, &settings) == 0) return nullptr;
  void* field = dma_GetValuePointer(devmode, settings, id);
  if (field == nullptr) return nullptr;
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) uint8_t raw[8] = {};
  if (dma_GetValueEx(id, devmode, settings, &type, &size, raw) != DMA_OK) return nullptr;
  char16_t name[kDisplayFaceChars + 1] = {};
  // The type tells how to read the field: as the name itself, or as a LOGFONTW that holds the
  // name.
  const char16_t* source = type == DMA_TYPE_STRING ? static_cast<const char16_t*>(field)
                                                    : static_cast<const LOGFONTW*>(field)->lfFaceName;
  // The buffer is one longer than the copy and starts zeroed, so a name of the full 32 characters
  // still ends properly.
  for (size_t i = 0; i < kDisplayFaceChars && source[i] != 0; ++i) name[i] = source[i];
  // A name the display already has needs no record, and the records are not read at all.
  if (const FONTNODE* node = FindDisplayFont(list, name)) {
    *state = kFontByName;
    return node;
  }
  DDD_MODEL* model = CTX_GetModel(context);
  bool found = false;
  const uint16_t count = model != nullptr ? ddd_GetRecordCount(model->mainDataFile, kFontRecordKind) : 0;
  for (uint16_t n = 1; !found && n <= count; ++n) {
    DDD_RECORD* record = nullptr;
    // An unreadable record ends the search. The name then counts as not found and the default font
    // is used.
    if (ddd_ReadIndexedRecord(1, model->mainDataFile, model->linkedDataFile, kFontRecordKind, n, &record) != DDD_OK ||
        record == nullptr)
      break;
    const DDD_TEXT* recordName = ddd_GetRecordName(record);
    if (recordName != nullptr && recordName->text != nullptr && std::u16string(recordName->text) == name) {
      found = true;
      const uint8_t* data = ddd_GetKind11Data(record);
      const uint32_t bytes = ddd_GetKind11Size(record);
      // The pitch byte is the later of the two, so a size above 30 covers both reads.
      if (data != nullptr && bytes > kFontPitchAt) {
        if (charSet != nullptr) *charSet = data[kFontCharSetAt] == kFontCharSetZero ? 0 : data[kFontCharSetAt];
        const uint8_t flags = data[kFontPitchAt];
        // Keeps the family in the high four bits and turns the lowest bit into a GDI pitch: 0
        // becomes 1 (fixed) and 1 becomes 2 (variable). A stored 0x11 thus gives 0x12.
        if (pitchFamily != nullptr) *pitchFamily = static_cast<uint8_t>(((flags & 0xF0) | (flags & 1)) + 1);
      }
      char16_t mapped[32] = {};
      // When no mapped name can be loaded, the setting's own name stays and is searched for once
      // more below.
      if (UTL_MapFontName(nullptr, sys_GetResourceModule(), mapped, name) != 0)
        std::memcpy(name, mapped, sizeof mapped);
      *state = kFontByRecord;
    }
    ddd_FreeRecord(&record, DDD_OWN_KIND);
  }
  if (!found) {
    sys_LoadString(kUtlDefaultFont, name, kDisplayFaceChars);
    *state = kFontDefaultMissing;
  }
  // One search serves both ways here, for the mapped name of a record and for the default name.
  if (const FONTNODE* node = FindDisplayFont(list, name)) return node;
  // Last attempt, for a mapped name the display lacks: the default font again, with a state of its
  // own so that the caller can tell a missing display font from a missing record.
  char16_t fallback[kDisplayFaceChars + 1] = {};
  if (sys_LoadString(kUtlDefaultFont, fallback, kDisplayFaceChars) != 0) {
    if (const FONTNODE* node = FindDisplayFont(list, fallback)) {
      *state = kFontDefaultFailed;
      return node;
    }
  }
  *state = 0;
  return nullptr;
}

int UTL_MapFontName(const char16_t* alternative, const RSM_Module*, char16_t out[32], const char16_t* name) {
  if (out == nullptr) return 0;
  // A given alternative wins over the mapping by string numbers and is cut to 31 characters. In
  // that case the name is not looked at and may be null.
  if (alternative != nullptr) {
    size_t i = 0;
    for (; i < 31 && alternative[i] != 0; ++i) out[i] = alternative[i];
    out[i] = 0;
    return 1;
  }
  if (name == nullptr) return 0;
  char16_t defaultName[32] = {}, customName[32] = {};
  sys_LoadString(731, defaultName, 32);
  sys_LoadString(732, customName, 32);
  // String 731 leads to 733 and 732 to 734. Any other name gets 735, so a name does not have to be
  // known to be mapped.
  const UINT id = std::u16string(name) == defaultName ? 733 : (std::u16string(name) == customName ? 734 : 735);
  return sys_LoadString(id, out, 32) != 0 ? 1 : 0;
}

int UTL_UserFormSize(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, uint16_t code, int32_t* width,
                     int32_t* height, uint16_t) {
  if (width == nullptr || height == nullptr || dma_IsIndexedID(code) == 0) return 0;
  const uint16_t index = dma_IndexedIDToIndex(code);
  // The width and height ranges have 20 entries each. A larger index would read a height as a
  // width, or a setting beyond both ranges.
  if (index >= kUserForms) return 0;
  // Index 3 reads settings 5892 and 5912. Both must succeed; when the height fails, the width may
  // already have been written.
  return ReadNumber(devmode, settings, static_cast<DDMID>(kUserFormWidth + index), width) &&
                 ReadNumber(devmode, settings, static_cast<DDMID>(kUserFormHeight + index), height)
             ? 1
             : 0;
}

int UTL_PaperSizeOfOption(int32_t* width, int32_t* height, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                          const DDD_RECORD* paper, uint16_t value, uint16_t valueType) {
  if (width == nullptr || height == nullptr) return 0;
  // A user form has its size in the settings, so the paper record is not needed for it. Other
  // values are read from the record, and UTL_PaperExtents deals with the custom paper before it
  // calls here.
  if (dma_IsIndexedID(value) != 0) return UTL_UserFormSize(devmode, settings, value, width, height, valueType);
  const DDD_EXTENT* size = ddd_PaperSizeOf(paper);
  if (size == nullptr) return 0;
  *width = size->first;
  *height = size->second;
  return 1;
}

int UTL_PrintableSize(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, const DDD_RECORD* paper, uint16_t value,
                      uint16_t valueType, int32_t* width, int32_t* height) {
  if (width == nullptr || height == nullptr || paper == nullptr) return 0;
  // For a paper of fixed size this extent is the answer. For a user form or the custom paper it is
  // the lower limit of the computed size, so it must be there in both cases.
  const DDD_EXTENT* third = ddd_PaperImageableOf(paper);
  if (third == nullptr) return 0;
  int32_t w = 0, h = 0;
  bool sized = false;
  if (dma_IsIndexedID(value) != 0) {
    sized = UTL_UserFormSize(devmode, settings, value, &w, &h, valueType) != 0;
    if (!sized) return 0;
  } else if (value == kCustomPaper) {
    sized = ReadNumber(devmode, settings, kIdCustomWidth, &w) && ReadNumber(devmode, settings, kIdCustomLength, &h);
    if (!sized) return 0;
  }
  if (!sized) {
    *width = third->first;
    *height = third->second;
    return 1;
  }
  const DDD_EXTENT* a = nullptr;
  const DDD_EXTENT* b = nullptr;
  const DDD_EXTENT* fourth = ddd_PaperPhysicalOf(paper);
  if (ddd_PaperMarginsOf(paper, &a, &b) != DDD_OK || fourth == nullptr) return 0;
  // The printable size is the paper size less the margins on both sides: a width of 2100 with
  // margins of 50 and 50 gives 2000.
  w -= a->first + b->first;
  h -= a->second + b->second;
  *width = std::max<int32_t>(std::min<int32_t>(w, fourth->first), third->first);
  *height = std::max<int32_t>(std::min<int32_t>(h, fourth->second), third->second);
  return 1;
}

int UTL_PaperExtents(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, uint16_t value, uint16_t valueType,
                     DDD_MODEL* model, UTL_EXTENT* e1, UTL_EXTENT* e2, UTL_EXTENT* e3, UTL_EXTENT* e4) {
  // Fills the paper size, the printable size and the two margin pairs, in that order. On failure
  // some of them may already be written, so the caller must not use them after a 0.
  if (model == nullptr || e1 == nullptr || e2 == nullptr || e3 == nullptr || e4 == nullptr) return 0;
  bool custom = false;
  // The size in the settings goes first and is marked, so that the size in the custom paper's
  // record does not replace it further down.
  if (value == kCustomPaper) {
    if (!ReadNumber(devmode, settings, kIdCustomWidth, &e1->width) ||
        !ReadNumber(devmode, settings, kIdCustomLength, &e1->height))
      return 0;
    custom = true;
  }
  // The value store has precedence over the paper records, and no record is looked up or released
  // on this path.
  if (model->valueStore != nullptr && value >= kStorePaperBase) {
    SIZEL size{}, printable{}, leftBottom{}, rightTop{};
    if (vst_GetEntryInfo(model, value, &size, &printable, &leftBottom, &rightTop) == 0) return 0;
    if (!custom) *e1 = UTL_EXTENT{size.cx, size.cy};
    *e2 = UTL_EXTENT{printable.cx, printable.cy};
    *e3 = UTL_EXTENT{leftBottom.cx, leftBottom.cy};
    *e4 = UTL_EXTENT{rightTop.cx, rightTop.cy};
    return 1;
  }
  // A user form takes the custom paper's record for its margins.
  DDD_RECORD* paper = PaperRecord(model, dma_IsIndexedID(value) != 0 ? kCustomPaper : value);
  if (paper == nullptr) return 0;
  const DDD_EXTENT* a = nullptr;
  const DDD_EXTENT* b = nullptr;
  int ok = (custom || UTL_PaperSizeOfOption(&e1->width, &e1->height, devmode, settings, paper, value, valueType)) &&
           UTL_PrintableSize(devmode, settings, paper, value, valueType, &e2->width, &e2->height) &&
           ddd_PaperMarginsOf(paper, &a, &b) == DDD_OK;
  // The margins are copied while the record is still held, and the release follows afterwards.
  if (ok) {
    *e3 = Extent(a);
    *e4 = Extent(b);
  }
  ddd_ReleaseRecord(paper);
  return ok;
}

int UTL_PaperSizeOf(DDD_MODEL* model, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, uint16_t value,
                    uint16_t valueType, int physical, int32_t* width, int32_t* height) {
  if (width == nullptr || height == nullptr) return 0;
  UTL_EXTENT e[4] = {};
  if (UTL_PaperExtents(devmode, settings, value, valueType, model, &e[0], &e[1], &e[2], &e[3]) == 0) return 0;
  // The first extent is the whole sheet and the second its printable part.
  const UTL_EXTENT& pick = physical != 0 ? e[0] : e[1];
  *width = pick.width;
  *height = pick.height;
  return 1;
}

int UTL_LayoutArea(DDD_MODEL* model, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, uint16_t value,
                   uint16_t valueType, int physical, int32_t* width, int32_t* height) {
  if (width == nullptr || height == nullptr) return 0;
  UTL_EXTENT paper{}, printable{}, first{}, second{};
  if (UTL_PaperExtents(devmode, settings, value, valueType, model, &paper, &printable, &first, &second) == 0) return 0;
  // For the whole sheet the paper's own margins count as none, so a binding margin above 0 is
  // taken off in full.
  if (physical != 0) first = second = UTL_EXTENT{0, 0};
  // 64 bits, because the multiplication by the grid further down could leave the 32-bit range. The
  // result is tested before it is stored.
  int64_t w = physical != 0 ? paper.width : printable.width;
  int64_t h = physical != 0 ? paper.height : printable.height;
  const int32_t side = NumberOr0(devmode, settings, kIdBindingSide);
  if (NumberOr0(devmode, settings, kIdBinding) != 0 && side >= 1 && side <= 8) {
    const int32_t margin = NumberOr0(devmode, settings, kIdBindingMargin);
    // A binding margin does not add to the paper's own margin on that edge; it replaces it when it
    // is the larger. With a paper width of 2100, margins of 50 on both sides and a binding margin
    // of 100, the width goes from 2000 to 2100 - 50 - 100 = 1950. A binding margin of 50 or less
    // leaves it at 2000.
    switch (side) {
      case 1:
      case 3:
        if (second.width < margin) w = int64_t{paper.width} - first.width - margin;
        break;
      case 2:
      case 7:
        if (first.width < margin) w = int64_t{paper.width} - second.width - margin;
        break;
      case 4:
      case 8:
        if (second.height < margin) h = int64_t{paper.height} - margin - first.height;
        break;
      default:  // 5 and 6
        if (first.height < margin) h = int64_t{paper.height} - margin - second.height;
        break;
    }
  }
  if (static_cast<uint32_t>(NumberOr0(devmode, settings, kIdLayoutKind)) == kLayoutPages) {
    const auto grid = static_cast<uint32_t>(NumberOr0(devmode, settings, kIdPagesPerSheet));
    if (grid == kGridTwoUp) {
      // The pages lie turned on the sheet, so the sides change places: 2000 by 2900 becomes 2900
      // by 4000. The old width is saved because it is overwritten first.
      const int64_t oldWidth = w;
      w = h;
      h = 2 * oldWidth;
    } else {
      // The high byte counts the pages across and the low byte those down: 0x0202 doubles both
      // sides.
      w *= (grid >> 8) & 0xFF;
      h *= grid & 0xFF;
    }
  }
  if (w < INT32_MIN || w > INT32_MAX || h < INT32_MIN || h > INT32_MAX) return 0;
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
  return 1;
}

int UTL_ScalePercent(DDD_MODEL* model, uint16_t value, uint16_t outputValue, uint16_t valueType, int32_t* percent,
                     DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings) {
  if (percent == nullptr) return 0;
  // Both sizes are taken with the same choice, whole sheet or printable part; mixing them would
  // distort the ratio.
  const int physical = NumberOr0(devmode, settings, kIdPhysical) == 1 ? 1 : 0;
  int32_t sizeW = 0, sizeH = 0, areaW = 0, areaH = 0;
  if (UTL_PaperSizeOf(model, devmode, settings, value, valueType, physical, &sizeW, &sizeH) == 0 ||
      UTL_LayoutArea(model, devmode, settings, outputValue, valueType, physical, &areaW, &areaH) == 0)
    return 0;
  // A paper without a size has no scale (it would divide by zero).
  if (sizeW <= 0 || sizeH <= 0) return 0;
  // Works in tenths of a percent and rounds to whole percent: 4200 over 2970 gives 1414, plus 5 is
  // 1419, and the division leaves 141.
  const int64_t x = (int64_t{areaW} * 1000 / sizeW + 5) / 10;
  const int64_t y = (int64_t{areaH} * 1000 / sizeH + 5) / 10;
  // The smaller of the two ratios lets the page fit in both directions.
  const int64_t p = std::min(x, y);
  if (p < INT32_MIN || p > INT32_MAX) return 0;
  *percent = static_cast<int32_t>(p);
  return 1;
}

int UTL_GetScale(const CTLCALLCTX* context, int32_t* scale) {
  DRV_DEVMODE* devmode = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;
  if (scale == nullptr || CTX_GetDevmodes(context, &devmode, &settings) == 0) return 0;
  int32_t set = 0;
  if (!ReadNumber(devmode, settings, kIdScaleSet, &set)) return 0;
  // A scale that was set is returned as stored; the papers are not looked at.
  if (set != 0) return ReadNumber(devmode, settings, kIdScale, scale) ? 1 : 0;
  int32_t paper = 0, output = 0;
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) uint8_t raw[8] = {};
  // The paper is read a second time for its value type, which ReadNumber does not hand back.
  if (!ReadNumber(devmode, settings, kIdPaper, &paper) || !ReadNumber(devmode, settings, kIdOutputPaper, &output) ||
      dma_GetValueEx(kIdPaper, devmode, settings, &type, &size, raw) != DMA_OK)
    return 0;
  if (output == kSamePaper) output = paper;
  return UTL_ScalePercent(CTX_GetModel(context), static_cast<uint16_t>(paper), static_cast<uint16_t>(output), type,
                          scale, devmode, settings);
}

int UTL_SummaryText(const CTLCALLCTX* context, char16_t** text) {
  if (text == nullptr) return 0;
  *text = nullptr;
  DRV_DEVMODE* devmode = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;
  DDD_MODEL* model = CTX_GetModel(context);
  if (model == nullptr || CTX_GetDevmodes(context, &devmode, &settings) == 0) return 0;
  int32_t fit = 0, layout = 0, paper = 0, output = 0;
  if (!ReadNumber(devmode, settings, kIdFitToPaper, &fit) || !ReadNumber(devmode, settings, kIdLayoutKind, &layout) ||
      !ReadNumber(devmode, settings, kIdPaper, &paper) || !ReadNumber(devmode, settings, kIdOutputPaper, &output))
    return 0;
  // Option names are shortened at their brackets only for models without a value store.
  const bool trim = model->valueStore == nullptr;
  // Starts zeroed, because UTL_AppendLimited looks for the end of the present text before it adds
  // anything.
  std::vector<char16_t> buffer(kSummaryChars, 0);
  const auto appendName = [&](DDMID id, int32_t value) {
    char16_t* name = OptionName(model, id, static_cast<uint32_t>(value));
    if (name == nullptr) return false;
    if (trim) UTL_TrimLabel(name, 1);
    UTL_AppendLimited(buffer.data(), name, kSummaryChars);
    GlobalFree(name);
    return true;
  };
  const auto appendString = [&](UINT id) {
    char16_t piece[kSummaryChars] = {};
    if (sys_LoadString(id, piece, kSummaryChars) == 0) return false;
    UTL_AppendLimited(buffer.data(), piece, kSummaryChars);
    return true;
  };
  if (!appendName(kIdPaper, paper)) return 0;
  // The output paper is named just when it differs from the "same paper" value. A part that cannot
  // be loaded ends the whole summary, and the caller's text stays null.
  if (output != kSamePaper && (!appendString(kUtlSummaryJoin) || !appendName(kIdOutputPaper, output))) return 0;
  // A percentage appears only with fit to paper on and a layout other than booklet. The other
  // cases get the fixed text.
  if (fit == 1 && static_cast<uint32_t>(layout) != kLayoutBooklet) {
    int32_t scale = 0;
    char16_t* scaled = nullptr;
    if (UTL_GetScale(context, &scale) == 0 ||
        UTL_FormatResString(nullptr, &scaled, kSummaryChars, kUtlSummaryScale, static_cast<int>(scale)) == 0)
      return 0;
    UTL_AppendLimited(buffer.data(), scaled, kSummaryChars);
    GlobalFree(scaled);
  } else if (!appendString(kUtlSummaryNoScale)) {
    return 0;
  }
  *text = DisplayTextCopy(buffer.data());
  return *text != nullptr ? 1 : 0;
}

// ---- windows and files -----------------------------------------------------

void UTL_MirrorTabs(HWND page) {
  const HWND sheet = page != 0 ? GetParent(page) : 0;
  if (sheet == 0) return;
  // The second style keeps the mirroring from passing on to child windows created later. The tab
  // control therefore has to be marked by itself in the loop below.
  constexpr DWORD kMirrored = WS_EX_LAYOUTRTL | WS_EX_NOINHERITLAYOUT;
  SetWindowLongW(sheet, GWL_EXSTYLE, static_cast<LONG>(static_cast<DWORD>(GetWindowLongW(sheet, GWL_EXSTYLE)) | kMirrored));
  static constexpr char16_t kTabClass[] = u"SysTabControl32";
  for (HWND child = GetWindow(sheet, GW_CHILD); child != 0; child = GetWindow(child, GW_HWNDNEXT)) {
    if (child == page) continue;
    char16_t name[64] = {};
    const int n = GetClassNameW(child, name, 64);
    // The length test keeps the comparison inside the class name, which is compared without regard
    // to case.
    if (n <= 0 || static_cast<size_t>(n) > Length(kTabClass) || !SameTextNoCase(name, kTabClass, static_cast<size_t>(n)))
      continue;
    SetWindowLongW(child, GWL_EXSTYLE,
                   static_cast<LONG>(static_cast<DWORD>(GetWindowLongW(child, GWL_EXSTYLE)) | kMirrored));
  }
}

LRESULT UTL_MarkSheetChanged(HWND window) {
  const HWND sheet = window != 0 ? GetParent(window) : 0;
  if (sheet == 0) return 0;
  const HWND apply = GetDlgItem(sheet, kUtlApplyButton);
  // While the sheet hides Apply there is nothing to enable.
  if (apply == 0 || IsWindowVisible(apply) == 0) return 0;
  // The message goes to the sheet and names the page window, so the sheet knows which page has
  // changed.
  return SendMessageW(sheet, PSM_CHANGED, static_cast<WPARAM>(window), 0);
}

int UTL_CreateStatic(HWND dialog, int controlId, int placeholderId, POINT position, SIZE size, DWORD exStyle) {
  if (dialog == 0) return 0;
  RECT place{position.x, position.y, position.x + size.cx, position.y + size.cy};
  // With a placeholder the new control takes its place and size, and the given position and size
  // are ignored. A placeholder that cannot be found is a failure; the given position is not used
  // instead.
  if (placeholderId != 0) {
    const HWND holder = GetDlgItem(dialog, placeholderId);
    WINDOWPLACEMENT wp{};
    // The call requires the structure's length to be set beforehand.
    wp.length = sizeof wp;
    if (holder == 0 || GetWindowPlacement(holder, &wp) == 0) return 0;
    // For a child window this rectangle is relative to the parent's client area, which is what
    // creating the control needs. No conversion follows.
    place = wp.rcNormalPosition;
  }
  // The dialog came from the resource module, so its instance is that
  // module's.
  const auto instance = static_cast<HINSTANCE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE));
  const HWND control =
      CreateWindowExW(exStyle, u"STATIC", nullptr, kUtlStaticStyle, place.left, place.top, place.right - place.left,
                      place.bottom - place.top, dialog, static_cast<uintptr_t>(controlId), instance, nullptr);
  if (control == 0) return 0;
  ShowWindow(control, SW_SHOW);
  // Puts the new control above its siblings, the placeholder among them, without moving or
  // resizing it.
  SetWindowPos(control, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  UpdateWindow(control);
  return 1;
}

int UTL_OnActivateValue(const CTLCALLCTX* context, UINT event, UINT notification, const CTLENTRY* entry,
                        UTL_ICONQUERY query) {
  // The result is 0 on each way out, so it does not tell whether an icon was set.
  if (context == nullptr || entry == nullptr || query == nullptr || !IsActivation(event, notification)) return 0;
  UTL_SetStaticIcon(context, query(context, entry), entry->controlId);
  return 0;
}

int UTL_CreateDirPath(const char16_t* path) {
  if (path == nullptr || path[0] == 0) return 0;
  const std::u16string whole = path;
  // Each folder above the last, from the second separator on: the part
  // before the first is the drive (or, for a rooted path, nothing).
  int separators = 0;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (whole[i] != u'\\' && whole[i] != u'/') continue;
    // "C:\a\b\c" creates "C:\a" and "C:\a\b" here and the last folder below. A separator right
    // after another one would name the same folder again and is skipped. Failures are ignored, as
    // a folder above usually exists already; the last call decides.
    if (++separators >= 2 && i > 0 && whole[i - 1] != u'\\' && whole[i - 1] != u'/')
      CreateDirectoryW(whole.substr(0, i).c_str(), nullptr);
  }
  if (CreateDirectoryW(path, nullptr) != 0) return 1;
  // A folder that is already there counts as success, a file of the same name does not.
  return GetLastError() == ERROR_ALREADY_EXISTS && UTL_IsFolder(path) != 0 ? 1 : 0;
}

int UTL_PublishDsCapabilities(HANDLE printer, DRV_PRINTER_SETTINGS* settings) {
  if (printer == 0 || settings == nullptr) return 0;
  static constexpr char16_t kKey[] = u"DsDriver";
  const uint8_t* b = settings->bytes;
  // Puts the four bytes together with the lowest first, independent of the alignment and byte
  // order of the machine. The tests below read single bits of this word.
  const uint32_t word = b[8] | (b[9] << 8) | (b[10] << 16) | (uint32_t{b[11]} << 24);
  const uint8_t duplex = (word >> 6) & 1;
  if (SetPrinterDataExW(printer, kKey, u"printDuplexSupported", REG_BINARY, &duplex, 1) != ERROR_SUCCESS) return 0;
  int32_t stapleUnit = 0;
  // Read from the printer settings alone, without a devmode. The duplex value is already written
  // by now and stays when this step fails.
  if (!ReadNumber(nullptr, settings, kIdStapleUnit, &stapleUnit)) return 0;
  const uint16_t stapleMode = static_cast<uint16_t>(b[1120] | (b[1121] << 8));
  // Any one of three signs is enough for the ability: bit 4, bit 19 or a staple unit other than 0.
  // It is published as supported only when the mode word in bytes 1120 and 1121 is also 1.
  const bool capable = (word & (1u << 4)) != 0 || (word & (1u << 19)) != 0 || stapleUnit != 0;
  const uint8_t staple = capable && stapleMode == 1 ? 1 : 0;
  return SetPrinterDataExW(printer, kKey, u"printStaplingSupported", REG_BINARY, &staple, 1) == ERROR_SUCCESS ? 1 : 0;
}

int UTL_CanWriteHklm() {
  static constexpr char16_t kName[] = u"WriteCheck";
  HKEY key = 0;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return 0;
  const DWORD one = 1;
  // Opening the key is not taken as proof; a value is really written, and that result is the
  // answer.
  const bool wrote =
      RegSetValueExW(key, kName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one) == ERROR_SUCCESS;
  // The probe leaves nothing behind.
  if (wrote) RegDeleteValueW(key, kName);
  RegCloseKey(key);
  return wrote ? 1 : 0;
}

int UTL_G10Label3838(CTLCALLCTX* context, UINT message, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr) return 0;
  const CTLPROC handler = CTX_GetCtlHandler(context);
  // The page's own handler runs first, and its result is returned on the ways out below. The
  // comparison with this routine prevents endless recursion when it is itself the registered
  // handler.
  const int result = handler != nullptr && handler != UTL_G10Label3838 ? handler(context, message, wParam, lParam) : 0;
  const HWND dialog = CTX_GetDlg(context);
  const HWND label = dialog != 0 ? GetDlgItem(dialog, kUtlSummaryLabel) : 0;
  if (label == 0) return result;
  DDD_MODEL* model = CTX_GetModel(context);
  UISESSION* session = CTX_SessionFromDlg(dialog);
  const HWND tooltip =
      session != nullptr ? session->tipWindows[CTX_GetDlgKind(context) == kUiDlgPage ? 0 : 1] : HWND{0};
  const auto tool = static_cast<uintptr_t>(label);
  // At the start the tool is registered with an empty text; the summary and the rectangle follow
  // at each activation. Device classes 3 and 4 have the label hidden and no tool.
  if (message == WM_INITDIALOG) {
    if (model != nullptr && ddd_IsDeviceClass3or4(model) != 0) {
      ShowWindow(label, SW_HIDE);
    } else {
      if (session != nullptr) session->shortText[0] = 0;
      TIP_AddTool(dialog, tooltip, tool, kTipControlTool, u"");
    }
    return result;
  }
  // The last parameter points to a notification header for WM_NOTIFY only; for other messages it
  // must not be read as one.
  const UINT code = message == WM_NOTIFY && lParam != 0 ? reinterpret_cast<const NMHDR*>(lParam)->code : 0;
  if (!IsActivation(message, code) || (model != nullptr && ddd_IsDeviceClass3or4(model) != 0)) return result;
  char16_t* summary = nullptr;
  if (UTL_SummaryText(context, &summary) == 0) return result;
  SetWindowTextW(label, summary);
  // The label keeps a short summary for the page's own use, when its
  // narrow form fits.
  if (session != nullptr) {
    const uint16_t bytes = UTL_ByteLength(summary);
    // 0 means that the summary cannot be held in the code page. In that case, and for one of 128
    // bytes or more, the previous short text stays.
    if (bytes != 0 && bytes < 128) {
      const size_t n = std::min<size_t>(Length(summary), 127);
      std::memcpy(session->shortText, summary, n * sizeof(char16_t));
      session->shortText[n] = 0;
    }
  }
  // The label's place is read again each time. It arrives in screen coordinates and is converted
  // to the dialog's, and passing both corners in one call keeps left and right in order in a
  // mirrored dialog.
  RECT r{};
  GetWindowRect(label, &r);
  MapWindowPoints(0, dialog, reinterpret_cast<POINT*>(&r), 2);
  TIP_SetToolRect(dialog, tooltip, tool, kTipControlTool, r.left, r.top, r.right, r.bottom);
  TIP_SetText(dialog, tooltip, tool, kTipControlTool, summary);
  GlobalFree(summary);
  return result;
}
