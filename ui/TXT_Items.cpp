// Texts of the conflict messages: values, item lines and the lists of
// settings a rule touches.
#include "ui/TXT_Items.h"

#include "ui/UTL_Text.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/globalmem/GlobalMem.h"
#include "settings/cst/CST_Rules.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/VST_Store.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"

// Turns a setting conflict into the finished message a box shows, working upwards from single
// values. TXT_ValueText finds the words for one name or value, TXT_ItemLine joins the two, and a
// TXTLINES gathers the lines while remembering which settings it has named. The message builders
// first fetch the changed setting's texts through TxtChanged, then walk the state's rules for the
// conditions that hold or the values they set, and last hand the list to TXT_FormatResAlloc. A
// TXTLINES must go through TXT_LinesInit before lines are added. The finished texts are global
// memory that the caller frees.
const DDMID kTxtHiddenRuleValues[6] = {346, 348, 8205, 391, 342, 343};
const DDMID kTxtHiddenChanged[7] = {346, 348, 8205, 443, 342, 343, 270};
const DDMID kTxtHiddenRuleItems[2] = {342, 343};
// The position in the array carries the meaning, so the order must not change: a mask of 0x0005
// has bits 0 and 2 set and lists settings 8 and 13.
const DDMID kTxtGroupItems[12] = {8, 262, 13, 265, 389, 266, 410, 411, 407, 408, 409, 333};

