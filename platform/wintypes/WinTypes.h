// The fixed-width base types of the system interfaces that the package is
// written against.  Handles that cross a caller's record are 32-bit values
// issued by the platform layer's handle tables, so HANDLE and HKEY are
// uint32_t; wide text is UTF-16 in char16_t; LONG is 32 bits even though the
// C type long is 64 bits here.
#pragma once

#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using BOOL = int;
using UINT = uint32_t;
using WCHAR = char16_t;
using LPWSTR = char16_t*;
using LPCWSTR = const char16_t*;
using LPSTR = char*;
using LPCSTR = const char*;
using HANDLE = uint32_t;
using HKEY = uint32_t;

constexpr BOOL TRUE_ = 1;
constexpr BOOL FALSE_ = 0;

// Points, rectangles and extents in device pixels, shared by the window
// tree and the drawing calls.
struct POINT {
  int32_t x, y;
};
struct RECT {
  int32_t left, top, right, bottom;
};
struct SIZE {
  int32_t cx, cy;
};
