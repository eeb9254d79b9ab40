// The values of the job-control commands: settings with their own
// formatting (papers, feed, page lists, start time, user and document
// names), the rest by value type; the booklet field the rendering driver
// fills in later; and the lines of the engine maker's string library,
// loaded by the name the driver data file gives and bound by name.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/store/Printers.h"
#include "settings/ddd/DDD_Record.h"
#include "settings/jcl/JCL_Clock.h"
#include "settings/jcl/JCL_Job.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/model/DMD_ItemDefs.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"

namespace {

// Composes job-control text for one JCL_JOB and appends it to the job's output. jcl_ComposeSetting
// picks a formatter by setting id; ids without their own go through CmpGeneric to CmpFormatValue,
// which checks type, size and the model's range before printing. jcl_PutBookletTrayLine and
// jcl_PutHelperLines write lines outside that choice, the latter with text from a library that is
// loaded on first use and held in job->helper until jcl_ReleaseHelperLibrary. The writing
// functions return the amount written, 0 when a line is left out, or a negative code.
constexpr uint32_t kCmpBit42 = kDddCapabilityBit + 42;
constexpr char16_t kCmpUnknownUserName[] = u"UnknownUser";
constexpr size_t kCmpUserNameLimit = 255;
constexpr size_t kCmpKeywordLimit = 289;
constexpr size_t kCmpText329Limit = 48;

// A code without a row has no printable name, and CmpPaperNameValue then fails with
// JCL_ERR_NO_VALUE.
struct CmpPaperName {
  uint16_t code;
  const char* name;
};
constexpr CmpPaperName kCmpPaperNames[] = {
    {8, "A3"},          {9, "A4"},         {11, "A5"},        {70, "A6"},         {12, "B4"},
    {13, "B5"},         {1, "INCH85_11"},  {14, "INCH85_13"}, {5, "INCH85_14"},   {3, "INCH11_17"},
    {6, "INCH55_85"},   {259, "INCH8_10"}, {260, "INCH12_18"}, {261, "SRA3"},     {257, "8KAI"},
    {258, "16KAI"},     {43, "HAGAKI"}};
constexpr uint16_t kCmpCustomPaperRow = 262;

// Meant for ASCII: each byte becomes the character of the same number, with no code page involved.
// The cast through unsigned char keeps high bytes from turning negative.
std::u16string CmpWiden(const char* ascii) {
  std::u16string s;
  for (const char* p = ascii; *p != 0; ++p) s.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
  return s;
}

// Writes keyword and value; the bytes, or a negative code.
int32_t CmpPair(JCL_JOB* job, const std::u16string& keyword, const std::u16string& value) {
  // If the value fails after this, the keyword has already been appended and nothing here takes it
  // back.
  const int32_t a = jcl_AppendText(job, keyword);
  if (a < 0) return a;
  const int32_t b = jcl_AppendText(job, value);
  return b < 0 ? b : a + b;
}

// CmpPair for a value that is already in ANSI bytes, such as a filtered name; the keyword still
// goes through the wide path.
int32_t CmpPairAnsi(JCL_JOB* job, const std::u16string& keyword, const std::string& value) {
  const int32_t a = jcl_AppendText(job, keyword);
  if (a < 0) return a;
  const int32_t b = jcl_AppendAnsi(job, value.c_str());
  return b < 0 ? b : a + b;
}

// ---- generic values --------------------------------------------------------------

// A stored option value as a number of its own type.
bool CmpOptionNumber(const DDD_VALUE& v, int64_t* n) {
  uint32_t need = 0;
  switch (v.type) {
    case DMA_TYPE_BYTE: need = 1; break;
    case DMA_TYPE_SHORT: case DMA_TYPE_USHORT: need = 2; break;
    case DMA_TYPE_LONG: case DMA_TYPE_FLAG: case DMA_TYPE_ULONG: need = 4; break;
    default: return false;
  }
  // A record shorter than its type needs is turned down instead of being read past its end, for
  // example a LONG with length 2.
  if (v.data == nullptr || v.length < need) return false;
  *n = v.type == DMA_TYPE_ULONG ? int64_t{ddd_VariantToUInt(v.type, v.data)} : ddd_VariantToInt(v.type, v.data);
  return true;
}

// The values the model's feature of a setting spans: from its smallest to
// its largest option, with 0 among them (the driver writes 0 for a setting
// it leaves unused) unless the feature is a range of long numbers (two
// options, the lowest and the highest).  False when the model has no
// feature of numbers for the setting: nothing bounds it then.
bool CmpModelSpan(JCL_JOB* job, DDMID id, int64_t* low, int64_t* high) {
  void* record = nullptr;
  uint16_t kind = 0;
  if (ddd_GetRecordByID(0, job->mainFile, job->linked, id, nullptr, &kind, &record) != DDD_OK || record == nullptr)
    return false;
  // Kind 1 is released as a plain global block; it must not reach the cast to DDD_RECORD below.
  if (kind == 1) {
    GlobalFree(record);
    return false;
  }
  auto* feature = static_cast<DDD_RECORD*>(record);
  bool found = false, longs = true;
  uint32_t count = 0;
  if (kind == 3 || kind == 4) {
    // A feature of kind 3 keeps its options as records of kind 13, one of kind 4 as kind 14. Other
    // kinds leave found false, so the setting is not bounded.
    const uint16_t optionKind = kind == 3 ? 13 : 14;
    for (uint16_t i = 0; i < feature->optionKeys.count; ++i) {
      DDD_RECORD* option = nullptr;
      if (ddd_LoadRecord(0, job->mainFile, job->linked, optionKind, feature->optionKeys.items[i].value, 0, &option) !=
          DDD_OK)
        continue;
      int64_t n = 0;
      // Options without a number are skipped and do not count towards the two that mark a range of
      // longs.
      if (CmpOptionNumber(option->optionValue, &n)) {
        *low = found ? std::min(*low, n) : n;
        *high = found ? std::max(*high, n) : n;
        longs = longs && (option->optionValue.type == DMA_TYPE_LONG || option->optionValue.type == DMA_TYPE_ULONG);
        found = true;
        ++count;
      }
      ddd_FreeRecord(&option, DDD_OWN_KIND);
    }
  }
  ddd_FreeRecord(&feature, DDD_OWN_KIND);
  // USHORT options 1, 2 and 9 span 0 to 9. Two LONG options 10 and 400 stay 10 to 400, so a stored
  // 0 is refused there.
  if (found && !(longs && count == 2)) *low = std::min<int64_t>(*low, 0);
  return found;
}

// Reads the raw value once to learn its type and size, checks it, then prints it in the form its
// type calls for. Nothing is appended before the checks have passed, so a refused value leaves no
// keyword behind.
int32_t CmpFormatValue(JCL_JOB* job, const std::u16string& keyword, DDMID id) {
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) uint8_t v[8] = {};
  const uint16_t r = dma_GetValueEx(id, job->context->devmode, job->context->settings, &type, &size, v);
  if (r == DMA_ERR_RANGE) return JCL_ERR_BAD_ID;
  if (r != DMA_OK) return JCL_ERR_READ;
  if (type == DMA_TYPE_NONE) return JCL_ERR_COMPARE_TYPE;
  // Text is fetched by a second read, since v has room for numbers only, and is cleaned before it
  // joins the line.
  if (type == DMA_TYPE_STRING) {
    std::u16string text;
    const int32_t got = jcl_ReadText(job, id, &text);
    if (got < 0) return got;
    return CmpPair(job, keyword, jcl_CleanText(text.c_str()));
  }
  uint32_t expected = 0;
  switch (type) {
    case DMA_TYPE_FLAG: case DMA_TYPE_LONG: case DMA_TYPE_ULONG: case DMA_TYPE_FONTLONG: expected = 4; break;
    case DMA_TYPE_SHORT: case DMA_TYPE_USHORT: expected = 2; break;
    case DMA_TYPE_BYTE: expected = 1; break;
    default: return JCL_ERR_VALUE_TYPE;
  }
  if (size != expected) return JCL_ERR_VALUE_SIZE;
  uint32_t n = 0;
  // Four bytes are copied whatever the type. v starts zeroed, and the masks below cut smaller
  // types to their width, which relies on the low byte coming first.
  std::memcpy(&n, v, 4);
  // A value outside what the model describes for the setting (one a file
  // or a caller put there) never goes to the printer.
  int64_t low = 0, high = 0;
  // A flag needs no span: it prints as ON for exactly 1 and as OFF for anything else, so its
  // number never reaches the line.
  if (type != DMA_TYPE_FLAG && CmpModelSpan(job, id, &low, &high)) {
    // The sign follows the type: the bits 0xFFFF compare as -1 for SHORT but as 65535 for USHORT.
    const int64_t value = type == DMA_TYPE_SHORT    ? int64_t{static_cast<int16_t>(n & 0xFFFF)}
                          : type == DMA_TYPE_USHORT ? int64_t{n & 0xFFFF}
                          : type == DMA_TYPE_BYTE   ? int64_t{n & 0xFF}
                          : type == DMA_TYPE_ULONG  ? int64_t{n}
                                                    : int64_t{static_cast<int32_t>(n)};
    if (value < low || value > high) return JCL_ERR_RANGE;
  }
  char text[16];
  switch (type) {
    case DMA_TYPE_FLAG: std::snprintf(text, sizeof text, "%s", n == 1 ? "ON" : "OFF"); break;
    case DMA_TYPE_SHORT: std::snprintf(text, sizeof text, "%hd", static_cast<short>(n & 0xFFFF)); break;
    case DMA_TYPE_USHORT: std::snprintf(text, sizeof text, "%hu", static_cast<unsigned short>(n & 0xFFFF)); break;
    // The byte is widened before printing, so 0xC8 comes out as 200 and not as a negative number.
    case DMA_TYPE_BYTE: std::snprintf(text, sizeof text, "%hd", static_cast<short>(n & 0xFF)); break;
    case DMA_TYPE_ULONG: std::snprintf(text, sizeof text, "%u", n); break;
    default: std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(n)); break;
  }
  return CmpPair(job, keyword, CmpWiden(text));
}

