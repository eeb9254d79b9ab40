// Code pages: the ANSI code page setting and the conversions between
// multi-byte text and UTF-16.
//
// The ANSI code page is a setting: VOR_ANSI_CODEPAGE (a number such as 1252,
// 932 or 936), 1252 when it is unset or names a page this platform cannot
// convert; tests change it with CP_SetAnsiCodePage.  Conversions go through
// the C library's iconv.  A character that the target page cannot hold, or
// input that is not valid in its page, is always refused (result 0, last
// error ERROR_NO_UNICODE_TRANSLATION): nothing is ever replaced by a
// default character, whatever the flags say.
#pragma once

#include <string>
#include <string_view>

#include "platform/wintypes/WinTypes.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD MB_PRECOMPOSED = 0x1;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x400;

// The ANSI code page in force.
extern "C" UINT GetACP();
// The OEM page: 437, or the ANSI page when that is double-byte.
extern "C" UINT GetOEMCP();
// Sets the ANSI page for the whole process (0: back to VOR_ANSI_CODEPAGE).
// False for a page that cannot be converted here.
bool CP_SetAnsiCodePage(UINT codePage);
// True for CP_UTF8 and for the pages that have a converter here (1250-1258,
// 874, 932, 936, 949, 950, 437, 850, 20127, 28591-28605).
extern "C" BOOL IsValidCodePage(UINT codePage);

// srcBytes -1: the source ends at (and includes) its zero.  dstChars 0:
// only the number of UTF-16 units needed is answered.  Result: the units
// written (or needed), 0 on failure with the last error
// ERROR_INSUFFICIENT_BUFFER, ERROR_NO_UNICODE_TRANSLATION or
// ERROR_INVALID_PARAMETER.
extern "C" int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcBytes, LPWSTR dst,
                                   int dstChars);
// The same the other way; defaultChar must be NULL and *usedDefault (when
// given) is always set to FALSE, since nothing is replaced.
extern "C" int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcChars, LPSTR dst,
                                   int dstBytes, LPCSTR defaultChar, BOOL* usedDefault);

// Lead-byte tests of the double-byte pages (932: 0x81-0x9F and 0xE0-0xFC;
// 936, 949, 950: 0x81-0xFE); FALSE for every byte of other pages.
extern "C" BOOL IsDBCSLeadByteEx(UINT codePage, BYTE byte);
extern "C" BOOL IsDBCSLeadByte(BYTE byte);

// Whole-string forms for the platform's own use: false when the text cannot
// be converted exactly.
bool CP_ToWide(UINT codePage, std::string_view text, std::u16string* out);
bool CP_FromWide(UINT codePage, std::u16string_view text, std::string* out);
// UTF-16 and UTF-8; an unpaired surrogate or malformed UTF-8 is refused.
bool CP_Utf16ToUtf8(std::u16string_view text, std::string* out);
bool CP_Utf8ToUtf16(std::string_view text, std::u16string* out);
// The length of a zero-terminated UTF-16 text.
size_t CP_WideLength(const char16_t* text);
