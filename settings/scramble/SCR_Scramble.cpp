// The scrambler and the Base64 coder of the scrambled text form.
#include "settings/scramble/SCR_Scramble.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// A character's position is its six-bit value; Reverse is built from the same string, so both
// directions stay in step.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Byte 0 goes lowest whatever the machine's byte order: 01 02 03 04 becomes 0x04030201, and Unpack
// undoes it.
uint32_t Pack(const std::array<uint8_t, 4>& k) {
  return uint32_t{k[0]} | (uint32_t{k[1]} << 8) | (uint32_t{k[2]} << 16) | (uint32_t{k[3]} << 24);
}

std::array<uint8_t, 4> Unpack(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// All or nothing: a wrong length or a single bad digit gives the whole default key, never a mix.
// The length test also keeps index 2 * i + 1 within the eight digits; "1f" gives 1 x 16 + 15 = 31.
std::array<uint8_t, 4> SettingKey() {
  const char* s = std::getenv("VOR_SCRAMBLE_KEY");
  if (s == nullptr || std::strlen(s) != 8) return kDefaultScrambleKey;
  std::array<uint8_t, 4> key{};
  for (int i = 0; i < 4; ++i) {
    const int hi = HexDigit(s[2 * i]), lo = HexDigit(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return kDefaultScrambleKey;
    key[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return key;
}

// 64 bits: the low word is the key, bit 32 says a test replaced it.
std::atomic<uint64_t> g_override{0};

// The reverse alphabet; characters outside it decode as 255.
struct Reverse {
  uint8_t v[256];
  Reverse() {
    std::memset(v, 255, sizeof v);
    for (int i = 0; i < 64; ++i) v[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  }
};
const Reverse kReverse;

}  // namespace

// One load fetches flag and key together, so a concurrent SCR_SetKey cannot yield half a key. The
// flag also lets an all-zero key count as a replacement.
std::array<uint8_t, 4> SCR_GetKey() {
  const uint64_t o = g_override.load();
  if ((o >> 32) != 0) return Unpack(static_cast<uint32_t>(o));
  // Initialized on the first call that finds no replacement; later changes of the environment
  // variable go unnoticed.
  static const std::array<uint8_t, 4> setting = SettingKey();
  return setting;
}

void SCR_SetKey(const std::array<uint8_t, 4>& key) {
  g_override.store((uint64_t{1} << 32) | Pack(key));
}

void SCR_ResetKey() { g_override.store(0); }

bool SCR_IsSpace(int c) { return (c >= 9 && c <= 13) || c == 32; }

// Works in place too, since each byte depends only on the source byte at the same index.
int SCR_Scramble(const uint8_t* src, int length, uint8_t* dst, int* written, int capacity) {
  if (src == nullptr || dst == nullptr || written == nullptr) return -1;
  if (length <= 0 || capacity <= 0) return -2;
  const std::array<uint8_t, 4> key = SCR_GetKey();
  *written = 0;
  for (int i = 0; i < length; i += 4) {
    const int group = length - i < 4 ? length - i : 4;
    // Checked before a group is written: length 6 with capacity 5 writes four bytes, then returns
    // -3 with *written at 4.
    if (*written + group > capacity) return -3;
    *written += group;
    for (int k = 0; k < group; ++k) dst[i + k] = static_cast<uint8_t>(src[i + k] ^ key[k]);
  }
  return 0;
}

int SCR_Base64Encode(const uint8_t* src, int length, char* dst, int* written, int capacity) {
  if (src == nullptr || dst == nullptr || written == nullptr) return -1;
  if (length <= 0 || capacity <= 0) return -2;
  // 64-bit arithmetic, because n * 4 can exceed an int.
  const int64_t n = length;
  const int64_t full = (n + 2) / 3 * 4;
  // For n = 1 the bounds are 4 and 2, for n = 3 they are 4 and 5; so three bytes need room for
  // five characters although four are written.
  const int64_t loose = n * 4 / 3 + 1;
  // Both bounds: the looser one alone lets one byte write four characters
  // into two.
  if (capacity < (full > loose ? full : loose)) return -3;
  int out = 0;
  for (int i = 0; i < length; i += 3) {
    const int left = length - i;
    // Missing bytes count as zero and their characters become '=': the single byte 0x4D yields the
    // values 19 and 16, written as "TQ==".
    const uint32_t b0 = src[i], b1 = left > 1 ? src[i + 1] : 0, b2 = left > 2 ? src[i + 2] : 0;
    const uint32_t v = (b0 << 16) | (b1 << 8) | b2;
    dst[out++] = kAlphabet[(v >> 18) & 63];
    dst[out++] = kAlphabet[(v >> 12) & 63];
    dst[out++] = left > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    dst[out++] = left > 2 ? kAlphabet[v & 63] : '=';
  }
  *written = out;
  return 0;
}

int SCR_Base64Decode(const char* src, int length, uint8_t* dst, int* written, int capacity) {
  if (src == nullptr || dst == nullptr || written == nullptr) return -1;
  if (length <= 0 || capacity <= 0) return -2;
  // Counts white space and padding as well, so the bound covers the output: each round takes four
  // characters and writes at most three bytes. Length 5 asks for capacity 6.
  const int64_t groups = (int64_t{length} + 3) / 4;
  if (capacity < groups * 3) return -3;
  // Never past the caller's length, even when the rounded-up count of
  // source bytes would reach beyond it.
  const int64_t limit = length;
  int64_t pos = 0;
  int out = 0;
  *written = 0;
  for (;;) {
    uint8_t c[4];
    int got = 0;
    while (got < 4) {
      while (pos < limit && SCR_IsSpace(static_cast<uint8_t>(src[pos]))) ++pos;
      if (pos >= limit || src[pos] == '\0') break;
      c[got++] = static_cast<uint8_t>(src[pos++]);
    }
    // A single leftover character holds only six bits, too few for a byte, so it is dropped and
    // the call still returns 0.
    if (got < 2) break;
    const uint32_t v0 = kReverse.v[c[0]], v1 = kReverse.v[c[1]];
    // For "TQ==" this is 19 x 4 + (16 >> 4) = 77, or 0x4D; the '=' in third place then ends the
    // loop after one byte.
    dst[out++] = static_cast<uint8_t>((v0 << 2) | ((v1 >> 4) & 0x3));
    if (got < 3 || c[2] == '=') break;
    const uint32_t v2 = kReverse.v[c[2]];
    // The cast drops the upper bits of v1, which already went into the byte before; the third byte
    // does the same with v2.
    dst[out++] = static_cast<uint8_t>((v1 << 4) | ((v2 >> 2) & 0xF));
    if (got < 4 || c[3] == '=') break;
    const uint32_t v3 = kReverse.v[c[3]];
    dst[out++] = static_cast<uint8_t>((v2 << 6) | v3);
  }
  *written = out;
  return 0;
}