int32_t CmpGeneric(JCL_JOB* job, const std::u16string& keyword, DDMID id) {
  // Device class 2 counts by itself; class 4 does so only while setting 334 is 5.
  const bool fax = job->deviceClass == 2 || (job->deviceClass == 4 && jcl_Value(job, 334) == 5);
  if (fax && id == 1800 && jcl_Value(job, 1800) == 1) {
    char text[16];
    // The remainders hold each part to two digits: 9 and 5 print as 09:05.
    std::snprintf(text, sizeof text, "%02u:%02u", jcl_Value(job, 1801) % 100, jcl_Value(job, 1802) % 100);
    return CmpPair(job, keyword, CmpWiden(text));
  }
  if (fax && id == 1865) {
    std::u16string text;
    const int32_t got = jcl_ReadText(job, 1865, &text);
    if (got < 0) return got;
    char16_t* encoded = nullptr;
    if (sys_EncodeText(1, text.c_str(), &encoded) == 0) return JCL_ERR_CONVERT;
    const int32_t n = CmpPair(job, keyword, encoded);
    // The encoded text is a global block owned here. It is released whether or not the append
    // worked, and n carries the outcome.
    GlobalFree(encoded);
    return n;
  }
  return CmpFormatValue(job, keyword, id);
}

// ---- papers and feed ---------------------------------------------------------------