namespace {

// The text of a value the model has no option for.
constexpr UINT kTxtNoOptionValue = 753;

// Takes the array by reference so that its length is deduced; a list can grow without a count to
// keep in step here.
template <size_t N>
bool TxtIn(const DDMID (&ids)[N], DDMID id) {
  for (DDMID d : ids)
    if (d == id) return true;
  return false;
}

// Widens byte by byte, which suits the ASCII digits and signs snprintf produces here. The step
// through unsigned char keeps a byte above 127 from being sign extended into a different
// character.
std::u16string TxtWiden(const char* s) {
  std::u16string out;
  for (; *s != 0; ++s) out += static_cast<char16_t>(static_cast<unsigned char>(*s));
  return out;
}

// Copies text into out when it fits with its terminator.
int TxtPut(const std::u16string& text, char16_t* out, int chars) {
  // The text needs one place more than its length: four characters fit in chars = 5 but not in 4.
  // On refusal out is left untouched. An empty text counts as written.
  if (out == nullptr || chars <= 0 || text.size() >= static_cast<size_t>(chars)) return 0;
  std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  return 1;
}

// A setting's current value: numbers as their bytes, texts by address.
struct TxtValue {
  uint16_t type = 0;
  // Eight aligned bytes, enough for the widest number type handled here and for a text's address.
  alignas(8) uint8_t raw[8] = {};
  // For a text, raw holds a pointer, which is copied out and returned; for a number the result
  // points into this object, so the TxtValue must outlive each use of it.
  const void* at() const {
    if (type == DMA_TYPE_STRING) {
      const char16_t* text = nullptr;
      std::memcpy(&text, raw, sizeof text);
      return text;
    }
    return raw;
  }
};

// A LOGFONT setting counts as unreadable even when the read itself succeeds. The context is
// dereferenced unchecked, so callers test it first.
bool TxtRead(const CNFCONTEXT* c, DDMID id, TxtValue* v) {
  uint32_t size = 0;
  return dma_GetValueEx(id, c->devmode, c->settings, &v->type, &size, v->raw) == DMA_OK && v->type != DMA_TYPE_LOGFONT;
}

char16_t TxtSeparator() {
  char16_t sep[8] = {};
  // A missing or empty string falls back to a full stop, so a number never loses the mark between
  // its whole part and its fraction. Of a longer string the first character alone is used.
  if (sys_LoadString(kUtlDecimalSeparator, sep, 8) <= 0 || sep[0] == 0) return u'.';
  return sep[0];
}

// Zero counts as one digit, which the padding in TXT_NumberText relies on; 100 gives 3.
int TxtDigits(uint32_t v) {
  int n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

// With sought null the record's own name is fetched, otherwise the name of the option that matches
// it. The result goes through ok because an empty string alone could not tell a failure from an
// empty name.
std::u16string TxtName(const CNFCONTEXT* c, DDMID id, const DDD_SOUGHT* sought, bool* ok) {
  char16_t* name = nullptr;
  *ok = ddd_GetRecordNameCopy(c->model->mainDataFile, c->model->linkedDataFile, id, sought, &name) == DDD_OK &&
        name != nullptr;
  std::u16string out = *ok ? std::u16string(name) : std::u16string();
  // The fetched name is released here; out already holds its own copy.
  GlobalFree(name);
  return out;
}

// Like TXT_FormatResAlloc but for short inner texts, returned as a string sized to the result. The
// arguments must be char16_t pointers that stay valid during the call. A missing resource gives an
// empty text.
std::u16string TxtFormat(UINT id, int maxChars, ...) {
  std::u16string format(static_cast<size_t>(maxChars) + 1, u'\0');
  if (sys_LoadString(id, format.data(), maxChars) <= 0) return {};
  // Cuts the buffer at the terminator, since the string was created at full room and filled with
  // zeros.
  format.resize(std::char_traits<char16_t>::length(format.c_str()));
  va_list args, measure;
  va_start(args, maxChars);
  // Measuring uses up an argument list, so it runs on a copy and args stays fresh for the pass
  // that writes.
  va_copy(measure, args);
  const int length = sys_FormatText(nullptr, 0, format.c_str(), measure);
  va_end(measure);
  std::u16string out(static_cast<size_t>(length > 0 ? length : 0) + 1, u'\0');
  sys_FormatText(out.data(), length + 1, format.c_str(), args);
  va_end(args);
  // Drops the place that was added for the formatter's terminator.
  out.resize(static_cast<size_t>(length > 0 ? length : 0));
  return out;
}

// Length in tenths of a millimetre shown in the units: whole millimetres,
// or inches with two decimals (one with tenths).
std::u16string TxtLength(int32_t tenthsMm, const UNITSMODE* units) {
  // Null units mean millimetres. The largest results are far shorter than 32 characters, so the
  // return values of TXT_NumberText are not looked at.
  char16_t buffer[32] = {};
  if (units != nullptr && units->inches != 0) {
    int32_t hundredths = sys_MmToInchValue(tenthsMm, nullptr);
    if (units->tenths != 0) {
      // Rounds hundredths to tenths, halves away from zero: 827 becomes 83 and shows as 8.3 with a
      // full stop as separator, and -825 becomes -83. Working on the absolute value keeps both
      // signs symmetrical.
      const int32_t tenths = (std::abs(hundredths) + 5) / 10 * (hundredths < 0 ? -1 : 1);
      TXT_NumberText(0, buffer, 32, &tenths, DMA_TYPE_LONG, 10);
    } else {
      TXT_NumberText(0, buffer, 32, &hundredths, DMA_TYPE_LONG, 100);
    }
  } else {
    // The whole part is cut, not rounded: 2970 shows as 297, and 2159 as 215.
    TXT_NumberText(1, buffer, 32, &tenthsMm, DMA_TYPE_LONG, 10);
  }
  return buffer;
}

// Must agree with the test in TxtLength, as it picks the message that goes round the numbers
// formatted there.
bool TxtInchUnits(const UNITSMODE* units) { return units != nullptr && units->inches != 0; }

}  // namespace

// The sizes must match the widths TXT_IntegerOf reads. Callers also use the 0 as the sign that a
// type is no number.
uint32_t TXT_TypeSize(uint16_t type) {
  switch (type) {
    case DMA_TYPE_FLAG: case DMA_TYPE_LONG: case DMA_TYPE_ULONG: case DMA_TYPE_FONTLONG: return 4;
    case DMA_TYPE_SHORT: case DMA_TYPE_USHORT: return 2;
    case DMA_TYPE_BYTE: return 1;
    default: return 0;
  }
}

// Copies the bytes out rather than casting the pointer, so value needs no alignment. When the
// result is false, out keeps what it held.
bool TXT_IntegerOf(const void* value, uint16_t type, int64_t* out) {
  if (value == nullptr || out == nullptr) return false;
  switch (type) {
    case DMA_TYPE_SHORT: { int16_t v; std::memcpy(&v, value, 2); *out = v; return true; }
    case DMA_TYPE_USHORT: { uint16_t v; std::memcpy(&v, value, 2); *out = v; return true; }
    case DMA_TYPE_LONG: case DMA_TYPE_FONTLONG: case DMA_TYPE_FLAG: { int32_t v; std::memcpy(&v, value, 4); *out = v; return true; }
    case DMA_TYPE_ULONG: { uint32_t v; std::memcpy(&v, value, 4); *out = v; return true; }
    case DMA_TYPE_BYTE: { uint8_t v; std::memcpy(&v, value, 1); *out = v; return true; }
    default: return false;
  }
}

CST_CHANGE TXT_ChangeOf(const CNFVALUE* v) {
  CST_CHANGE change{};
  if (v == nullptr) return change;
  change.id = v->id;
  change.type = v->type;
  change.has = v->value != nullptr;
  if (!change.has) return change;
  if (v->type == DMA_TYPE_STRING) {
    change.text = static_cast<const char16_t*>(v->value);
  } else if (const uint32_t size = TXT_TypeSize(v->type); size != 0) {
    // The bytes are copied as they stand, without sign extension, unlike TXT_IntegerOf.
    std::memcpy(&change.number, v->value, size);
  } else {
    // A type with no known size is passed on as a change without a value; id and type are still
    // set.
    change.has = false;
  }
  return change;
}

// The caller owns the result and releases it with GlobalFree. The arguments have to match the
// placeholders of the string in number and order, which the compiler cannot check.
char16_t* TXT_FormatResAlloc(UINT id, ...) {
  char16_t format[kTxtTextChars] = {};
  if (sys_LoadString(id, format, kTxtTextChars) <= 0) return nullptr;
  va_list args, measure;
  va_start(args, id);
  va_copy(measure, args);
  const int length = sys_FormatText(nullptr, 0, format, measure);
  va_end(measure);
  char16_t* text = nullptr;
  // Nothing is allocated for a text that cannot be formatted or is too long; the longest accepted
  // result has 1022 characters.
  if (length >= 0 && length < kTxtTextChars - 1)
    text = static_cast<char16_t*>(GlobalAlloc(GPTR, kTxtTextChars * sizeof(char16_t)));
  if (text != nullptr) sys_FormatText(text, kTxtTextChars, format, args);
  va_end(args);
  return text;
}

// Splits the magnitude into quotient and remainder and joins them with the separator: 805 with
// divisor 100 gives 8 and 5, and the 5 is padded to 05. The padding assumes a divisor that is a
// power of ten.
int TXT_NumberText(int whole, char16_t* out, int chars, const void* value, uint16_t type, uint32_t divisor) {
  if (out == nullptr || chars <= 0 || value == nullptr || divisor == 0) return 0;
  if (type == DMA_TYPE_STRING) return TxtPut(static_cast<const char16_t*>(value), out, chars);
  int64_t v = 0;
  // A flag is refused here although TXT_IntegerOf could read it.
  if (type == DMA_TYPE_FLAG || !TXT_IntegerOf(value, type, &v)) return 0;
  char buffer[48] = {};
  if (divisor == 1) {
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(v));
    return TxtPut(TxtWiden(buffer), out, chars);
  }
  const bool negative = v < 0;
  // Negating in 64 bits is what makes the smallest 32-bit number work, as its magnitude does not
  // fit a signed 32-bit type.
  const uint64_t magnitude = static_cast<uint64_t>(negative ? -v : v);
  const uint64_t quotient = magnitude / divisor, remainder = magnitude % divisor;
  if (whole != 0) {
    // The sign goes when nothing is left of the number: -5 with divisor 10 shows 0, not -0, while
    // -25 shows -2.
    std::snprintf(buffer, sizeof buffer, "%s%llu", negative && quotient != 0 ? "-" : "",
                  static_cast<unsigned long long>(quotient));
    return TxtPut(TxtWiden(buffer), out, chars);
  }
  // The fraction is padded to as many digits as the divisor has zeros; a
  // value between -1 and 0 keeps its sign.
  const int width = TxtDigits(divisor) - 1;
  std::snprintf(buffer, sizeof buffer, "%s%llu", negative ? "-" : "", static_cast<unsigned long long>(quotient));
  std::u16string text = TxtWiden(buffer);
  text += TxtSeparator();
  // The remainder is below the 32-bit divisor, so the cast loses nothing. With divisor 100 the
  // width is 2: a remainder of 5 gets one zero, and a remainder of 0 gets one zero before its own
  // digit, giving 00.
  for (int i = TxtDigits(static_cast<uint32_t>(remainder)); i < width; ++i) text += u'0';
  std::snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(remainder));
  text += TxtWiden(buffer);
  return TxtPut(text, out, chars);
}

