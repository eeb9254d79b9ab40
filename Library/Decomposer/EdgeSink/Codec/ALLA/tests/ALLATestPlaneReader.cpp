/*
 * Decodes a page from four bit streams read in lockstep, as a check on the per-plane output.
 * Symbols, run lengths and tags are read from each stream and must agree, while the literal
 * differences are separate, stream i changing byte i. A run is kept as a count and a kind and
 * copied out pixel by pixel, from the line itself or the line above. The first disagreement makes
 * the result false.
 */
#include "Library/Decomposer/EdgeSink/Codec/ALLA/tests/ALLATestPlaneReader.h"

#include <string>

#include "Library/Decomposer/EdgeSink/Codec/ALLA/tests/ALLATestBits.h"

namespace {

using alla_test_bits::Bits;
using alla_test_bits::kKinds;

int Length(Bits& b) { return alla_test_bits::ReadLen(b); }

// The code picks a class, and classes from 3 up add a sign bit and then magnitude bits. For
// example 100 0 11 is class 4, positive, 4 + 3 = 7. A failed match returns 0 but leaves the stream
// marked bad, so the next symbol read fails.
int Difference(Bits& b) {
  static const std::vector<std::string> codes = {"000", "001", "010", "011", "100",
                                                 "101", "110", "1110", "1111"};
  static const int lo[] = {0, 1, -1, 2, 4, 8, 16, 48, 80};
  static const int mag[] = {0, 0, 0, 1, 2, 3, 5, 5, 6};
  const int c = b.match(codes);
  if (c < 0) return 0;
  if (c <= 2) return lo[c];
  const int negative = b.bit();
  const int a = lo[c] + int(b.take(mag[c]));
  return negative ? -a : a;
}

// The tag symbol: 0, or 1 followed by 10100011 (tag bits 2); -1 if neither.
int TagSymbol(Bits& b) {
  if (b.bit() == 0) return 0;
  return b.take(8) == 0xA3 ? 2 : -1;
}

}  // namespace

bool TestReadALLAPlanes(const std::vector<uint8_t> (&planes)[4], int width, int height,
                        int tagMode, int tagOrder, std::vector<TestLine>* out, size_t used[4]) {
  Bits b[4] = {{&planes[0]}, {&planes[1]}, {&planes[2]}, {&planes[3]}};
  // Every symbol is in all four streams: read it from each, they must agree.
  auto symbol = [&](int mode) {
    int s = b[0].match(kKinds[mode]);
    // Once s is -1 it stays -1, whatever the remaining streams hold.
    for (int i = 1; i < 4; ++i)
      if (b[i].match(kKinds[mode]) != s) s = -1;
    return s;
  };
  // Stands for every pixel left or right of the page and for the whole line above the first one.
  const TestPixel guard{uint8_t(tagMode == 2 ? 2 : 3), {0, 0, 0, 0}};
  int mode = 0, skip = 0;
  // Run kinds, most recently used first. Kind 0 repeats the pixel to the left; kinds 1 to 4 copy
  // the line above from x-1 to x+2.
  int mtf[5] = {0, 2, 1, 3, 4};
  long long pending = 0;
  int pendingKind = 0;
  TestLine ref(size_t(width), guard);
  out->clear();
  for (int y = 0; y < height; ++y) {
    TestLine cur(size_t(width), guard);
    auto at = [&](int x) { return x < 0 ? guard : cur[size_t(x)]; };
    auto up = [&](int x) { return x < 0 || x >= width ? guard : ref[size_t(x)]; };
    int x = 0;
    while (x < width) {
      // The count outlives the line loop, so a run may continue on the next line, where kind 0 at
      // x = 0 yields the guard.
      if (pending > 0) {
        const int k = pendingKind;
        cur[size_t(x)] = k == 0 ? at(x - 1) : up(x + k - 2);
        ++x;
        --pending;
        continue;
      }
      const int sym = symbol(mode);
      if (sym < 0) return false;
      if (sym == 0) {
        TestPixel p = at(x - 1);
        int tag[4] = {};
        for (int i = 0; i < 4; ++i) {
          if (tagMode == 2 && tagOrder) tag[i] = TagSymbol(b[i]);
          p.b[i] = uint8_t(p.b[i] + Difference(b[i]));
          if (tagMode == 2 && !tagOrder) tag[i] = TagSymbol(b[i]);
          if (tag[i] < 0 || tag[i] != tag[0]) return false;
        }
        p.flag = uint8_t(tagMode == 2 ? tag[0] : 0);
        cur[size_t(x++)] = p;
        skip = 0;
      } else if (sym == 6) {
        int bits[4];
        for (int i = 0; i < 4; ++i) bits[i] = b[i].bit();
        if (bits[0] != 0 || bits[1] != 0 || bits[2] != 0 || bits[3] != 0) return false;
        mode = 1 - mode;
      } else {
        // Two runs of one kind in a row would have been a single run, so after a run the front
        // position is left out and symbol 1 means position 2.
        const int position = sym + skip;
        if (position > 5) return false;
        const int kind = mtf[position - 1];
        // Move to front: position 3 of 0 2 1 3 4 picks kind 1 and leaves 1 0 2 3 4.
        for (int i = position - 1; i > 0; --i) mtf[i] = mtf[i - 1];
        mtf[0] = kind;
        const int n = Length(b[0]);
        for (int i = 1; i < 4; ++i)
          if (Length(b[i]) != n) return false;
        // 17057 is the longest codable run, 674 + 16383. A longer one is split, so after a full
        // piece the same kind must stay available.
        skip = n < 17057 ? 1 : 0;
        pending = n;
        pendingKind = kind;
      }
    }
    ref = cur;
    out->push_back(cur);
  }
  if (pending > 0) return false;
  for (;;) {
    // Mode toggles may still come between the last line and the end mark.
    const int sym = symbol(mode);
    if (sym != 6) return false;
    int end = b[0].bit();
    for (int i = 1; i < 4; ++i)
      if (b[i].bit() != end) return false;
    if (end == 0) {
      mode = 1 - mode;
      continue;
    }
    for (auto& s : b)
      if (s.take(2) != 3) return false;
    break;
  }
  for (int i = 0; i < 4; ++i) {
    while (b[i].pos % 8 != 0) b[i].bit();
    size_t n = b[i].pos / 8;
    // Padding with 0xFF to a multiple of four bytes.
    while (n % 4 != 0 && n < planes[i].size() && planes[i][n] == 0xFF) ++n;
    // A stream ending at byte 5 thus needs three 0xFF bytes to count as 8.
    if (n % 4 != 0 || b[i].bad) return false;
    used[i] = n;
  }
  return true;
}