int32_t CmpFeedValue(JCL_JOB* job, uint32_t* feed) {
  // Sources 4 and 264 each point to the setting that holds their feed, 412 or 413. Any other
  // source has no feed, and a custom paper then cannot be written.
  const uint32_t source = jcl_Value(job, 409);
  if (source == 4) return jcl_ReadNumber(job, 412, feed);
  if (source == 264) return jcl_ReadNumber(job, 413, feed);
  return JCL_ERR_NO_VALUE;
}

// The custom paper's form size in whole millimetres.
bool CmpCustomFormSize(JCL_JOB* job, uint16_t code, uint16_t* width, uint16_t* height) {
  char16_t name[64] = {};
  if (sys_MakeCustomName(dma_IndexedIDToIndex(code), name, 64) == 0) return false;
  DWORD needed = 0;
  // The first call passes no buffer and just asks for the size; needed stays 0 when there is no
  // such form to describe.
  GetFormW(job->context->printer, name, 1, nullptr, 0, &needed);
  if (needed == 0) return false;
  std::vector<BYTE> block(needed);
  if (!GetFormW(job->context->printer, name, 1, block.data(), needed, &needed)) return false;
  FORM_INFO_1W form{};
  // Just the two sizes are used from this copy. Its pointers may refer into block, which is gone
  // on return.
  std::memcpy(&form, block.data(), sizeof form);
  // Forms hold thousandths of a millimetre; the value is in tenths, rounded
  // to whole millimetres.
  const auto mm = [](int32_t thousandths) {
    // 215900 becomes 2159 tenths, then (2159 + 5) / 10 = 216 millimetres.
    const int32_t tenths = thousandths / 100;
    return static_cast<uint16_t>((tenths + 5) / 10);
  };
  *width = mm(form.Size.cx);
  *height = mm(form.Size.cy);
  return true;
}

int32_t CmpPaperNameValue(JCL_JOB* job, const std::u16string& keyword, DDMID id) {
  uint32_t v = 0;
  const int32_t got = jcl_ReadNumber(job, id, &v);
  if (got < 0) return got;
  const auto code = static_cast<uint16_t>(v);
  // Indexed codes are custom papers: they have no row in the name table and are written by size,
  // looked up from the printer's forms.
  if (dma_IsIndexedID(code) != 0) {
    uint32_t feed = 0;
    const int32_t f = CmpFeedValue(job, &feed);
    if (f < 0) return f == JCL_ERR_NO_VALUE ? f : JCL_ERR_NO_VALUE;
    uint16_t w = 0, h = 0;
    if (!CmpCustomFormSize(job, code, &w, &h)) return JCL_ERR_NO_VALUE;
    char text[32];
    // Feed 2 puts the width first. A form of 210 by 297 gives UNFIXED:210:297 with feed 2 and
    // UNFIXED:297:210 with any other.
    if (feed == 2)
      std::snprintf(text, sizeof text, "UNFIXED:%hu:%hu", w, h);
    else
      std::snprintf(text, sizeof text, "UNFIXED:%hu:%hu", h, w);
    return CmpPair(job, keyword, CmpWiden(text));
  }
  for (const CmpPaperName& p : kCmpPaperNames)
    if (p.code == code && p.code != kCmpCustomPaperRow) return CmpPair(job, keyword, CmpWiden(p.name));
  return JCL_ERR_NO_VALUE;
}

