// Little-endian numbers and wide texts inside the records callers keep.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// The first size bytes (at most 4) at p as a number.
inline uint32_t dma_GetLe(const uint8_t* p, uint32_t size) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < size && i < 4; ++i) v |= uint32_t{p[i]} << (8 * i);
  return v;
}

inline void dma_PutLe(uint8_t* p, uint32_t size, uint32_t v) {
  for (uint32_t i = 0; i < size && i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The wide text at p up to its terminator, at most chars characters.
inline std::u16string dma_WideAt(const uint8_t* p, uint32_t chars) {
  std::u16string s;
  for (uint32_t i = 0; i < chars; ++i) {
    const char16_t c = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    if (c == 0) break;
    s.push_back(c);
  }
  return s;
}

// Clears the bytes-long field at p and writes as much of s as fits.
inline void dma_PutWide(uint8_t* p, uint32_t bytes, std::u16string_view s) {
  std::memset(p, 0, bytes);
  for (size_t i = 0; i < s.size() && 2 * i + 1 < bytes; ++i) {
    p[2 * i] = static_cast<uint8_t>(s[i]);
    p[2 * i + 1] = static_cast<uint8_t>(s[i] >> 8);
  }
}
