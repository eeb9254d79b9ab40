// Colour balance matrix and colour-profile check.
#include "settings/clr/CLR_Balance.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kClrSliderMin = -100;
constexpr int kClrSliderMax = 100;
// An ICC header is 128 bytes and the tag count after it takes 4 more, so a file that ends before
// the tag table is turned away.
constexpr size_t kClrIccHeaderBytes = 132;

// Anything below -99 becomes -100, which changes nothing for -100 itself, so the result lies in
// -100 to 100.
int clrClampSlider(int v) {
  if (v < -99) return kClrSliderMin;
  if (v >= kClrSliderMax) return kClrSliderMax;
  return v;
}

// The cast drops the fraction toward zero: 0.991 * 65536 = 64946.176 is stored as 64946.
int32_t clrFixed(double v) { return static_cast<int32_t>(v * 65536.0); }

// Bytes are widened before the shift because a byte of 0x80 or more, promoted to int, would reach
// the sign bit.
uint32_t clrReadBig32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The array size of 5 makes the compiler insist on four characters and a terminator, so the
// trailing space in "RGB " cannot be forgotten.
constexpr uint32_t clrTag(const char (&t)[5]) {
  return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
         uint32_t(uint8_t(t[3]));
}

uint8_t clrClampByte(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Each product of a pre-shifted coefficient and a 16-bit channel fits 32
// bits, but three of them at saturation 100 do not, so the sum is 64-bit.
int64_t clrRow(const int32_t* row, int64_t r, int64_t g, int64_t b) {
  // A coefficient keeps 14 fraction bits after the shift by 2 and a channel times 257 has 8, hence
  // the final shift by 22. With coefficient 1.0 a channel of 255 gives 16384 * 65535 >> 22 = 255.
  int64_t sum = int64_t(row[0] >> 2) * r + int64_t(row[1] >> 2) * g + int64_t(row[2] >> 2) * b;
  return sum >> 22;
}

// The shift rounds down, not toward zero: an offset of -56.5 becomes -57.
int32_t clrIntegerPart(int32_t fixed) { return fixed >> 16; }

}  // namespace

uint32_t clr_ByteSwap32(uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

// The green diagonal keeps 0.401 S (not 0.41) as the shipped previews use,
// so neutral sliders leave green about one percent darker.
int clr_MakeBalanceMatrix(CLR_BALANCE_MATRIX* matrix, int16_t brightness, int16_t saturation, int16_t contrast) {
  if (!matrix) return -1;
  const int a = clrClampSlider(brightness);
  const int b = clrClampSlider(saturation);
  const int c = clrClampSlider(contrast);
  const double k = 1.0 + 0.003 * c;
  // Saturation is steeper upward: 100 doubles it to 2.0, while -100 halves it to 0.5.
  const double s = b >= 0 ? 1.0 + 0.01 * b : 1.0 + 0.005 * b;
  // The red and blue rows sum to k, so adding 255 * (1 - k) keeps white at 255 while contrast
  // moves the darker greys. Brightness adds at most 50 either way.
  const double off = 255.0 * (1.0 - k) + 0.5 * a;
  const double d = k - s;
  const double values[12] = {0.3 * k + 0.7 * s, 0.59 * d, 0.11 * d,        0.3 * d, 0.59 * k + 0.401 * s, 0.11 * d,
                             0.3 * d,           0.59 * d, 0.11 * k + 0.89 * s, off,     off,                  off};
  for (int i = 0; i < 12; ++i) matrix->m[i] = clrFixed(values[i]);
  return 0;
}

void clr_ApplyBalanceMatrix(const CLR_BALANCE_MATRIX* matrix, const uint8_t* source, uint8_t* destination,
                            size_t pixels) {
  if (!source || !destination || pixels == 0) return;
  if (!matrix) {
    std::memmove(destination, source, pixels * 3);
    return;
  }
  const int32_t* m = matrix->m;
  for (size_t i = 0; i < pixels; ++i) {
    // The three channels are read before any is written, so source and destination may be the same
    // buffer.
    const uint8_t* in = source + 3 * i;
    const int64_t b = int64_t(in[0]) * 257;
    const int64_t g = int64_t(in[1]) * 257;
    const int64_t r = int64_t(in[2]) * 257;
    const int64_t red = clrRow(m + 0, r, g, b) + clrIntegerPart(m[9]);
    const int64_t green = clrRow(m + 3, r, g, b) + clrIntegerPart(m[10]);
    const int64_t blue = clrRow(m + 6, r, g, b) + clrIntegerPart(m[11]);
    uint8_t* out = destination + 3 * i;
    out[0] = clrClampByte(blue);
    out[1] = clrClampByte(green);
    out[2] = clrClampByte(red);
  }
}

int clr_CheckIccProfile(const char* path) {
  if (!path) return kClrNoPath;
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return kClrCannotOpen;
  unsigned char header[kClrIccHeaderBytes];
  int result = kClrProfileOk;
  // The header words are looked at only once the file has proved to hold
  // all of them.
  if (std::fread(header, 1, sizeof header, file) != sizeof header) {
    result = kClrShortFile;
  } else if (clrReadBig32(header + 36) != clrTag("acsp")) {
    result = kClrBadSignature;
  } else if (clrReadBig32(header + 16) != clrTag("RGB ")) {
    result = kClrBadSpaceOrClass;
  } else {
    const uint32_t pcs = clrReadBig32(header + 20);
    const uint32_t cls = clrReadBig32(header + 12);
    // The connection space is tested before the class, so a profile wrong in both reports
    // kClrBadConnectionSpace.
    if (pcs != clrTag("XYZ ") && pcs != clrTag("Lab ")) {
      result = kClrBadConnectionSpace;
    } else if (cls != clrTag("mntr") && cls != clrTag("scnr")) {
      result = kClrBadSpaceOrClass;
    }
  }
  // fclose is the left operand so that it runs on every path; its failure is reported just when no
  // earlier check failed.
  if (std::fclose(file) != 0 && result == kClrProfileOk) result = kClrCloseFailed;
  return result;
}