int32_t CmpFeedDirection(JCL_JOB* job, const std::u16string& keyword, DDMID id) {
  DDMID source = 438;
  // 412 is read for itself only if one of the pairs 404/407, 405/408 or 406/409 holds 1 and 4.
  // Otherwise, and for id 438, setting 438 gives the direction.
  if (id == 412 && ((jcl_Value(job, 404) == 1 && jcl_Value(job, 407) == 4) ||
                    (jcl_Value(job, 405) == 1 && jcl_Value(job, 408) == 4) ||
                    (jcl_Value(job, 406) == 1 && jcl_Value(job, 409) == 4)))
    source = 412;
  uint32_t v = 0;
  const int32_t got = jcl_ReadNumber(job, source, &v);
  if (got < 0) return got;
  // Only 2 means SEF; any other number read, 0 included, is written as LEF.
  return CmpPair(job, keyword, v == 2 ? u"SEF" : u"LEF");
}

// ---- lists, times, names ----------------------------------------------------------

int32_t CmpPageList(JCL_JOB* job, const std::u16string& keyword) {
  std::vector<uint16_t> pages;
  // Twenty settings in a row hold one entry each, in no required order.
  for (DDMID id = 1834; id <= 1853; ++id) {
    const uint32_t v = jcl_Value(job, id);
    // 0 and 1 are left out, as is anything from 9999 up, so 2 to 9998 can be listed.
    if (v >= 2 && v < 9999) pages.push_back(static_cast<uint16_t>(v));
  }
  // With nothing to list the keyword is left out as well.
  if (pages.empty()) return 0;
  std::sort(pages.begin(), pages.end());
  // unique drops neighbouring repeats only, so the sort has to come first: 7, 3, 7 is written as
  // 3:7.
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  std::string text;
  char one[8];
  for (size_t i = 0; i < pages.size(); ++i) {
    std::snprintf(one, sizeof one, i == 0 ? "%hu" : ":%hu", pages[i]);
    text += one;
  }
  return CmpPair(job, keyword, CmpWiden(text.c_str()));
}

int32_t CmpStartTime(JCL_JOB* job, const std::u16string& keyword) {
  const uint32_t h = jcl_Value(job, 451) & 0xFF;
  const uint32_t m = jcl_Value(job, 452) & 0xFF;
  JCL_LOCAL_TIME now{};
  sys_EnterLock(kLockJobStamps);
  jcl_GetLocalTime(&now);
  sys_LeaveLock(kLockJobStamps);
  // Both times are compared as hour * 100 + minute. At 14:30 a start of 9:15 gives 915 < 1430 and
  // moves to tomorrow; a start equal to the current minute stays today.
  if (h * 100 + m < static_cast<uint32_t>(now.hour * 100 + now.minute)) jcl_NextDay(&now);
  char text[40];
  std::snprintf(text, sizeof text, "%04d:%02d:%02d:%02u:%02u", now.year % 10000, now.month, now.day, h % 100,
                m % 100);
  return CmpPair(job, keyword, CmpWiden(text));
}

// Accepts a name when each character lies in the allowed ranges and at least one is not a blank.
// The space and the double-byte pair 0x8140 both count as blanks, so a name made of them, or an
// empty one, is refused.
bool CmpAllowedUserChars(const std::string& a) {
  bool blank = true;
  for (size_t i = 0; i < a.size();) {
    const auto b = static_cast<uint8_t>(a[i]);
    if (IsDBCSLeadByte(b)) {
      // A lead byte at the very end has no partner, and reading on would leave the string.
      if (i + 1 >= a.size()) return false;
      const auto t = static_cast<uint8_t>(a[i + 1]);
      if (b < 0x81 || b > 0xFC || t < 0x40 || t > 0xFC) return false;
      if (!(b == 0x81 && t == 0x40)) blank = false;
      i += 2;
      continue;
    }
    if (!((b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF))) return false;
    if (b != 0x20) blank = false;
    ++i;
  }
  return !blank;
}

// The user's name as the printer may show it, in the ANSI code page.
std::string CmpFilterName(const char16_t* name) {
  std::u16string w;
  // Quotation marks are dropped instead of failing the name. A name of nothing but quotes ends up
  // empty, and the check below replaces it.
  for (const char16_t* p = name; p != nullptr && *p != 0; ++p)
    if (*p != u'"') w.push_back(*p);
  std::string a;
  // A name that cannot be converted or has one disallowed character is replaced as a whole, not
  // repaired.
  if (!CP_FromWide(CP_ACP, w, &a) || !CmpAllowedUserChars(a)) CP_FromWide(CP_ACP, kCmpUnknownUserName, &a);
  jcl_ClipAnsi(&a, kCmpUserNameLimit);
  return a;
}

