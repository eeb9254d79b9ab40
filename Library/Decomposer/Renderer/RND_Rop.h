// Two- and three-operand raster operations over runs of pixels.
//
// A two-operand code c (0..15) gives, at every bit, bit (2 s + d) of c for
// source bit s and destination bit d; a ternary code (0..255) gives bit
// (4 p + 2 s + d).  D is read and overwritten, S and P are only read.  The
// operations are purely bitwise: the spare byte of a pixel is combined like
// the others and callers mask it afterwards.
#pragma once

#include <array>
#include <cstdint>

// Entry c: the code that gives, on complemented operands, the complement
// of what c gives on plain ones (NOT of c with its bits reversed).
using RND_DualRopTable = std::array<uint8_t, 16>;
constexpr RND_DualRopTable RND_DUAL_ROP = {15, 7, 11, 3, 13, 5, 9, 1, 14, 6, 10, 2, 12, 4, 8, 0};

constexpr uint8_t RND_ROP_COPY = 12;  // two-operand: S
constexpr uint8_t RND_ROP_XOR = 6;
constexpr uint8_t RND_ROP_AND = 8;
constexpr uint8_t RND_ROP_NOP = 10;   // two-operand: D

inline uint8_t RND_DualTernary(uint8_t code) {
  return static_cast<uint8_t>(RND_DUAL_ROP[code & 15] * 16 + RND_DUAL_ROP[code >> 4]);
}

// Codes outside 0..15 (after taking the low 8 bits) change nothing.  All
// return 0.
int RND_Rop2Words(int32_t count, uint32_t* d, const uint32_t* s, uint32_t code);
int RND_Rop2WordsConst(int32_t count, uint32_t* d, uint32_t s, uint32_t code);
int RND_Rop2Bytes(int32_t count, uint8_t* d, const uint8_t* s, uint32_t code);
int RND_Rop3Words(int32_t count, uint32_t* d, const uint32_t* s, const uint32_t* p,
                  uint32_t code);
int RND_Rop3Bytes(int32_t count, uint8_t* d, const uint8_t* s, const uint8_t* p, uint32_t code);