// Uses a fixed full stop instead of the separator resource. With divisor 10 the remainder is a
// single digit and needs no padding: 105 gives 10.5.
int TXT_FormatScaled(int whole, char16_t* out, int chars, uint32_t divisor, uint16_t type, const void* value) {
  if (out == nullptr || chars <= 0 || value == nullptr || divisor == 0) return 0;
  if (type == DMA_TYPE_STRING) return TxtPut(static_cast<const char16_t*>(value), out, chars);
  int64_t v = 0;
  if (type == DMA_TYPE_FLAG || !TXT_IntegerOf(value, type, &v)) return 0;
  char buffer[48] = {};
  const bool negative = v < 0;
  const uint64_t magnitude = static_cast<uint64_t>(negative ? -v : v);
  // Divisor 1 shares the whole-part path, since there is no remainder to show.
  if (divisor == 1 || whole != 0) {
    std::snprintf(buffer, sizeof buffer, "%s%llu", negative && magnitude / divisor != 0 ? "-" : "",
                  static_cast<unsigned long long>(magnitude / divisor));
  } else {
    std::snprintf(buffer, sizeof buffer, "%s%llu.%llu", negative ? "-" : "",
                  static_cast<unsigned long long>(magnitude / divisor),
                  static_cast<unsigned long long>(magnitude % divisor));
  }
  return TxtPut(TxtWiden(buffer), out, chars);
}

int TXT_UserFormSize(const CNFCONTEXT* c, uint16_t index, const UNITSMODE* units, char16_t* out, int chars) {
  // Twenty widths start at 5889 and twenty heights at 5909, so index 3 reads 5892 and 5912. An
  // index of 20 would already take the first height for a width.
  if (c == nullptr || out == nullptr || index >= 20) return 0;
  TxtValue w, h;
  int64_t width = 0, height = 0;
  if (!TxtRead(c, static_cast<DDMID>(5889 + index), &w) || !TxtRead(c, static_cast<DDMID>(5909 + index), &h) ||
      !TXT_IntegerOf(w.raw, w.type, &width) || !TXT_IntegerOf(h.raw, h.type, &height))
    return 0;
  const std::u16string a = TxtLength(static_cast<int32_t>(width), units);
  const std::u16string b = TxtLength(static_cast<int32_t>(height), units);
  return TxtPut(TxtFormat(TxtInchUnits(units) ? 9247 : 703, kTxtItemLineChars, a.c_str(), b.c_str()), out, chars);
}

int TXT_PaperValues(const CNFCONTEXT* c, uint16_t kind, uint16_t key, const UNITSMODE* units, char16_t* out,
                    int chars) {
  if (c == nullptr || c->model == nullptr || out == nullptr) return 0;
  // Starts at zero so that a value the evaluation leaves alone shows as 0 instead of as stray
  // memory.
  uint16_t v[4] = {};
  const uint16_t rc = cst_EvalPaperCondition(c->model, kind, key, &v[0], &v[1], &v[2], &v[3]);
  // Both 0 and 7 let the four values be shown; other results give no text.
  if (rc != 0 && rc != 7) return 0;
  std::u16string t[4];
  for (int i = 0; i < 4; ++i) t[i] = TxtLength(v[i], units);
  return TxtPut(TxtFormat(704, kTxtItemLineChars, t[0].c_str(), t[1].c_str(), t[2].c_str(), t[3].c_str()), out,
                chars);
}