int32_t CmpUserName(JCL_JOB* job, const std::u16string& keyword) {
  // Checked before anything is appended, so a keyword that is too long leaves the output as it
  // was.
  if (keyword.size() > kCmpKeywordLimit) return JCL_ERR_COPY;
  // The caller's name passes the same filter; it is read only within its field.
  const char16_t* given = job->context->userName;
  if (given[0] != 0) {
    // The field may be filled to its end without a terminator. The bounded count and the copy give
    // CmpFilterName a string that has one.
    size_t n = 0;
    while (n < kJclUserNameChars && given[n] != 0) ++n;
    return CmpPairAnsi(job, keyword, CmpFilterName(std::u16string(given, n).c_str()));
  }
  char16_t name[1024] = {};
  DWORD chars = 1024;
  // The result is not checked: name starts zeroed, so if the lookup leaves it untouched the filter
  // sees an empty name and falls back to UnknownUser.
  sys_GetCurrentUserName(name, &chars);
  return CmpPairAnsi(job, keyword, CmpFilterName(name));
}

int32_t CmpDocumentName(JCL_JOB* job, const std::u16string& keyword) {
  const bool wide = (job->flags & 2) != 0;
  static constexpr JCL_BYTE_RANGE kSingles[] = {{0x20, 0x7E}, {0xA1, 0xDF}, {0, 0}};
  static constexpr JCL_BYTE_RANGE kDoubles[] = {{0x8140, 0xFCFC}, {0, 0}};
  const char16_t* name = job->context->documentName;
  // A missing name or one with characters outside the ranges leaves the line out without an error.
  // Double-byte characters are accepted only when flag 2 is set.
  if (name == nullptr || jcl_IsPrintableText(name, kSingles, wide ? kDoubles : nullptr, nullptr, nullptr, 0) != 1)
    return 0;
  std::string a;
  if (!jcl_ToAnsi(jcl_CleanText(name).c_str(), &a) || a.empty()) return 0;
  const size_t limit = wide ? 24 : 12;
  // The limit counts bytes. With flag 2 a longer name is cut to 24; without it a name of 13 bytes
  // is not written at all.
  if (a.size() > limit) {
    if (!wide) return 0;
    jcl_ClipAnsi(&a, limit);
  }
  return CmpPairAnsi(job, keyword, a);
}

int32_t CmpText329(JCL_JOB* job, const std::u16string& keyword) {
  // Any value but 0 in setting 1321 suppresses this text, which then stays in the device mode.
  if (jcl_Value(job, 1321) != 0) return 0;
  std::u16string text;
  const int32_t got = jcl_ReadText(job, 329, &text);
  if (got < 0) return got;
  std::string a;
  if (!jcl_ToAnsi(jcl_CleanText(text.c_str()).c_str(), &a)) return JCL_ERR_CONVERT;
  jcl_ClipAnsi(&a, kCmpText329Limit);
  if (a.empty()) return 0;
  const int32_t n = CmpPairAnsi(job, keyword, a);
  if (n < 0) return n;
  // The text is sent once: it is cleared in the job's device mode.
  const char16_t* empty = u"";
  // Reached only after the append succeeded, so a failed write keeps the text. The string setter
  // takes the address of the pointer, not the text.
  dma_SetValueEx(329, job->context->devmode, job->context->settings, DMA_TYPE_STRING, 2, &empty);
  return n;
}

int32_t CmpText435(JCL_JOB* job, const std::u16string& keyword) {
  std::u16string text;
  const int32_t got = jcl_ReadText(job, 435, &text);
  if (got < 0) return got;
  text = jcl_CleanText(text.c_str());
  // Leading zeros are dropped: 00120 is written as 120. Text made of zeros alone still writes the
  // keyword, with an empty value.
  const size_t first = text.find_first_not_of(u'0');
  return CmpPair(job, keyword, first == std::u16string::npos ? std::u16string() : text.substr(first));
}

int32_t CmpValue12(JCL_JOB* job, const std::u16string& keyword) {
  // A 1 is forced only when each of these conditions holds; if one fails, the stored value of
  // setting 12 is written the usual way.
  if ((job->flags & 0x10000) != 0 && (job->flags & 0x20000) != 0 && jcl_Value(job, 4099) == 0 &&
      jcl_Value(job, 8211) == 0 && jcl_Value(job, 8205) >= 0x01010903u && jcl_Value(job, 18) == 1)
    return CmpPair(job, keyword, u"1");
  return CmpGeneric(job, keyword, 12);
}

// ---- the string library --------------------------------------------------------------

using CmpNupFn = int (*)(uint16_t, char*, uint32_t*, uint32_t*);
using CmpHostAddressFn = int (*)(char*, uint32_t*, uint32_t*);
using CmpOwnerInputFn = int (*)(uint16_t, const char*, uint16_t, uint16_t, char*, uint32_t*, uint32_t*);
using CmpOwnerUserFn = int (*)(uint16_t, uint16_t, uint16_t, char*, uint32_t*, uint32_t*);
using CmpHostNameFn = int (*)(uint16_t, char*, uint32_t*, uint32_t, uint32_t*);

