/*
 * Supports the dialogs with text, number, setting, font and icon helpers that keep no state
 * between calls. Text makers build a string first and hand out a zero-ended global block, or null
 * when they fail. Display scaling reads a setting into 64 bits, converts it, and writes it back at
 * the setting's own width. Character tables are parsed once from resource strings into bytes that
 * the two lookup functions walk until a zero lead byte. The font callback appends to a linked list
 * that one call later releases whole.
 */
#include "ui/UTL_Text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/resmod/ResModule.h"
#include "platform/window/Controls.h"
#include "platform/window/Dialog.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/model/DMD_ItemDefs.h"
#include "settings/sys/SYS_Misc.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/CTX_Sheet.h"

namespace {

constexpr int kCaptionChars = 128;
constexpr int kMessageChars = 256;
// Bounds both a single loaded piece and the whole joined text of a character table.
constexpr int kCharTableChars = 256;
// Face name room of a LOGFONTW. A name may fill it without a terminator, so lengths are taken with
// this bound.
constexpr size_t kFaceChars = 32;
constexpr uint32_t kCapInches = kDddCapabilityBit + 34;
constexpr uint32_t kCapTenths = kDddCapabilityBit + 35;
constexpr uint32_t kCapDeviceOptions = kDddCapabilityBit + 47;
constexpr DDMID kPreviewSetting = 270;
constexpr DDMID kDeviceOptionSetting = 4359;

// GPTR zero-fills the block, so the extra character is already the terminator and only the text
// itself is copied.
char16_t* NewText(const std::u16string& text) {
  auto* out = static_cast<char16_t*>(GlobalAlloc(GPTR, (text.size() + 1) * sizeof(char16_t)));
  if (out != nullptr) std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
  return out;
}

std::u16string Decimal(uint32_t v) {
  std::u16string s;
  // The test comes after the first digit, so 0 gives "0" and not an empty text.
  do {
    s.insert(s.begin(), static_cast<char16_t>(u'0' + v % 10));
    v /= 10;
  } while (v != 0);
  return s;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Power-of-two steps of settings 392-403: their base by setting.
uint64_t StepBase(DDMID id) {
  // The bases repeat every three settings: 392 has 1, 393 has 256, 394 has 65536, and 395 starts
  // again at 1.
  switch ((id - 392) % 3) {
    case 0: return 1;
    case 1: return 256;
    default: return 65536;
  }
}

bool IsStepSetting(DDMID id) { return id >= 392 && id <= 403; }
bool IsTenfoldSetting(DDMID id) { return id == 268 || id == 269 || id == 311 || id == 324 || id == 1856; }
bool IsSignedType(uint16_t type) {
  return type == DMA_TYPE_FLAG || type == DMA_TYPE_SHORT || type == DMA_TYPE_LONG || type == DMA_TYPE_FONTLONG;
}

// The two widths choose signedness differently. A 32-bit value is signed only for the types
// IsSignedType lists, while a 16-bit value is signed for every type but DMA_TYPE_USHORT. The bytes
// FFFF thus read as 65535 for that type and as -1 for the others.
int64_t ReadWidth(const void* in, bool wide, uint16_t type) {
  if (wide) {
    uint32_t v = 0;
    std::memcpy(&v, in, 4);
    return IsSignedType(type) ? static_cast<int64_t>(static_cast<int32_t>(v)) : static_cast<int64_t>(v);
  }
  uint16_t v = 0;
  std::memcpy(&v, in, 2);
  return type == DMA_TYPE_USHORT ? static_cast<int64_t>(v) : static_cast<int64_t>(static_cast<int16_t>(v));
}

// Writes exactly 4 or 2 bytes and keeps only the low bits, so any limit must be applied before the
// call.
void WriteWidth(void* out, bool wide, int64_t v) {
  if (wide) {
    const auto w = static_cast<uint32_t>(v);
    std::memcpy(out, &w, 4);
  } else {
    const auto w = static_cast<uint16_t>(v);
    std::memcpy(out, &w, 2);
  }
}

int64_t Clamp(int64_t v, int64_t low, int64_t high) { return v < low ? low : (v > high ? high : v); }

// base x 2^(s+3) kept within the stored width.
int64_t StepValue(uint64_t base, int64_t s, int64_t widthMax) {
  // Every step below -3 means one value, half the base: 128 for base 256, and 0 for base 1 because
  // the division is whole.
  if (s < -3) return static_cast<int64_t>(base / 2);
  const int64_t shift = s + 3;
  if (shift >= 62 || (base << shift) > static_cast<uint64_t>(widthMax)) return widthMax;
  return static_cast<int64_t>(base << shift);
}

}  // namespace

int UTL_HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

int UTL_FormatResString(void*, char16_t** text, int chars, UINT id, ...) {
  if (text == nullptr) return 0;
  *text = nullptr;
  if (chars <= 0) chars = kUtlDefaultTextChars;
  std::vector<char16_t> format(static_cast<size_t>(chars), 0);
  if (sys_LoadString(id, format.data(), chars) == 0) return 0;
  auto* out = static_cast<char16_t*>(GlobalAlloc(GPTR, static_cast<size_t>(chars) * sizeof(char16_t)));
  if (out == nullptr) return 0;
  va_list args, measure;
  va_start(args, id);
  // The arguments are walked twice, once to measure and once to write, and a va_list can be walked
  // only once.
  va_copy(measure, args);
  // Measured unbounded first: a text that would not fit is refused, not cut.
  const int needed = sys_FormatText(nullptr, 0, format.data(), measure);
  va_end(measure);
  int ok = 0;
  // With room for 256 the longest accepted result is 254 characters. The second pass must also
  // report the measured length, or the text is dropped.
  if (needed < chars - 1) ok = sys_FormatText(out, chars, format.data(), args) == needed;
  va_end(args);
  if (!ok) {
    GlobalFree(out);
    return 0;
  }
  *text = out;
  return 1;
}

int UTL_ResMessageBox(HWND owner, int32_t captionId, const char16_t* captionText, UINT style, int32_t messageId,
                      const char16_t* messageText) {
  char16_t caption[kCaptionChars] = {};
  const char16_t* shownCaption = captionText;
  if (captionId != kUiNone) {
    // A caption that cannot be loaded ends the call before a box appears. A captionText of null is
    // passed on as it is.
    if (sys_LoadString(static_cast<UINT>(captionId), caption, kCaptionChars) == 0) return -1;
    shownCaption = caption;
  }
  char16_t message[kMessageChars] = {};
  const char16_t* shownMessage = messageText;
  if (messageId != kUiNone) {
    // A failed load becomes null, so the one test below refuses it together with a null
    // messageText.
    shownMessage = sys_LoadString(static_cast<UINT>(messageId), message, kMessageChars) != 0 ? message : nullptr;
  }
  if (shownMessage == nullptr) return -1;
  return sys_MessageBox(owner, shownMessage, shownCaption, style);
}

int UTL_ParseLong(const char* text, int32_t* value) {
  if (text == nullptr || value == nullptr) return 0;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  *value = 0;
  uint64_t v = 0;
  int digits = 0;
  for (; *text >= '0' && *text <= '9'; ++text, ++digits) {
    // Leading zeros count towards the ten digits, so an eleven-digit "00000000001" is refused. The
    // limit also keeps the sum far inside 64 bits.
    if (digits == 10) return 0;
    v = v * 10 + static_cast<uint64_t>(*text - '0');
  }
  if (*text != 0 || digits == 0) return 0;
  // Without a minus the whole unsigned 32-bit range is accepted and its bits are kept:
  // "4294967295" yields -1. With a minus the limit is 2147483648, the magnitude of the lowest
  // 32-bit integer.
  if (v > (negative ? 2147483648ull : 4294967295ull)) return 0;
  const auto bits = static_cast<uint32_t>(v);
  *value = static_cast<int32_t>(negative ? 0u - bits : bits);
  return 1;
}

int UTL_FixedPointText(char16_t** text, uint32_t decimals, int signedValue, uint32_t flags, int32_t value) {
  // Nine decimals is the most for which the scale, 1000000000, still fits 32 bits.
  if (text == nullptr || (flags & kUtlFixedText) == 0 || decimals > 9) return 0;
  *text = nullptr;
  const bool negative = signedValue != 0 && value < 0;
  // Negating in unsigned arithmetic keeps the lowest integer defined. With signedValue 0 the same
  // bits are read as an unsigned number.
  const uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  uint32_t scale = 1;
  for (uint32_t i = 0; i < decimals; ++i) scale *= 10;
  const uint32_t whole = magnitude / scale, fraction = magnitude % scale;
  std::u16string s = negative ? u"-" : u"";
  s += Decimal(whole);
  // kUtlFixedWholeOnly drops the separator and zeros only when the fraction is zero: at 2
  // decimals, 1200 becomes "12" but 1250 keeps both of its decimals.
  if (decimals > 0 && !((flags & kUtlFixedWholeOnly) != 0 && fraction == 0)) {
    char16_t separator[2] = {};
    if (sys_LoadString(kUtlDecimalSeparator, separator, 2) == 0) return 0;
    std::u16string digits = Decimal(fraction);
    s += separator;
    // Restores the zeros lost in the division: 1005 at 2 decimals splits into 10 and 5, and the 5
    // needs one zero in front. The fraction is below the scale, so its digits never outnumber the
    // decimals and the subtraction cannot wrap.
    s += std::u16string(decimals - digits.size(), u'0');
    s += digits;
  }
  *text = NewText(s);
  return *text != nullptr ? 1 : 0;
}

int UTL_ScaleForDisplay(int direction, DDMID id, uint16_t valueType, const void* in, void* out) {
  if (in == nullptr || out == nullptr) return 0;
  const bool wide = IsStepSetting(id) || id == 1856;
  const int64_t v = ReadWidth(in, wide, valueType);
  if (IsTenfoldSetting(id)) {
    // Going back to display units, the division truncates toward zero, so both 15 and 19 show as 1
    // and -15 shows as -1.
    int64_t r = direction == 1 ? v * 10 : v / 10;
    // Setting 1856 travels in 32 bits although its type may be a 16-bit one, so the product is
    // held to that type's range: 7000 as DMA_TYPE_USHORT gives 65535, not 70000.
    if (id == 1856 && direction == 1) {
      if (valueType == DMA_TYPE_USHORT) r = Clamp(r, 0, 65535);
      else if (valueType == DMA_TYPE_SHORT) r = Clamp(r, -32768, 32767);
    }
    WriteWidth(out, wide, r);
    return 1;
  }
  if (IsStepSetting(id)) {
    const uint64_t base = StepBase(id);
    const int64_t widthMax = IsSignedType(valueType) ? INT32_MAX : UINT32_MAX;
    if (direction == 1) {
      // Step numbers are signed whatever the stored type.
      WriteWidth(out, true, StepValue(base, static_cast<int32_t>(static_cast<uint32_t>(v)), widthMax));
      return 1;
    }
    // Step -4 stands for everything below the base, including negative values.
    int64_t step = -4;
    if (v >= static_cast<int64_t>(base)) {
      // The steps end where they leave the stored width.
      for (step = -3; StepValue(base, step, widthMax) < v && StepValue(base, step, widthMax) < widthMax; ++step) {
      }
    }
    WriteWidth(out, true, step);
    return 1;
  }
  WriteWidth(out, wide, v);
  return 0;
}

int32_t UTL_ClampAdjust(int32_t value, DDMID id) {
  int32_t v = sys_MmToInchValue(value, nullptr);
  // The limit applies to the value sys_MmToInchValue returned, not to the one passed in.
  if (id == 268 || id == 269 || id == 324) v = v < -19 ? -19 : (v > 19 ? 19 : v);
  return v;
}

int UTL_ScaleToDpi(HDC dc, int length, int axis) {
  // Lengths are given for 96 dots per inch, and MulDiv rounds to the nearest: 10 becomes 15 at 144
  // dpi.
  return MulDiv(length, GetDeviceCaps(dc, axis == LOGPIXELSX ? LOGPIXELSX : LOGPIXELSY), 96);
}

int UTL_ToNarrowAcp(const char16_t* text, char** out, DWORD* length) {
  if (out == nullptr || length == nullptr) return 0;
  *out = nullptr;
  // On failure *out is put back to null whatever the conversion left there, while *length is not
  // reset.
  if (!sys_ToAnsiAlloc(text, out, length, CP_ACP)) {
    *out = nullptr;
    return 0;
  }
  return 1;
}

int UTL_ToWideAcp(const char* text, char16_t** out, DWORD* length) {
  if (out == nullptr || length == nullptr) return 0;
  *out = nullptr;
  if (!sys_ToWideAlloc(text, out, length, CP_ACP)) {
    *out = nullptr;
    return 0;
  }
  return 1;
}

int UTL_HasCap(const UISESSION* session, uint32_t capability) {
  // Without a session every capability counts as absent.
  return session != nullptr ? ddd_TestCapabilityBit(session->capabilities, capability) : 0;
}

int UTL_ModelClass(DDD_MODEL* model) {
  const int kind = ddd_GetModelKind(model);
  if (kind < 0) return -1;
  return kind == 1 ? 2 : 1;
}

int UTL_PreviewClass(DRV_DEVMODE* devmode, DDD_MODEL* model) {
  const int modelClass = UTL_ModelClass(model);
  if (modelClass < 0) return -1;
  alignas(8) uint8_t raw[8] = {};
  uint16_t type = 0;
  uint32_t size = 0;
  if (dma_GetValueEx(kPreviewSetting, devmode, nullptr, &type, &size, raw) != DMA_OK) return -1;
  uint32_t v = 0;
  // Copies no more than the size reported. A shorter value leaves the upper bytes of v zero.
  std::memcpy(&v, raw, size < 4 ? size : 4);
  // The whole "or" is the condition: class 1 for model class 2 or a setting of 1, otherwise 2. The
  // setting is read first in either case, so a failed read gives -1 even for model class 2.
  return modelClass == 2 || v == 1 ? 1 : 2;
}

int UTL_DeviceOptionClass(const UISESSION* session, int class3or4, DRV_DEVMODE* devmode,
                          DRV_PRINTER_SETTINGS* settings) {
  if (class3or4 == 0 || devmode == nullptr || settings == nullptr) return 0;
  // The capability decides before the setting is read, so 3 wins over whatever 4359 holds.
  if (UTL_HasCap(session, kCapDeviceOptions)) return 3;
  alignas(8) uint8_t raw[8] = {};
  uint16_t type = 0;
  uint32_t size = 0;
  if (dma_GetValueEx(kDeviceOptionSetting, devmode, settings, &type, &size, raw) != DMA_OK) return 1;
  const int32_t v = ddd_VariantToInt(type, raw);
  return v == 3 || v == 4 ? 2 : 1;
}

// Nothing bounds the writes to out, so a caller first passes null to get the count and then
// provides that many bytes.
int UTL_ParseHexBytes(const char16_t* text, uint8_t* out) {
  if (text == nullptr) return 0;
  int count = 0;
  while (*text != 0 && *text != u',') {
    if (IsBlank(*text)) {
      ++text;
      continue;
    }
    uint32_t v = 0;
    bool any = false;
    for (int d; (d = UTL_HexDigit(*text)) >= 0; ++text) {
      // Sixteen bits are kept while reading but only the low byte is stored: "1A2" gives A2.
      v = (v << 4 | static_cast<uint32_t>(d)) & 0xFFFF;
      any = true;
    }
    // A prefix is not understood as one: "0x41" counts as two numbers, 0 and 41, with the x
    // skipped between them.
    if (!any) {
      // Not a number: skip the character so the walk ends.
      ++text;
      continue;
    }
    if (out != nullptr) out[count] = static_cast<uint8_t>(v);
    ++count;
  }
  return count;
}

uint8_t* UTL_LoadCharTable(const UINT* ids) {
  if (ids == nullptr) return nullptr;
  std::u16string joined;
  for (; *ids != 0; ++ids) {
    char16_t piece[kCharTableChars] = {};
    sys_LoadString(*ids, piece, kCharTableChars);
    joined += piece;
    joined += u',';
  }
  // The four zero bytes end the table for both readers, whether they step by 4 or by 2, since each
  // stops at a zero lead byte.
  joined += u"0,0,0,0";
  // The limit covers all strings, their commas and this ending together. A longer text gives no
  // table at all.
  if (joined.size() > static_cast<size_t>(kCharTableChars)) return nullptr;
  // Each piece up to its ',' is read on its own.
  std::vector<uint8_t> bytes;
  for (size_t at = 0; at <= joined.size();) {
    size_t end = joined.find(u',', at);
    if (end == std::u16string::npos) end = joined.size();
    const std::u16string piece = joined.substr(at, end - at);
    // The first pass only counts, so the vector can grow by exactly the bytes the second pass
    // writes.
    const int n = UTL_ParseHexBytes(piece.c_str(), nullptr);
    const size_t old = bytes.size();
    bytes.resize(old + static_cast<size_t>(n));
    UTL_ParseHexBytes(piece.c_str(), bytes.data() + old);
    at = end + 1;
  }
  auto* table = static_cast<uint8_t*>(GlobalAlloc(GPTR, bytes.size() + 1));
  if (table != nullptr && !bytes.empty()) std::memcpy(table, bytes.data(), bytes.size());
  return table;
}

// Each record is four bytes, the first and last character with the high byte leading: 30 40 30 9F
// covers 3040 to 309F, both ends included. A zero lead byte ends the walk, so a range must start
// at 0100 or above to be seen.
int UTL_InCharRanges(uint16_t character, const uint8_t* ranges) {
  if (ranges == nullptr) return 0;
  for (const uint8_t* r = ranges; r[0] != 0; r += 4) {
    const uint16_t first = static_cast<uint16_t>(r[0] << 8 | r[1]);
    const uint16_t last = static_cast<uint16_t>(r[2] << 8 | r[3]);
    if (character >= first && character <= last) return 1;
  }
  return 0;
}

// A null table answers 0, just as a listed character does, whereas an empty table answers 1.
int UTL_NotInCharPairs(const uint8_t* pairs, uint16_t character) {
  if (pairs == nullptr) return 0;
  for (const uint8_t* p = pairs; p[0] != 0; p += 2)
    if (static_cast<uint16_t>(p[0] << 8 | p[1]) == character) return 0;
  return 1;
}

int UTL_GetUnitsMode(const UISESSION* session, UNITSMODE* units) {
  if (session == nullptr || units == nullptr) return 0;
  units->inches = UTL_HasCap(session, kCapInches) && session->shownMeasure != 0 ? 1 : 0;
  units->tenths = UTL_HasCap(session, kCapTenths) ? 1 : 0;
  return 1;
}

DMD_MEASURE_UNITS UTL_MeasureUnits(const UNITSMODE& units) {
  // The second value is turned round: it is 0 when tenths are on and 1 when they are off.
  return DMD_MEASURE_UNITS{units.inches != 0 ? 1 : 0, units.tenths != 0 ? 0 : 1};
}

// The result points into the session's own font array, so it must not be freed and lasts only as
// long as that array. Names must match exactly, including case.
const LOGFONTW* UTL_FindFontRecord(const UISESSION* session, const char16_t* faceName, int* status) {
  if (status == nullptr) return nullptr;
  if (session == nullptr || faceName == nullptr) {
    *status = 2;
    return nullptr;
  }
  if (session->displayFonts == nullptr) {
    *status = 10;
    return nullptr;
  }
  const std::u16string_view name(faceName);
  for (uint32_t i = 0; i < session->displayFontCount; ++i) {
    const LOGFONTW& f = session->displayFonts[i];
    if (std::u16string_view(f.lfFaceName, sys_WcsLenMax(f.lfFaceName, kFaceChars)) == name) {
      *status = 0;
      return &f;
    }
  }
  *status = 11;
  return nullptr;
}

int UTL_IsFolder(const char16_t* path) {
  std::string file;
  if (path == nullptr || !CP_Utf16ToUtf8(path, &file) || file.empty()) return 0;
  struct stat st {};
  // For a folder the execute permission means the right to search it. stat follows links, so a
  // link to a folder counts as one.
  return stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(file.c_str(), X_OK) == 0 ? 1 : 0;
}

// The result points into path itself. A path that ends in a separator gives an empty text, not the
// last folder's name.
const char16_t* UTL_FileNamePart(const char16_t* path) {
  if (path == nullptr) return nullptr;
  const char16_t* part = path;
  for (const char16_t* p = path; *p != 0; ++p)
    if (*p == u'/' || *p == u'\\') part = p + 1;
  return part;
}

HICON UTL_LoadIcon(UINT iconId) {
  const RSM_Module* module = sys_GetResourceModule();
  RSM_Icon icon;
  if (module == nullptr || !RSM_GetIcon(module, iconId, &icon) || icon.colour.dib == nullptr ||
      icon.colour.height == 0)
    return 0;
  // The icon as a packed image the icon maker reads: its header with the
  // height of picture and mask, the colours and picture, then the mask,
  // both bottom-up.
  const RSM_Bitmap& c = icon.colour;
  const int32_t rows = c.height < 0 ? -c.height : c.height;
  // Both blocks must hold all their rows before any is copied, because appendRows reads by stride
  // without further checks.
  if (c.bitsSize < static_cast<size_t>(c.stride) * static_cast<size_t>(rows) ||
      icon.maskSize < static_cast<size_t>(icon.maskStride) * static_cast<size_t>(rows))
    return 0;
  // Header and colour table are taken as everything between the start of the DIB and its pixels.
  const size_t headerAndColours = static_cast<size_t>(c.bits - c.dib);
  std::vector<uint8_t> packed(c.dib, c.dib + headerAndColours);
  BITMAPINFOHEADER header{};
  std::memcpy(&header, packed.data(), sizeof header);
  // An icon image states the height of picture and mask together: 32 rows are recorded as 64.
  header.biHeight = rows * 2;
  std::memcpy(packed.data(), &header, sizeof header);
  auto appendRows = [&](const uint8_t* data, uint32_t stride) {
    for (int32_t r = 0; r < rows; ++r) {
      // A negative height marks rows stored top-down, so they are taken from the last to the
      // first. The mask follows the picture's order.
      const int32_t from = c.height < 0 ? rows - 1 - r : r;
      packed.insert(packed.end(), data + static_cast<size_t>(from) * stride,
                    data + static_cast<size_t>(from + 1) * stride);
    }
  };
  appendRows(c.bits, c.stride);
  appendRows(icon.mask, icon.maskStride);
  HICON handle = 0;
  if (!dmd_CreateIconFromBytes(packed.data(), packed.size(), &handle, nullptr)) return 0;
  return handle;
}

int UTL_SetStaticIcon(const CTLCALLCTX* context, UINT iconId, int controlId) {
  constexpr int kMissing = 0xffff;
  if (context == nullptr || context->dialog == 0) return kMissing;
  // The module's shared icon: one made here and destroyed after the
  // message would leave the static a dead handle to draw.
  const HICON handle = LoadIconW(sys_GetResourceInstance(), RSM_IntResource(iconId));
  if (handle == 0) return kMissing;
  // The control uses the handle after this call returns, and a shared icon is not to be destroyed
  // by its user.
  SendDlgItemMessageW(context->dialog, controlId, STM_SETICON, handle, 0);
  return 0;
}

int UTL_FontEnumProc(const LOGFONTW* font, const void*, DWORD fontType, intptr_t data) {
  auto* list = reinterpret_cast<FONTLIST*>(data);
  if (font == nullptr || list == nullptr) return 0;
  // Returning 1 skips this font and goes on, whereas 0 ends the enumeration.
  if ((fontType & TRUETYPE_FONTTYPE) == 0) return 1;
  auto* node = static_cast<FONTNODE*>(GlobalAlloc(GPTR, sizeof(FONTNODE)));
  if (node == nullptr) return 0;
  const size_t nameChars = sys_WcsLenMax(font->lfFaceName, kFaceChars);
  node->faceName = static_cast<char16_t*>(GlobalAlloc(GPTR, (nameChars + 1) * sizeof(char16_t)));
  node->font = static_cast<LOGFONTW*>(GlobalAlloc(GPTR, sizeof(LOGFONTW)));
  // The node is linked in only once all three blocks exist, so the list never holds a half-built
  // entry.
  if (node->faceName == nullptr || node->font == nullptr) {
    GlobalFree(node->faceName);
    GlobalFree(node->font);
    GlobalFree(node);
    return 0;
  }
  std::memcpy(node->faceName, font->lfFaceName, nameChars * sizeof(char16_t));
  *node->font = *font;
  // A width of 0 lets the font mapper choose the width that suits the height when a font is made
  // from this record.
  node->font->lfWidth = 0;
  // Walking the links themselves makes an empty list no special case, and appending at the end
  // keeps the order of enumeration.
  FONTNODE** tail = &list->first;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = node;
  ++list->count;
  return 1;
}

void UTL_FontListFree(FONTLIST* list) {
  if (list == nullptr) return;
  for (FONTNODE* node = list->first; node != nullptr;) {
    // The link is read before its node is freed.
    FONTNODE* next = node->next;
    GlobalFree(node->faceName);
    GlobalFree(node->font);
    GlobalFree(node);
    node = next;
  }
  // The list owns modelFonts and is itself freed here, so it must be a global block and the
  // caller's pointer is dead afterwards.
  GlobalFree(list->modelFonts);
  GlobalFree(list);
}