// The setting is read first because its stored type decides how value is interpreted, so value
// must point to data of that type. Then the id selects the route: a plain number, a text, a user
// paper, the value store or the model's options. Once the arguments are accepted, a failure before
// the final copy leaves out empty.
int TXT_ValueText(int extras, const RSM_Module*, const CNFCONTEXT* c, char16_t* out, int chars, DDMID id,
                  const void* value, const UNITSMODE* units) {
  if (c == nullptr || c->model == nullptr || c->devmode == nullptr || c->settings == nullptr || out == nullptr ||
      chars <= 0)
    return 0;
  out[0] = 0;
  TxtValue current;
  if (!TxtRead(c, id, &current)) return 0;
  const uint16_t type = current.type;
  std::u16string text;
  bool ok = true;
  if (value == nullptr) {
    text = TxtName(c, id, nullptr, &ok);
    if (!ok) return 0;
    if (id == 327 || id == 328) {
      char16_t more[kTxtItemLineChars] = {};
      // The extra text is appended as loaded, with no space added; without it the name stands
      // alone.
      if (sys_LoadString(305, more, kTxtItemLineChars) > 0) text += more;
    }
  } else {
    int64_t number = 0;
    const bool numeric = type != DMA_TYPE_STRING && TXT_IntegerOf(value, type, &number);
    // Keeps the low 32 bits, so a short of -1 is looked up as 0xFFFFFFFF. For a text it stays 0.
    uint32_t wide = static_cast<uint32_t>(number);
    char16_t buffer[kTxtItemLineChars] = {};
    switch (id) {
      case 12: case 263: case 268: case 269: case 323:
      case 274: case 275: case 276: case 277: case 278: case 279: case 280: case 281: case 282: case 283:
      case 284: case 285:
        // These settings show their number instead of an option name. For 268 and 269 a value of
        // 15 shows as 1.5, for the others as 15.
        if (TXT_FormatScaled(0, buffer, kTxtItemLineChars, id == 268 || id == 269 ? 10 : 1, type, value) == 0)
          return 0;
        text = buffer;
        break;
      case 5129: {
        const auto* s = static_cast<const char16_t*>(value);
        if (type != DMA_TYPE_STRING) return 0;
        // An empty text is replaced by string 306, so the line does not end in nothing when that
        // string exists.
        if (s[0] != 0) {
          text = s;
        } else if (sys_LoadString(306, buffer, kTxtItemLineChars) > 0) {
          text = buffer;
        }
        break;
      }
      default: {
        if (!numeric && type != DMA_TYPE_STRING) return 0;
        // An indexed ID leads to a user paper, whose name is itself a setting at 5929 plus the
        // index. The value 267 is held back from this route and goes on to the lookups below.
        if ((id == 8 || id == 262) && numeric && wide != 267 && dma_IsIndexedID(static_cast<uint16_t>(wide)) != 0) {
          const uint16_t index = dma_IndexedIDToIndex(static_cast<uint16_t>(wide));
          const auto* name =
              static_cast<const char16_t*>(dma_GetValuePointer(c->devmode, c->settings, static_cast<DDMID>(5929 + index)));
          if (name == nullptr) return 0;
          text = name;
          // The size is an addition: when it cannot be built, the name is shown alone.
          if (TXT_UserFormSize(c, index, units, buffer, kTxtItemLineChars) == 1) {
            text += u' ';
            text += buffer;
          }
          break;
        }
        // With a value store, setting 8 takes its names from there and a code it lacks ends in
        // failure. Without one the model's options below are tried.
        if (id == 8 && numeric && c->model->valueStore != nullptr) {
          const uint16_t code = static_cast<uint16_t>(wide);
          const char16_t* name = nullptr;
          if (vst_FindEntry(c->model, kVstByCode, &code, kVstWhatName, &name) != 1 || name == nullptr) return 0;
          text = name;
          break;
        }
        const DDD_SOUGHT sought = type == DMA_TYPE_STRING ? ddd_SoughtText(static_cast<const char16_t*>(value))
                                                          : ddd_SoughtNumber(&wide);
        text = TxtName(c, id, &sought, &ok);
        if (!ok) {
          // A value the model has no option for is named as such, its
          // number in words a person can place.
          if (!numeric || TXT_FormatScaled(0, buffer, kTxtItemLineChars, 1, type, value) == 0) return 0;
          char16_t* named = TXT_FormatResAlloc(kTxtNoOptionValue, buffer);
          // If the sentence cannot be made, the bare number is shown. The text is copied before
          // named is released.
          text = named != nullptr ? named : buffer;
          GlobalFree(named);
        }
        int paperKind = 0;
        // The paper kind depends on the setting, and for 13 and 265 one value each has no paper
        // values. A value of 15 in setting 13 therefore shows its option name alone, even with
        // extras.
        if ((id == 13 && wide != 15) || (id == 265 && wide != 258) || id == 389) paperKind = 5;
        if (id == 266) paperKind = 6;
        if (extras != 0 && paperKind != 0 && numeric &&
            TXT_PaperValues(c, static_cast<uint16_t>(paperKind), static_cast<uint16_t>(wide), units, buffer,
                            kTxtItemLineChars) == 1) {
          text += u' ';
          text += buffer;
        }
        break;
      }
    }
  }
  // A list puts each setting on a line of its own, so a break inside a name or value would look
  // like a further entry.
  const size_t cut = text.find_first_of(u"\n\r");
  if (cut != std::u16string::npos) text.resize(cut);
  return TxtPut(text, out, chars);
}