bool CmpLoadHelperLibrary(JCL_JOB* job) {
  // Each lookup comes through here, but the library is loaded once per job. A failed load leaves
  // the handle null, so the next lookup tries again.
  if (job->helper != nullptr) return true;
  char16_t* name = nullptr;
  if (ddd_GetModelString(job->mainFile, 3, &name) != DDD_OK || name == nullptr) return false;
  // The data file names a file inside the driver's own directory, nothing else.
  const bool plain = ddd_IsPlainFileName(name);
  // Copied before the release: name is a global block owned here, while the joined path is built
  // later.
  std::u16string file = name;
  GlobalFree(name);
  if (!plain) return false;
  char16_t dir[kModuleDirectoryBytes / 2] = {};
  if (sys_GetModuleDirectory(dir, sizeof dir) == 0) return false;
  std::string path;
  // No separator is added between the parts, so the directory has to end in one.
  if (!CP_Utf16ToUtf8(std::u16string(dir) + file, &path)) return false;
  job->helper = LoadLibraryA(path.c_str());
  return job->helper != nullptr;
}

// Null when the library cannot be loaded or has no such name, which callers report as
// JCL_ERR_HELPER. The cast checks nothing: Fn must match the library function's real signature.
template <typename Fn>
Fn CmpHelperProc(JCL_JOB* job, const char* name) {
  if (!CmpLoadHelperLibrary(job)) return nullptr;
  return reinterpret_cast<Fn>(GetProcAddress(job->helper, name));
}

// One library text: the call's result into a buffer of size bytes, kept
// within it and cleaned of what could break the line.
template <typename Call>
int32_t CmpHelperText(uint32_t size, std::string* text, Call call) {
  // One byte more is allocated than the library is told about.
  std::vector<char> buffer(size + 1, 0);
  uint32_t inOut = size;
  if (call(buffer.data(), &inOut) == 0) return JCL_ERR_HELPER;
  // The length handed back in inOut is not used. The terminator forced here bounds the text
  // instead: a size of 47 leaves at most 46 bytes.
  buffer[size - 1] = '\0';
  *text = jcl_CleanAnsi(buffer.data(), size);
  // Means success, not a length; callers look at the sign alone.
  return 1;
}

// Writes the wrapped text: 0 for an empty one.
int32_t CmpHelperLine(JCL_JOB* job, const std::string& text, bool alwaysEnd) {
  int32_t n = 0;
  if (!text.empty()) {
    // When jcl_Q holds, the text is wrapped in a quoted attribute command and the closing quote is
    // added below; otherwise it is sent bare.
    if (jcl_Q(job)) {
      const int32_t a = jcl_AppendAnsi(job, "@PJL SET JOBATTR=\"");
      if (a < 0) return a;
      n += a;
    }
    const int32_t b = jcl_AppendAnsi(job, text.c_str());
    if (b < 0) return b;
    n += b;
    if (jcl_Q(job)) {
      const int32_t c = jcl_AppendAnsi(job, "\"");
      if (c < 0) return c;
      n += c;
    }
  }
  // alwaysEnd gives an empty text its line end too, so the line keeps its place in the output.
  if (!text.empty() || alwaysEnd) {
    const int32_t e = jcl_WriteLineEnd(job);
    if (e < 0) return e;
    n += e;
  }
  return n;
}

// When true, layout 2 loses its special treatment in CmpLayoutCode and CmpOwnerLine, and the
// booklet line is left out.
bool CmpBit42With334(JCL_JOB* job) { return jcl_CapBit(job, kCmpBit42) && jcl_Value(job, 334) == 3; }

int CmpLayoutCode(JCL_JOB* job) {
  const uint32_t layout = jcl_Value(job, 321);
  // Tested first, so layout 2 gives 1 whatever settings 295 and 296 hold.
  if (layout == 2 && !CmpBit42With334(job)) return 1;
  if (layout == 1) {
    switch (jcl_Value(job, 296)) {
      case 258: return 7;
      case 259: return 13;
      case 260: return 8;
      case 514: return 8;
      case 771: return 10;
      case 1028: return 11;
      // An unlisted value of 296 falls through to the pages per sheet: with 295 at 4 the code is
      // then 2.
      default: break;
    }
  }
  switch (jcl_Value(job, 295)) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 4;
    case 16: return 6;
    case 32: return 12;
    // No code for this layout; jcl_PutHelperLines then skips the library call.
    default: return -1;
  }
}

