// Code-page conversions through iconv, and the ANSI code page setting.
#include "platform/codepage/CodePage.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <vector>

#include "platform/lasterror/LastError.h"

namespace {

// Zero means that no page is forced and GetACP falls back to the environment. The setting is
// shared by the whole process, and being atomic it can be changed while other threads convert.
std::atomic<UINT> g_forcedAcp{0};

// The iconv name of a page, or NULL when this platform has no converter.
const char* IconvName(UINT cp) {
  switch (cp) {
    case 437: return "CP437";
    case 850: return "CP850";
    case 874: return "CP874";
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 1252: return "CP1252";
    case 1253: return "CP1253";
    case 1254: return "CP1254";
    case 1255: return "CP1255";
    case 1256: return "CP1256";
    case 1257: return "CP1257";
    case 1258: return "CP1258";
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    case 28593: return "ISO-8859-3";
    case 28594: return "ISO-8859-4";
    case 28595: return "ISO-8859-5";
    case 28596: return "ISO-8859-6";
    case 28597: return "ISO-8859-7";
    case 28598: return "ISO-8859-8";
    case 28599: return "ISO-8859-9";
    case 28603: return "ISO-8859-13";
    case 28605: return "ISO-8859-15";
    case CP_UTF8: return "UTF-8";
    default: return nullptr;
  }
}

// Reads the environment once, on first use, and keeps the answer; a later change to the variable
// has no effect. Anything other than a plain decimal number of a page in IconvName gives 1252, so
// "1251" is taken but "1251x" isn't.
UINT EnvAcp() {
  static const UINT page = [] {
    const char* s = std::getenv("VOR_ANSI_CODEPAGE");
    if (s == nullptr || *s == '\0') return UINT{1252};
    char* end = nullptr;
    unsigned long v = std::strtoul(s, &end, 10);
    // The range test has to come before the cast: where unsigned long has 64 bits, 4294968548
    // would shrink to 1252 in a 32-bit UINT and pass as a real page.
    if (*end != '\0' || v == 0 || v > 65535 || IconvName(static_cast<UINT>(v)) == nullptr)
      return UINT{1252};
    return static_cast<UINT>(v);
  }();
  return page;
}

// Turns the two symbolic values into a real page number. IconvName doesn't know them, so the
// conversion calls resolve first.
UINT Resolve(UINT cp) {
  if (cp == CP_ACP) return GetACP();
  if (cp == CP_OEMCP) return GetOEMCP();
  return cp;
}

// Converts the whole input or nothing; false for an unmappable or malformed
// sequence.
bool Convert(const char* to, const char* from, const char* in, size_t inBytes,
             std::vector<char>* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // A first guess at the room: 10 input bytes get 56. The E2BIG branch below covers the cases
  // where this falls short.
  out->assign(inBytes * 4 + 16, '\0');
  char* src = const_cast<char*>(in);
  size_t left = inBytes;
  char* dst = out->data();
  size_t room = out->size();
  bool ok = true;
  while (left > 0) {
    size_t r = iconv(cd, &src, &left, &dst, &room);
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) {
        // iconv has already moved src and left past what it converted, so the loop just goes on.
        // Resizing may move the storage, however, so dst has to be rebuilt from the count of bytes
        // written.
        size_t used = static_cast<size_t>(dst - out->data());
        out->resize(out->size() * 2);
        dst = out->data() + used;
        room = out->size() - used;
        continue;
      }
      ok = false;  // EILSEQ or EINVAL: refused, never replaced
      break;
    }
    // glibc counts irreversible conversions; a page without that exact
    // character would only get there through transliteration, which is off.
    if (r != 0) {
      ok = false;
      break;
    }
  }
  if (ok) {
    // With null input iconv writes out what the converter still holds. For some pages, CP1255 and
    // CP1258 in glibc among them, a letter is held back in case a combining mark follows, and
    // without this call the last character could be lost.
    size_t r = iconv(cd, nullptr, nullptr, &dst, &room);
    ok = r != static_cast<size_t>(-1);
  }
  iconv_close(cd);
  if (!ok) return false;
  // The vector was sized with room to spare; cut it to the bytes written, as callers take its size
  // as the length of the result.
  out->resize(static_cast<size_t>(dst - out->data()));
  return true;
}

}  // namespace