int TXT_ItemLine(const RSM_Module* module, const CNFCONTEXT* c, DDMID id, const void* value, const UNITSMODE* units,
                 char16_t* out, int chars) {
  if (c == nullptr || out == nullptr || chars <= 0) return 0;
  out[0] = 0;
  char16_t name[kTxtNameChars] = {};
  if (TXT_ValueText(0, module, c, name, kTxtNameChars, id, nullptr, units) == 0) return 0;
  // Reports success with out still empty. TXT_LinesAddText skips empty texts, so no blank line
  // appears in a list.
  if (name[0] == u'!') return 1;
  TxtValue current;
  if (value == nullptr) {
    if (!TxtRead(c, id, &current)) return 0;
    // value may now point into current, which is why current is declared outside this block.
    value = current.at();
  }
  char16_t shown[kTxtNameChars] = {};
  if (TXT_ValueText(0, module, c, shown, kTxtNameChars, id, value, units) == 0) return 0;
  char16_t format[kTxtItemLineChars + 1] = {};
  if (sys_LoadString(706, format, kTxtItemLineChars) <= 0) return 0;
  // Measured first: a line that would not fit is left out whole.
  const int length = sys_FormatTextArgs(nullptr, 0, format, name, shown);
  if (length < 0 || length >= chars) return 0;
  sys_FormatTextArgs(out, chars, format, name, shown);
  return 1;
}

// The text buffer stays the caller's and must live as long as the lines are added to. A null
// buffer is allowed; TXT_LinesAddText then adds nothing.
void TXT_LinesInit(TXTLINES* lines, char16_t* text, int chars) {
  *lines = TXTLINES{};
  lines->text = text;
  lines->chars = chars;
  if (text != nullptr && chars > 0) text[0] = 0;
}

int TXT_LinesMayName(const TXTLINES* lines, DDMID id) {
  // Refusing a full list is also what keeps the write to named[count] in TXT_LinesAddItem inside
  // the array.
  if (lines == nullptr || lines->count >= kTxtListMax) return 0;
  for (uint16_t i = 0; i < lines->count; ++i)
    if (lines->named[i] == id) return 0;
  return 1;
}

void TXT_LinesAddText(TXTLINES* lines, const char16_t* text) {
  if (lines == nullptr || lines->text == nullptr || text == nullptr || text[0] == 0) return;
  const int n = static_cast<int>(std::char_traits<char16_t>::length(text));
  const int sep = lines->length > 0 ? 1 : 0;
  // Counts the separator and, through the >=, the terminator. With 10 places and 4 used, a text of
  // 4 ends at 9 and fits, while one of 5 is dropped. A shorter text may still fit afterwards.
  if (lines->length + sep + n >= lines->chars) return;
  if (sep != 0) lines->text[lines->length++] = u'\n';
  // Copies the terminator too but leaves it out of length, so the text is complete after each call
  // and the next separator overwrites it.
  std::memcpy(lines->text + lines->length, text, (n + 1) * sizeof(char16_t));
  lines->length += n;
}

int TXT_LinesAddItem(TXTLINES* lines, const RSM_Module* module, const CNFCONTEXT* c, DDMID id, const void* value,
                     const UNITSMODE* units) {
  // A setting that is already named, or comes when the list is full, is no error: the caller
  // simply goes on with the next.
  if (!TXT_LinesMayName(lines, id)) return 1;
  // A line that cannot be built (a setting the model does not name) is
  // left out; the setting still counts as named.
  char16_t line[kTxtTextChars] = {};
  lines->named[lines->count++] = id;
  if (TXT_ItemLine(module, c, id, value, units, line, kTxtTextChars) == 1) TXT_LinesAddText(lines, line);
  return 1;
}

char16_t* TXT_ListText(const RSM_Module* module, const CNFCONTEXT* c, const uint16_t* list, int32_t message,
                       const UNITSMODE* units) {
  if (c == nullptr || list == nullptr) return nullptr;
  auto* text = static_cast<char16_t*>(GlobalAlloc(GPTR, kTxtListChars * sizeof(char16_t)));
  if (text == nullptr) return nullptr;
  TXTLINES lines;
  TXT_LinesInit(&lines, text, kTxtListChars);
  for (const uint16_t* id = list; *id != 0; ++id) {
    if (TXT_LinesAddItem(&lines, module, c, *id, nullptr, units) == 0) {
      GlobalFree(text);
      return nullptr;
    }
  }
  // A list without lines gives null whatever the message, so no sentence is shown with an empty
  // list in it.
  if (lines.length == 0 || message == kTxtLinesOnly) {
    if (lines.length == 0) {
      GlobalFree(text);
      return nullptr;
    }
    return text;
  }
  // The finished message is held to the smaller room of kTxtTextChars, so a list that fits its own
  // buffer can still be too long here and give null.
  char16_t* formatted = TXT_FormatResAlloc(static_cast<UINT>(message), text);
  GlobalFree(text);
  return formatted;
}

