// The ALLA code stream: the prefix codes shared by the ALLA encoder, its
// symbol writers and the page-file decoder.
//
// A page is coded line by line; every pixel is covered by a run (repeat the
// left pixel, or copy from the line above at one of four offsets) or sent as
// a literal of per-channel differences to the left neighbour.  Codes are
// (value, length) pairs written most significant bit first.
#pragma once

#include <array>
#include <cstdint>

// Longest run one run symbol carries; longer runs are split into pieces.
constexpr int32_t ES_ALLA_MAX_RUN = 17057;

// Symbols of the kind code.
constexpr int ES_ALLA_SYM_LITERAL = 0;
constexpr int ES_ALLA_SYM_ESCAPE = 6;

// Run kinds held in the move-to-front list.
constexpr int ES_ALLA_KIND_LEFT = 0;   // pixel x-1 repeated
constexpr int ES_ALLA_KIND_UPLEFT = 1; // line above from x-1
constexpr int ES_ALLA_KIND_UP = 2;     // line above from x
constexpr int ES_ALLA_KIND_UPRIGHT = 3;// line above from x+1
constexpr int ES_ALLA_KIND_FAR = 4;    // above from x+2, or this line from x-8 (1-byte pixels)

// Move-to-front list at every page start (positions 1 to 5).
constexpr std::array<uint8_t, 5> ES_ALLA_INITIAL_MTF = {0, 2, 1, 3, 4};

struct ES_ALLACode {
  uint16_t value;
  uint8_t length;
};

// Kind codes by mode bit and symbol.
constexpr ES_ALLACode ES_ALLA_KIND_CODES[2][7] = {
    {{2, 2}, {0, 1}, {6, 3}, {28, 5}, {29, 5}, {30, 5}, {31, 5}},
    {{0, 1}, {2, 2}, {6, 3}, {28, 5}, {29, 5}, {30, 5}, {31, 5}},
};

// One class of the run-length code: lengths base .. base + 2^extra - 1.
struct ES_ALLARunClass {
  int32_t base;
  ES_ALLACode prefix;
  uint8_t extra;
};

constexpr std::array<ES_ALLARunClass, 14> ES_ALLA_RUN_CLASSES = {{
    {1, {0, 2}, 0},
    {2, {2, 3}, 0},
    {3, {3, 3}, 0},
    {4, {4, 3}, 1},
    {6, {5, 3}, 2},
    {10, {6, 3}, 4},
    {26, {56, 6}, 3},
    {34, {57, 6}, 3},
    {42, {58, 6}, 3},
    {50, {59, 6}, 4},
    {66, {60, 6}, 5},
    {98, {61, 6}, 6},
    {162, {62, 6}, 9},
    {674, {63, 6}, 14},
}};

// Run-length code of n (1 .. ES_ALLA_MAX_RUN) as one code of up to 20 bits.
struct ES_ALLALongCode {
  uint32_t value;
  uint8_t length;
};
ES_ALLALongCode ES_ALLARunLengthCode(int32_t n);

// Difference code of a byte difference v (read as -127..128; 0x80 is +128),
// prefix, sign and magnitude bits together (3 to 11 bits).
ES_ALLACode ES_ALLADiffCode(uint8_t v);

// Escape follow-ups: bit 0 toggles the mode; bit 1 then 11 ends the page.
constexpr ES_ALLACode ES_ALLA_TOGGLE_CODE = {(31u << 1) | 0u, 6};
constexpr ES_ALLACode ES_ALLA_END_CODE = {(31u << 3) | 7u, 8};