UINT GetACP() {
  UINT forced = g_forcedAcp.load();
  return forced != 0 ? forced : EnvAcp();
}

// The four East Asian double-byte pages serve as both ANSI and OEM page. With any other ANSI page,
// 1251 for example, the answer is 437.
UINT GetOEMCP() {
  UINT acp = GetACP();
  if (acp == 932 || acp == 936 || acp == 949 || acp == 950) return acp;
  return 437;
}

// Forces the ANSI page for the process, or with 0 goes back to the environment's choice. UTF-8 and
// pages without a converter are refused, and the earlier setting then stays.
bool CP_SetAnsiCodePage(UINT codePage) {
  if (codePage != 0 && (IconvName(codePage) == nullptr || codePage == CP_UTF8)) return false;
  g_forcedAcp.store(codePage);
  return true;
}

// Tests the number as given, without Resolve, so CP_ACP and CP_OEMCP count as not valid here
// although the conversions accept them.
BOOL IsValidCodePage(UINT codePage) { return IconvName(codePage) != nullptr ? 1 : 0; }

// Tells whether a byte opens a two-byte character. Page 932 has two ranges because 0xA0 to 0xDF
// between them is left to single bytes, the half-width katakana. UTF-8 gives 0 like the
// single-byte pages, so this can't be used to step through it.
BOOL IsDBCSLeadByteEx(UINT codePage, BYTE b) {
  switch (Resolve(codePage)) {
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950: return b >= 0x81 && b <= 0xFE;
    default: return 0;
  }
}

BOOL IsDBCSLeadByte(BYTE b) { return IsDBCSLeadByteEx(CP_ACP, b); }

// Counts 16-bit units, not characters, so a surrogate pair counts as two. The text must not be
// null and must end in a zero unit.
size_t CP_WideLength(const char16_t* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Strict conversion: an unpaired surrogate fails the call, and out then holds just the part before
// it. Zero units are converted like others, since the length comes from the view.
bool CP_Utf16ToUtf8(std::u16string_view text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      // Joins the two halves, 10 bits each. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600, which the last branch below writes as F0 9F 98 80.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    if (c < 0x80) {
      out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (c >> 6)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (c >> 12)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (c >> 18)));
      out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return true;
}