namespace {

// The rule records of the state's list A, one at a time.
template <typename F>
bool TxtEachRule(const CNFCONTEXT* c, const CST_STATE* state, F each) {
  if (state == nullptr) return true;
  for (uint16_t k = 0; k < state->ruleCountA && state->ruleListA != nullptr; ++k) {
    DDD_RECORD* rule = nullptr;
    if (ddd_GetRecord(1, c->model->mainDataFile, c->model->linkedDataFile, 7, state->ruleListA[k], 0, &rule) !=
            DDD_OK ||
        rule == nullptr)
      return false;
    const bool ok = each(rule);
    // Released before the result is tested, so that stopping early does not leak the record.
    ddd_FreeRecord(&rule, DDD_OWN_KIND);
    if (!ok) return false;
  }
  return true;
}

// Owns a copy of the text because the rule record it comes from is gone by the time the value is
// shown. The address from at() is good while this object exists and is unchanged.
struct TxtTarget {
  DDMID id;
  uint16_t type;
  uint32_t number;
  std::u16string text;
  const void* at() const { return type == DMA_TYPE_STRING ? static_cast<const void*>(text.c_str()) : &number; }
};

// The values the state's rules set, each setting once.
bool TxtRuleTargets(const CNFCONTEXT* c, const CST_STATE* state, TxtTarget (&targets)[kTxtListMax], int* count) {
  *count = 0;
  // Goes through the actions of each rule in order and keeps one target per setting. A number that
  // cannot be found or resolved fails the whole list; new settings beyond kTxtListMax are passed
  // over without failing.
  return TxtEachRule(c, state, [&](const DDD_RECORD* rule) {
    const bool replaces = (rule->ruleFlags & 0xFF) == 4;
    for (uint16_t i = 0; i < rule->actions.count; ++i) {
      const DDD_ELEMENT& a = rule->actions.items[i];
      TxtTarget t{a.key, a.operand.type, 0, {}};
      if (t.type == DMA_TYPE_STRING) {
        if (a.operand.data != nullptr) t.text = static_cast<const char16_t*>(a.operand.data);
      } else {
        const uint32_t size = TXT_TypeSize(t.type);
        const void* at = cst_OperandAt(c->model, &a, 0);
        if (size == 0 || at == nullptr) return false;
        // number starts at 0, so a one- or two-byte value leaves the remaining bytes clear.
        std::memcpy(&t.number, at, size);
        // The record carries the address of t.number, which is where the value is read from
        // afterwards. This has to happen before t is stored in targets.
        CNFVALUE record{t.id, t.type, &t.number};
        if (TXT_ResolveMarker(c, &record) != 0) return false;
      }
      int found = -1;
      for (int k = 0; k < *count; ++k)
        if (targets[k].id == t.id) found = k;
      if (found >= 0) {
        // The first value normally stands. If one rule sets a setting to 1 and a later one to 9,
        // it stays 1, unless the later rule is of type 4 and its value has the same type. Then 9
        // takes its place.
        if (replaces && targets[found].type == t.type) targets[found] = t;
      } else if (*count < kTxtListMax) {
        targets[(*count)++] = t;
      }
    }
    return true;
  });
}

}  // namespace

// Walks the conditions of each rule with start marking the first one not yet settled. Conditions
// joined by connector 1 stay pending until the run is completed, and the range is then listed as a
// whole. A rule of type 4 adds no items.
int TXT_ListRuleItems(const CNFCONTEXT* c, const CNFVALUE* changed, const CST_STATE* state, TXTLINES* lines,
                      const UNITSMODE* units) {
  if (c == nullptr || c->model == nullptr || lines == nullptr) return 0;
  const CST_CONTEXT context{c->model, c->devmode, c->settings};
  const CST_CHANGE change = TXT_ChangeOf(changed);
  return TxtEachRule(c, state, [&](DDD_RECORD* rule) {
           if ((rule->ruleFlags & 0xFF) == 4) return true;
           const uint16_t n = rule->conditions.count;
           DDD_ELEMENT* conds = rule->conditions.items;
           auto contribute = [&](uint16_t from, uint16_t to) {
             // Both ends are included. The bound on n protects the array should to lie past the
             // last condition.
             for (uint16_t k = from; k <= to && k < n; ++k) {
               const DDD_ELEMENT& cond = conds[k];
               if (cond.key == change.id || cond.op == 9 || TxtIn(kTxtHiddenRuleItems, cond.key)) continue;
               if (TXT_LinesAddItem(lines, nullptr, c, cond.key, nullptr, units) == 0) return false;
             }
             return true;
           };
           uint16_t start = 0, i = 0;
           while (i < n) {
             // A result of 1 means the condition holds and 2 that it cannot be evaluated, which
             // ends the listing with failure.
             const uint16_t r = cst_EvalFeatureRule(&context, &change, &conds[i], nullptr, nullptr);
             if (r == 2) return false;
             if (r == 1) {
               if (conds[i].connector == 2) {
                 // The alternatives that follow count with the one that holds.
                 uint16_t j = i;
                 while (j + 1 < n && conds[j].connector == 2) ++j;
                 if (!contribute(start, j)) return false;
                 start = i = static_cast<uint16_t>(j + 1);
                 continue;
               }
               // Connector 1 keeps the range open for the next condition; another one closes it.
               // With connectors 1 and 3 and both conditions holding, nothing is listed at index 0
               // and both are at index 1.
               if (conds[i].connector != 1) {
                 if (!contribute(start, i)) return false;
                 start = static_cast<uint16_t>(i + 1);
               }
               ++i;
             } else {
               // A failed condition discards what was pending. With connectors 1 and 3 and the
               // second condition failing, the first is not listed either, and the walk resumes
               // behind the connector 3. If no 3 or 4 follows, the rule is done.
               uint16_t k = i;
               while (k < n && conds[k].connector != 3 && conds[k].connector != 4) ++k;
               start = i = static_cast<uint16_t>(k + 1);
             }
           }
           return true;
         })
             ? 1
             : 0;
}

int TXT_ListRuleValues(const CNFCONTEXT* c, const CST_STATE* state, TXTLINES* lines, const UNITSMODE* units) {
  if (c == nullptr || c->model == nullptr || lines == nullptr) return 0;
  TxtTarget targets[kTxtListMax];
  int count = 0;
  // All targets are collected before a line is written, because a later rule can still replace an
  // earlier value.
  if (!TxtRuleTargets(c, state, targets, &count)) return 0;
  for (int k = 0; k < count; ++k) {
    if (TxtIn(kTxtHiddenRuleValues, targets[k].id)) continue;
    if (TXT_LinesAddItem(lines, nullptr, c, targets[k].id, targets[k].at(), units) == 0) return 0;
  }
  return 1;
}

