/*
 * Decodes the single-stream form of the code into lines of TestPixel. ReadStream does all the
 * decoding and takes everything that varies between formats from a Layout, which the two public
 * functions build before calling it. It keeps the current line, the one above, the order of run
 * kinds and any run still open, and after the last line insists on an end mark.
 */
#include "Library/Decomposer/EdgeSink/Codec/ALLA/tests/ALLATestReader.h"

#include <string>

#include "Library/Decomposer/EdgeSink/Codec/ALLA/tests/ALLATestBits.h"

namespace {

using alla_test_bits::Bits;
using alla_test_bits::kKinds;
using alla_test_bits::ReadLen;

// Differences are taken modulo 256, so -1 comes back as 255. The change 0x80 is sent as +128: 1111
// 0 110000 is 80 + 48.
uint8_t ReadDiff(Bits& b) {
  static const std::vector<std::string> codes = {"000", "001", "010", "011", "100",
                                                 "101", "110", "1110", "1111"};
  static const int lo[] = {0, 1, -1, 2, 4, 8, 16, 48, 80};
  static const int mag[] = {0, 0, 0, 1, 2, 3, 5, 5, 6};
  const int c = b.match(codes);
  if (c < 0) return 0;
  if (c <= 2) return uint8_t(lo[c]);
  const int neg = b.bit();
  const int a = lo[c] + int(b.take(mag[c]));
  return uint8_t(neg ? -a : a);
}

// What shapes the stream: pixel size, guard, coded bytes and the tag.
struct Layout {
  bool one;             // one-byte pixels: the far run is x-8 of the line itself
  int reach;            // 0: as above; 1: the line above from x+2; n: x-n of the line itself
  TestPixel guard;
  std::vector<int> chans;
  int tagMode;
  int tagOrder;
  int tagBits;          // 2 or 3: a short tag-change code in byte 1 (two-byte pixels)
};

// The index of the matched code is itself the mask to apply to the old tag, so an unchanged tag
// costs one bit.
int ReadTagChange(Bits& b, int bits) {
  static const std::vector<std::string> two = {"0", "10", "110", "111"};
  static const std::vector<std::string> three = {"0",    "100",  "1010", "1011",
                                                 "1100", "1101", "1110", "1111"};
  return b.match(bits == 2 ? two : three);
}

bool ReadStream(const std::vector<uint8_t>& data, int width, int height, const Layout& f,
                std::vector<TestLine>* out, size_t* used) {
  const bool one = f.one;
  const TestPixel guard = f.guard;
  const std::vector<int>& chans = f.chans;
  Bits b{&data};
  int mode = 0, skip = 0;
  int mtf[5] = {0, 2, 1, 3, 4};
  long long pending = 0;
  int pendingKind = 0;
  TestLine ref(size_t(width) + 3, guard);
  out->clear();
  for (int y = 0; y < height; ++y) {
    TestLine cur(size_t(width), guard);
    auto at = [&](int x) { return x < 0 ? guard : cur[size_t(x)]; };
    auto up = [&](int x) { return x < 0 || x >= width ? guard : ref[size_t(x)]; };
    // Where a run of each kind takes the pixel at x from. Only the last kind depends on the
    // layout: with reach 0 it is eight back in the same line for one-byte pixels and x+2 in the
    // line above for the others.
    auto runPixel = [&](int kind, int x) {
      switch (kind) {
        case 0: return at(x - 1);
        case 1: return up(x - 1);
        case 2: return up(x);
        case 3: return up(x + 1);
        default:
          if (f.reach == 1) return up(x + 2);
          if (f.reach > 1) return at(x - f.reach);
          return one ? at(x - 8) : up(x + 2);
      }
    };
    int x = 0;
    while (x < width) {
      if (pending > 0) {
        cur[size_t(x)] = runPixel(pendingKind, x);
        ++x;
        --pending;
        continue;
      }
      const int sym = b.match(kKinds[mode]);
      // A failed match returns -1 and sets bad, so this also keeps -1 from being used as a symbol
      // below.
      if (b.bad) return false;
      if (sym == 0) {
        const TestPixel left = at(x - 1);
        TestPixel p = left;
        int tag = 0;
        // The tag value sits before or after all the channel differences, and reading it at the
        // wrong end would shift each code that follows.
        if (f.tagMode != 0 && f.tagOrder) tag = ReadDiff(b);
        for (int c : chans) p.b[c] = uint8_t(left.b[c] + ReadDiff(b));
        if (f.tagMode != 0 && !f.tagOrder) tag = ReadDiff(b);
        if (f.tagBits != 0) {
          const int change = ReadTagChange(b, f.tagBits);
          if (change < 0) return false;
          // The mask reaches only the low two or three bits, so the higher ones carry over from
          // the left pixel: 9 with change 3 becomes 10.
          p.b[1] = uint8_t(left.b[1] ^ change);
        }
        // Mode 255 adds the value to the left flag. Other tag modes treat tag 2 as 0xFF and
        // anything else as 0: from tag 2, a value of 0 keeps it and a value of 1 wraps to 0,
        // clearing it.
        if (f.tagMode == 0) p.flag = 0;
        else if (f.tagMode == 255) p.flag = uint8_t(left.flag + tag);
        else p.flag = uint8_t(((left.flag & 3) == 2 ? 0xFF : 0) + tag) == 0xFF ? 2 : 0;
        cur[size_t(x++)] = p;
        skip = 0;
      } else if (sym == 6) {
        if (b.bit() == 0) {
          // A toggle leaves skip alone, so a run after it is still numbered as directly following
          // the previous run.
          mode = 1 - mode;
          continue;
        }
        return false;  // the end mark inside the page
      } else {
        const int position = sym + skip;
        if (position > 5) return false;
        const int kind = mtf[position - 1];
        for (int i = position - 1; i > 0; --i) mtf[i] = mtf[i - 1];
        mtf[0] = kind;
        const int n = ReadLen(b);
        // ReadLen gives 0 when no code matches; stopping here means an accepted run has at least
        // one pixel.
        if (b.bad) return false;
        skip = n < 17057 ? 1 : 0;
        pending = n;
        pendingKind = kind;
      }
    }
    ref.assign(cur.begin(), cur.end());
    ref.resize(size_t(width) + 3, guard);
    for (int i = 0; i < 3; ++i) ref[size_t(width + i)] = guard;
    out->push_back(cur);
  }
  // A run may cross line ends but not the end of the page.
  if (pending > 0) return false;
  for (;;) {
    const int sym = b.match(kKinds[mode]);
    if (b.bad || sym != 6) return false;
    if (b.bit() == 0) {
      mode = 1 - mode;
      continue;
    }
    if (b.take(2) != 3 || b.bad) return false;
    break;
  }
  while (b.pos % 8 != 0) b.bit();
  *used = b.pos / 8;
  // On success the length includes the bits that fill the last byte.
  return !b.bad;
}

// One-byte pixels keep the all-zero guard. Wider ones start from 0xFF in each byte with tag 2 or
// 3, so in mode 8 a first literal with tag 2 has tag value 0.
Layout FormatLayout(const TestFormat& f) {
  Layout l{};
  l.one = f.pixelType <= 1;
  if (!l.one) {
    const int g0 = (f.tagMode == 1 || f.tagMode == 2 || f.tagMode == 4 || f.tagMode == 8) ? 2 : 0xFF;
    l.guard.flag = uint8_t(g0 & 3);
    for (auto& x : l.guard.b) x = 0xFF;
  }
  if (l.one) l.chans = {0};
  else if (f.pixelType == 4) l.chans = {0, 1, 2, 3};
  else if (f.byteOrder == 1) l.chans = {1, 2, 3};
  else l.chans = {0, 1, 2};
  l.tagMode = f.tagMode;
  l.tagOrder = f.tagOrder;
  return l;
}

}  // namespace

bool TestReadALLA(const std::vector<uint8_t>& data, int width, int height, const TestFormat& f,
                  std::vector<TestLine>* out, size_t* used) {
  return ReadStream(data, width, height, FormatLayout(f), out, used);
}

bool TestReadALLAExtras(const std::vector<uint8_t>& data, int width, int height,
                        const TestFormat& f, const TestStreamExtras& extras,
                        std::vector<TestLine>* out, size_t* used) {
  Layout l = FormatLayout(f);
  if (extras.twoByte >= 0) {
    // The two-byte layouts replace the format's one entirely, so f has no effect on them and their
    // pixels come back with flag 0.
    l = Layout{};
    l.one = extras.twoByte != 0;
    if (extras.twoByte == 0) {
      for (auto& x : l.guard.b) x = 0xFF;
      l.chans = {0, 1};
    } else {
      l.chans = {0};
    }
    l.tagBits = extras.twoByte;
  }
  // Set last, because the fresh Layout above would otherwise clear it.
  l.reach = extras.reach;
  return ReadStream(data, width, height, l, out, used);
}