uint16_t CmpTrayCode(JCL_JOB* job) {
  uint32_t s;
  // Flag 0x10 decides which setting is asked first. With it, 13 counts and its value 15 defers to
  // 265; without it, 265 counts and its value 258 defers to 13.
  if ((job->flags & 0x10) != 0) {
    s = jcl_Value(job, 13);
    if (s == 15) s = jcl_Value(job, 265);
  } else {
    s = jcl_Value(job, 265);
    if (s == 258) s = jcl_Value(job, 13);
  }
  // These two sources have no code of their own; setting 388 splits them into 9, 10 or 8.
  if (s == 4 || s == 260) {
    switch (jcl_Value(job, 388)) {
      case 3: return 9;
      case 1: case 2: case 7: case 8: return 10;
      default: return 8;
    }
  }
  switch (s) {
    case 7: return 0;
    case 1: return 1;
    case 3: return 2;
    case 265: return 3;
    case 266: return 4;
    case 267: return 5;
    case 2: return 6;
    case 257: return 7;
    // Sources without a code of their own share 11.
    default: return 11;
  }
}

// Collects owner, mode, pages and tray, then has the library build the text. A return of 0 with
// the text empty means there is no line to write; 1 means the text is filled.
int32_t CmpOwnerLine(JCL_JOB* job, std::string* text) {
  text->clear();
  if (jcl_Value(job, 5203) == 0) return 0;
  // Selects between two parallel sets of settings: 5165 and 5178 when it is set, 5164 and 5127
  // when not.
  const bool c = jcl_Value(job, 5163) != 0;
  std::u16string owner;
  bool haveOwner = false;
  // An owner found here takes precedence over the source that k would choose further down.
  if ((job->flags & 0x2000000) != 0 && jcl_Value(job, c ? 5165 : 5164) == 1) {
    haveOwner = true;
    if (jcl_Value(job, 5183) == 1) {
      owner = kCmpUnknownUserName;
    } else {
      const int32_t got = jcl_ReadText(job, 5174, &owner);
      if (got < 0) return got;
    }
  }
  const uint32_t k = jcl_Value(job, c ? 5178 : 5127);
  uint16_t mode, pages = 0, tray = 0;
  if ((job->flags & 4) != 0 || (job->flags & 8) != 0) {
    // In this branch pages and tray stay 0 and k is not checked, so any value of k goes on.
    mode = (job->flags & 0x200000) != 0 ? 5 : 1;
  } else {
    const uint32_t perSheet = jcl_Value(job, 295);
    pages = static_cast<uint16_t>(perSheet);
    // One page per sheet is replaced by a layout number: 100 for layout 1, and 2 for layout 2
    // unless CmpBit42With334 holds.
    if (perSheet == 1 && jcl_Value(job, 321) == 1) pages = 100;
    if (perSheet == 1 && jcl_Value(job, 321) == 2 && !CmpBit42With334(job)) pages = 2;
    tray = CmpTrayCode(job);
    if (k == 0 || k == 1 || k == 5 || k == 7)
      mode = 3;
    else if (k == 3 || k == 4 || k == 6)
      mode = 4;
    else
      return 0;
  }
  if (!haveOwner) {
    DDMID source = 0;
    if (k == 1 || k == 4) source = 5121;
    if (k == 5 || k == 6) source = 5150;
    if (k == 7) source = c ? 5150 : 5121;
    // These two values name no owner setting. The library call used here takes no owner text, just
    // mode, pages and tray.
    if (k == 0 || k == 3) {
      auto fn = CmpHelperProc<CmpOwnerUserFn>(job, "DHGetQJCLStringOfJobOwnerStringFromUserHostName");
      if (fn == nullptr) return JCL_ERR_HELPER;
      return CmpHelperText(47, text, [&](char* b, uint32_t* n) {
        uint32_t extra = 0;
        return fn(mode, pages, tray, b, n, &extra);
      });
    }
    // Reached when k was not checked above, for example 2 with flag 4 set: no source fits, so the
    // line is left out.
    if (source == 0) return 0;
    const int32_t got = jcl_ReadText(job, source, &owner);
    if (got < 0) return got;
  }
  std::string ansi;
  if (!jcl_ToAnsi(jcl_CleanText(owner.c_str()).c_str(), &ansi)) return JCL_ERR_CONVERT;
  auto fn = CmpHelperProc<CmpOwnerInputFn>(job, "DHGetQJCLStringOfJobOwnerFromInputA");
  if (fn == nullptr) return JCL_ERR_HELPER;
  return CmpHelperText(47, text, [&](char* b, uint32_t* n) {
    uint32_t extra = 0;
    return fn(mode, ansi.c_str(), pages, tray, b, n, &extra);
  });
}

}  // namespace