namespace {

struct TxtChangedTexts {
  char16_t name[kTxtNameChars] = {};
  char16_t value[kTxtNameChars] = {};
  // Selects between the sentences with and without a value; value is meaningful while this is
  // true.
  bool hasValue = false;
};

// The name and value text of the changed setting; false when either
// cannot be built.
bool TxtChanged(const CNFBOXDATA* data, const UNITSMODE* units, bool wantValue, TxtChangedTexts* out) {
  // Callers lean on this check and use data without a test of their own once the call has
  // succeeded.
  if (data == nullptr) return false;
  if (TXT_ValueText(0, nullptr, &data->context, out->name, kTxtNameChars, data->change.id, nullptr, units) == 0)
    return false;
  if (!wantValue) return true;
  TxtValue current;
  const void* value = data->change.value;
  // A change of the setting as a whole is a success with hasValue still false, and the caller
  // decides what to show instead.
  if (value == nullptr) return true;
  if (data->change.type == DMA_TYPE_FLAG || data->change.type != 0) {
    // The value travels in the width the setting holds it.
    if (!TxtRead(&data->context, data->change.id, &current)) return false;
    if (current.type != DMA_TYPE_STRING) {
      const uint32_t from = TXT_TypeSize(data->change.type), to = TXT_TypeSize(current.type);
      std::memset(current.raw, 0, sizeof current.raw);
      // Copies the smaller of the two widths into cleared bytes: a short holding 297 given for a
      // long setting is read as a long of 297, not together with two bytes of the old value.
      std::memcpy(current.raw, value, from < to ? from : to);
      value = current.raw;
    }
  }
  out->hasValue = TXT_ValueText(1, nullptr, &data->context, out->value, kTxtNameChars, data->change.id, value,
                                units) == 1;
  return out->hasValue;
}

void TxtGroupLines(const CNFCONTEXT* c, const CST_STATE* state, TXTLINES* lines, const UNITSMODE* units) {
  // A null state gives an empty mask and so no lines. Bits above the twelfth are masked off as
  // kTxtGroupItems has no entry for them.
  const uint16_t mask = state != nullptr ? static_cast<uint16_t>(state->conflictMask & 0x0FFF) : 0;
  for (int n = 0; n < 12; ++n)
    if ((mask & (1u << n)) != 0) TXT_LinesAddItem(lines, nullptr, c, kTxtGroupItems[n], nullptr, units);
}

}  // namespace

// The first list holds the items of the rules, then extra1, then the group's settings, so the
// earlier ones win when room runs out. For a confirmation a second list holds the values to be
// set. Each message id takes its own number of arguments, so ids and argument lists must be
// changed together.
char16_t* TXT_ConflictText(const CNFBOXDATA* data, const CST_STATE* state, int confirm, const char16_t* extra1,
                           const char16_t* extra2, const UNITSMODE* units) {
  TxtChangedTexts changed;
  if (!TxtChanged(data, units, true, &changed)) return nullptr;
  char16_t list1[kTxtTextChars] = {}, list2[kTxtTextChars] = {};
  TXTLINES lines;
  TXT_LinesInit(&lines, list1, kTxtTextChars);
  // The changed setting itself is never one of its conflicts.
  lines.named[lines.count++] = data->change.id;
  if (TXT_ListRuleItems(&data->context, &data->change, state, &lines, units) == 0) return nullptr;
  TXT_LinesAddText(&lines, extra1);
  TxtGroupLines(&data->context, state, &lines, units);
  if (confirm != 0) {
    // A separate list with its own memory of names, so a setting shown above with its current
    // value can appear here with its new one.
    TXTLINES values;
    TXT_LinesInit(&values, list2, kTxtTextChars);
    if (TXT_ListRuleValues(&data->context, state, &values, units) == 0) return nullptr;
    TXT_LinesAddText(&values, extra2);
    // Without values to change to, the sentence names what changes alone.
    if (values.length == 0)
      return changed.hasValue ? TXT_FormatResAlloc(747, changed.name, changed.value, list1)
                              : TXT_FormatResAlloc(752, changed.name, list1);
    return changed.hasValue ? TXT_FormatResAlloc(705, changed.name, changed.value, list1, list2)
                            : TXT_FormatResAlloc(725, changed.name, list1, list2);
  }
  return changed.hasValue ? TXT_FormatResAlloc(701, changed.name, changed.value, list1)
                          : TXT_FormatResAlloc(724, changed.name, list1);
}

char16_t* TXT_TwoValueText(const CNFBOXDATA* data, uint16_t type, const UNITSMODE* units) {
  if (data == nullptr || type < 10 || type > 13) return nullptr;
  TxtChangedTexts changed;
  if (!TxtChanged(data, units, true, &changed)) return nullptr;
  // Both messages need a value, so a change without one shows what the setting holds now.
  if (!changed.hasValue) {
    TxtValue current;
    if (!TxtRead(&data->context, data->change.id, &current) ||
        TXT_ValueText(0, nullptr, &data->context, changed.value, kTxtNameChars, data->change.id, current.at(),
                      units) == 0)
      return nullptr;
  }
  return TXT_FormatResAlloc(type <= 11 ? 708 : 4733, changed.name, changed.value);
}