// The strict counterpart of CP_Utf16ToUtf8. The first byte gives the sequence length and the top
// bits, and each following byte adds six more: E2 82 AC goes 0x2, 0x82, 0x20AC. On false, out may
// hold a converted beginning and should be ignored.
bool CP_Utf8ToUtf16(std::string_view text, std::u16string* out) {
  out->clear();
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<uint8_t>(text[i]);
    uint32_t c;
    size_t n;
    if (b < 0x80) {
      c = b;
      n = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      c = b & 0x1F;
      n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      c = b & 0x0F;
      n = 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      c = b & 0x07;
      n = 4;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused here, before the loop would read past
    // it.
    if (i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      const auto t = static_cast<uint8_t>(text[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      c = (c << 6) | (t & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF))
      return false;
    if (c >= 0x10000) {
      // The reverse of the joining above: 0x1F600 leaves 0xF600, whose upper ten bits 0x3D give
      // D83D and lower ten 0x200 give DE00.
      c -= 0x10000;
      out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(c));
    }
    i += n;
  }
  return true;
}

// Converts text from a page to UTF-16, whole or not at all. UTF-8 has its own decoder and the
// other pages go through iconv; if those fail, out keeps its old content.
bool CP_ToWide(UINT codePage, std::string_view text, std::u16string* out) {
  const UINT cp = Resolve(codePage);
  if (cp == CP_UTF8) return CP_Utf8ToUtf16(text, out);
  const char* name = IconvName(cp);
  if (name == nullptr) return false;
  std::vector<char> bytes;
  // Naming the byte order keeps iconv from putting a byte order mark in front, which would
  // otherwise show up as an extra character.
  if (!Convert("UTF-16LE", name, text.data(), text.size(), &bytes)) return false;
  out->resize(bytes.size() / 2);
  // Units are put together low byte first, so the result doesn't depend on the byte order of the
  // machine. The casts to uint8_t stop bytes from 0x80 up from being sign-extended into the other
  // half.
  for (size_t i = 0; i < out->size(); ++i)
    (*out)[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                      (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  return true;
}

// Converts UTF-16 to a page, failing if a character has no place in it: U+20AC becomes the single
// byte 0x80 in 1252 but is refused for 28591.
bool CP_FromWide(UINT codePage, std::u16string_view text, std::string* out) {
  const UINT cp = Resolve(codePage);
  if (cp == CP_UTF8) return CP_Utf16ToUtf8(text, out);
  const char* name = IconvName(cp);
  if (name == nullptr) return false;
  // iconv would pass an unpaired surrogate through some pages; refuse it first.
  std::string check;
  if (!CP_Utf16ToUtf8(text, &check)) return false;
  std::vector<char> le(text.size() * 2);
  for (size_t i = 0; i < text.size(); ++i) {
    le[2 * i] = static_cast<char>(text[i] & 0xFF);
    le[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  std::vector<char> bytes;
  if (!Convert(name, "UTF-16LE", le.data(), le.size(), &bytes)) return false;
  out->assign(bytes.begin(), bytes.end());
  return true;
}

// The flags are ignored. A length of -1 means zero-terminated text, and the zero is converted and
// counted: "abc" returns 4. With an explicit length no terminator is added. The whole text is
// converted before dstChars is looked at, so a size query with dstChars 0 reports the same errors
// as the real call.
int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR src, int srcBytes, LPWSTR dst,
                        int dstChars) {
  if (src == nullptr || srcBytes == 0 || srcBytes < -1 || dstChars < 0 ||
      (dstChars > 0 && dst == nullptr) || IconvName(Resolve(codePage)) == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const size_t n = srcBytes == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcBytes);
  std::u16string wide;
  if (!CP_ToWide(codePage, std::string_view(src, n), &wide)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (dstChars == 0) return static_cast<int>(wide.size());
  // Nothing is written when the result doesn't fit, so a caller never gets a truncated string.
  if (wide.size() > static_cast<size_t>(dstChars)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, wide.data(), wide.size() * sizeof(char16_t));
  return static_cast<int>(wide.size());
}

// Mirrors MultiByteToWideChar, with the same rules for -1, for a size query and for a short
// buffer. A character the page lacks fails the call with ERROR_NO_UNICODE_TRANSLATION. As nothing
// is ever replaced, a default character is refused and usedDefault, when given, is set to 0.
int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR src, int srcChars, LPSTR dst,
                        int dstBytes, LPCSTR defaultChar, BOOL* usedDefault) {
  if (usedDefault != nullptr) *usedDefault = 0;
  if (src == nullptr || srcChars == 0 || srcChars < -1 || dstBytes < 0 ||
      (dstBytes > 0 && dst == nullptr) || defaultChar != nullptr ||
      IconvName(Resolve(codePage)) == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const size_t n = srcChars == -1 ? CP_WideLength(src) + 1 : static_cast<size_t>(srcChars);
  std::string bytes;
  if (!CP_FromWide(codePage, std::u16string_view(src, n), &bytes)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (dstBytes == 0) return static_cast<int>(bytes.size());
  if (bytes.size() > static_cast<size_t>(dstBytes)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, bytes.data(), bytes.size());
  return static_cast<int>(bytes.size());
}