int32_t jcl_ComposeSetting(JCL_JOB* job, const std::u16string& keyword, DDMID id) {
  switch (id) {
    case 12: return CmpValue12(job, keyword);
    case 329: return CmpText329(job, keyword);
    case 410: case 411: return CmpPaperNameValue(job, keyword, id);
    case 412: case 438: return CmpFeedDirection(job, keyword, id);
    case 435: return CmpText435(job, keyword);
    case 1831: {
      // 335 chooses what 1831 writes: 0 its own stored value, 1 the document name; any other
      // choice is an error.
      const uint32_t source = jcl_Value(job, 335);
      if (source == 0) return CmpGeneric(job, keyword, 1831);
      if (source == 1) return CmpDocumentName(job, keyword);
      return JCL_ERR_NAME_SOURCE;
    }
    // This one id writes the whole list from 1834 to 1853. The ids after it get no such treatment
    // and would be written as single values.
    case 1834: return CmpPageList(job, keyword);
    case 8193: return CmpUserName(job, keyword);
    case 8201: {
      if (job->context->monitorFlag != 1) return 0;
      // The length is passed along because identity is a field of limited size, read no further
      // than its end.
      const std::string identity = jcl_CleanAnsi(job->context->identity, kJclIdentityBytes);
      return CmpPairAnsi(job, keyword, identity);
    }
    case 32784: return CmpStartTime(job, keyword);
    case 36902: return CmpDocumentName(job, keyword);
    default: return CmpGeneric(job, keyword, id);
  }
}

// Gives the caller the place of the booklet text through offset, taken before the append so that
// it marks the first byte. When the line is left out, offset is 0 and so is the result.
int32_t jcl_PutBookletTrayLine(JCL_JOB* job, uint32_t* offset) {
  *offset = 0;
  if (CmpBit42With334(job)) return 0;
  const uint16_t b = job->context->bookletValue;
  const bool q = jcl_Q(job);
  if (b != 0) {
    // The longest text, the quoted form with 65535, has 30 characters and fits with its
    // terminator.
    char text[48];
    std::snprintf(text, sizeof text, q ? "@PJL SET JOBATTR=\"@BKTP=%d\"" : "@BKTP=%d", b);
    *offset = static_cast<uint32_t>(job->length);
    return jcl_AppendAnsi(job, text);
  }
  // A field of spaces that the rendering driver overwrites later.
  *offset = static_cast<uint32_t>(job->length);
  // The reserved width depends on the form, 38 bytes when jcl_Q holds and 20 when not; a zero
  // booklet value is what leads here.
  const std::string spaces(q ? 38 : 20, ' ');
  return jcl_AppendBytes(job, spaces.data(), spaces.size());
}

// Writes up to four lines in a fixed order: layout, host address, owner, host name. The first
// failure ends the work with its code, and lines already appended stay in the output.
int32_t jcl_PutHelperLines(JCL_JOB* job) {
  int32_t total = 0;
  auto add = [&total](int32_t n) {
    if (n < 0) return false;
    total += n;
    return true;
  };
  if ((job->flags & 4) != 0) {
    const int code = CmpLayoutCode(job);
    std::string text;
    // Without a layout code the text stays empty, and the call below still writes a line end.
    if (code >= 0) {
      auto fn = CmpHelperProc<CmpNupFn>(job, "DHGetQJCLStringOfNup");
      if (fn == nullptr) return JCL_ERR_HELPER;
      const int32_t r = CmpHelperText(18, &text, [&](char* b, uint32_t* n) {
        uint32_t extra = 0;
        return fn(static_cast<uint16_t>(code), b, n, &extra);
      });
      if (r < 0) return r;
    }
    const int32_t n = CmpHelperLine(job, text, true);
    if (!add(n)) return n;
  }
  if ((job->flags & 8) != 0) {
    auto fn = CmpHelperProc<CmpHostAddressFn>(job, "DHGetQJCLStringOfHostAddress");
    if (fn == nullptr) return JCL_ERR_HELPER;
    std::string text;
    const int32_t r = CmpHelperText(48, &text, [&](char* b, uint32_t* n) {
      uint32_t extra = 0;
      return fn(b, n, &extra);
    });
    if (r < 0) return r;
    const int32_t n = CmpHelperLine(job, text, false);
    if (!add(n)) return n;
  }
  {
    std::string text;
    // Asked for whatever the flags are; CmpOwnerLine decides by itself, and an empty text writes
    // nothing, not even a line end.
    const int32_t r = CmpOwnerLine(job, &text);
    if (r < 0) return r;
    const int32_t n = CmpHelperLine(job, text, false);
    if (!add(n)) return n;
  }
  if ((job->flags & 0x200000) != 0) {
    auto fn = CmpHelperProc<CmpHostNameFn>(job, "DHGetQJCLStringOfHostNameEx");
    if (fn == nullptr) return JCL_ERR_HELPER;
    std::string text;
    const int32_t r = CmpHelperText(47, &text, [&](char* b, uint32_t* n) {
      uint32_t extra = 0;
      return fn(32, b, n, 0, &extra);
    });
    if (r < 0) return r;
    const int32_t n = CmpHelperLine(job, text, false);
    if (!add(n)) return n;
  }
  return total;
}

void jcl_ReleaseHelperLibrary(JCL_JOB* job) {
  if (job->helper != nullptr) FreeLibrary(job->helper);
  // Cleared so that a second release does nothing and a later lookup loads the library afresh.
  // Function pointers taken from it are dead from here on.
  job->helper = nullptr;
}

uint16_t jcl_GetTrayCode(JCL_JOB* job) { return CmpTrayCode(job); }