char16_t* TXT_OptionConflictText(const CNFBOXDATA* data, const CST_STATE* state, const UNITSMODE* units) {
  if (data == nullptr) return nullptr;
  TxtTarget targets[kTxtListMax];
  int count = 0;
  if (!TxtRuleTargets(&data->context, state, targets, &count)) return nullptr;
  DDMID layout = 0;
  // The first of 267 and 320 in the order of the targets decides; the loop ends as soon as one is
  // found.
  for (int k = 0; k < count && layout == 0; ++k)
    if (targets[k].id == 267 || targets[k].id == 320) layout = targets[k].id;
  // A rule whose other settings name no layout option asks as any other
  // confirmation does, rather than refusing the choice without a word.
  if (layout == 0) return TXT_ConflictText(data, state, 1, nullptr, nullptr, units);
  TxtChangedTexts changed;
  if (!TxtChanged(data, units, true, &changed)) return nullptr;
  TxtValue current;
  char16_t option[kTxtNameChars] = {};
  // Shows what the layout setting holds now; the value a rule would give it appears in the list
  // below.
  if (!TxtRead(&data->context, layout, &current) ||
      TXT_ValueText(0, nullptr, &data->context, option, kTxtNameChars, layout, current.at(), units) == 0)
    return nullptr;
  char16_t list[kTxtTextChars] = {};
  TXTLINES lines;
  TXT_LinesInit(&lines, list, kTxtTextChars);
  if (TXT_ListRuleValues(&data->context, state, &lines, units) == 0) return nullptr;
  return TXT_FormatResAlloc(709, changed.name, changed.value, option, list);
}

char16_t* TXT_RangeConflictText(const CNFBOXDATA* data, const CST_STATE* state, const UNITSMODE* units) {
  TxtChangedTexts changed;
  // The message has no place for the value, so it is not built and cannot make the call fail.
  if (!TxtChanged(data, units, false, &changed)) return nullptr;
  char16_t list[kTxtTextChars] = {};
  TXTLINES lines;
  TXT_LinesInit(&lines, list, kTxtTextChars);
  // Takes a slot without adding a line, which keeps the changed setting out of its own list even
  // if a rule names it.
  lines.named[lines.count++] = data->change.id;
  if (TXT_ListRuleItems(&data->context, &data->change, state, &lines, units) == 0) return nullptr;
  return TXT_FormatResAlloc(710, changed.name, list);
}

char16_t* TXT_ChangedListText(const CNFCONTEXT* c, const uint16_t* list, uint32_t count, const UNITSMODE* units) {
  if (c == nullptr || list == nullptr) return nullptr;
  TxtValue v5202;
  // Compares the low 16 bits with 1. If 5202 cannot be read, 270 is not hidden.
  const bool hide270 = TxtRead(c, 5202, &v5202) && v5202.raw[0] == 1 && v5202.raw[1] == 0;
  char16_t text[kTxtTextChars] = {};
  TXTLINES lines;
  TXT_LinesInit(&lines, text, kTxtTextChars);
  for (uint32_t i = 0; i < count && list[i] != 0; ++i) {
    const DDMID id = list[i];
    if (TxtIn(kTxtHiddenChanged, id) && (id != 270 || hide270)) continue;
    if (TXT_LinesAddItem(&lines, nullptr, c, id, nullptr, units) == 0) return nullptr;
  }
  if (lines.length == 0) return nullptr;
  return TXT_FormatResAlloc(712, text);
}

char16_t* TXT_DependencyText(const CNFBOXDATA* data, const CNFCONTEXT* c, uint32_t flags, const uint16_t* list,
                             const UNITSMODE* units) {
  if (c == nullptr || list == nullptr) return nullptr;
  const uint32_t kind = flags & 3;
  TxtChangedTexts changed;
  // Kinds 2 and 3 skip this step, which is what allows data to be null for them.
  if ((kind & 2) == 0 && !TxtChanged(data, units, true, &changed)) return nullptr;
  if ((kind & 2) == 0 && !changed.hasValue) {
    TxtValue current;
    // The stored value stands in when the change brings none, since messages 715 and 716 both take
    // a value.
    if (!TxtRead(c, data->change.id, &current) ||
        TXT_ValueText(0, nullptr, c, changed.value, kTxtNameChars, data->change.id, current.at(), units) == 0)
      return nullptr;
  }
  char16_t text[kTxtTextChars] = {};
  TXTLINES lines;
  TXT_LinesInit(&lines, text, kTxtTextChars);
  for (const uint16_t* id = list; *id != 0; ++id)
    if (TXT_LinesAddItem(&lines, nullptr, c, *id, nullptr, units) == 0) return nullptr;
  if (lines.length == 0) return nullptr;
  switch (kind) {
    case 0: return TXT_FormatResAlloc(716, changed.name, changed.value, text);
    case 1: return TXT_FormatResAlloc(715, changed.name, changed.value, text);
    case 2: return TXT_FormatResAlloc(714, text);
    default: return TXT_FormatResAlloc(713, text);
  }
}

char16_t* TXT_GroupText(const CNFBOXDATA* data, const CST_STATE* state, const UNITSMODE* units) {
  if (data == nullptr) return nullptr;
  char16_t text[kTxtTextChars] = {};
  TXTLINES lines;
  TXT_LinesInit(&lines, text, kTxtTextChars);
  // A group whose rules leave nothing to show gives no message at all, the same result as a
  // failure.
  if (TXT_ListRuleValues(&data->context, state, &lines, units) == 0 || lines.length == 0) return nullptr;
  return TXT_FormatResAlloc(711, text);
}
