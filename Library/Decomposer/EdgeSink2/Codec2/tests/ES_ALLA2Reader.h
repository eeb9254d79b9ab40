// The printer's reading of ALLA2 plane streams (plane mode 5), for tests.
//
// Written from the stream's description alone, with code tables of its own,
// so that it checks the encoder rather than repeating it: stream 0 holds the
// symbols (runs under a move-to-front list of the five match modes,
// literals, table switches and the end-of-page marker) with run lengths and
// tag differences; streams 1 to 4 hold the byte differences of the literals.
// The page is rebuilt pixel by pixel, each pixel with its mapped tag.
//
// Header only, so that tests of other modules (the page recompressor) can
// read what the encoder wrote without linking the encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace alla2_reader {

struct Params {
  int width = 0;
  int height = 0;
  int bytesPerPixel = 4;   // 1 or 4
  int tagBits = 0;         // 0, 2 or 3
  uint8_t background = 0xFF;   // value of every byte outside the page
  uint8_t backgroundTag = 0;   // mapped tag outside the page
  int period = 1;          // mode 4 looks this far back on the line when not 1
};

enum class EventKind { Run, Literal, Switch, End };

struct Event {
  EventKind kind;
  int symbol = 0;  // run: the coded symbol
  int mode = 0;    // run: the match mode it named
  int length = 0;  // run: pixels
  int table = 0;   // symbol table the event was read with
  long position = 0;  // first pixel (row * width + column)
};

struct Page {
  bool ok = false;
  std::string error;
  std::vector<uint8_t> pixels;  // height * width * bytesPerPixel
  std::vector<uint8_t> tags;    // height * width mapped tags
  std::vector<Event> events;

  const uint8_t* Pixel(const Params& p, int x, int y) const {
    return &pixels[(static_cast<size_t>(y) * p.width + x) * p.bytesPerPixel];
  }
  uint8_t Tag(const Params& p, int x, int y) const {
    return tags[static_cast<size_t>(y) * p.width + x];
  }
};

namespace detail {

class BitReader {
 public:
  explicit BitReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  bool Bit(int& bit) {
    if (pos_ >= bytes_.size() * 8) return false;
    bit = (bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
    ++pos_;
    return true;
  }
  bool Bits(int n, uint32_t& v) {
    v = 0;
    for (int i = 0; i < n; ++i) {
      int b;
      if (!Bit(b)) return false;
      v = (v << 1) | static_cast<uint32_t>(b);
    }
    return true;
  }
  // True when what is left is fewer than 8 bits, all of them 1 (padding).
  bool OnlyPaddingLeft() const {
    const size_t total = bytes_.size() * 8;
    if (total - pos_ >= 8) return false;
    for (size_t i = pos_; i < total; ++i)
      if (((bytes_[i / 8] >> (7 - i % 8)) & 1) == 0) return false;
    return true;
  }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t pos_ = 0;
};

// A prefix code given as bit strings; Read returns the index of the code.
struct PrefixCode {
  PrefixCode(std::initializer_list<const char*> list) {
    for (const char* c : list) Add(c);
  }
  PrefixCode() = default;
  void Add(const std::string& c) {
    uint32_t v = 0;
    for (char ch : c) v = (v << 1) | (ch == '1' ? 1u : 0u);
    values.push_back(v);
    lengths.push_back(static_cast<int>(c.size()));
  }
  bool Read(BitReader& r, int& index) const {
    uint32_t have = 0;
    for (int n = 1; n <= 16; ++n) {
      int b;
      if (!r.Bit(b)) return false;
      have = (have << 1) | static_cast<uint32_t>(b);
      for (size_t i = 0; i < values.size(); ++i)
        if (lengths[i] == n && values[i] == have) {
          index = static_cast<int>(i);
          return true;
        }
    }
    return false;
  }
  std::vector<uint32_t> values;
  std::vector<int> lengths;
};

inline const PrefixCode& SymbolCode(int table) {
  static const PrefixCode t0{"0", "110", "11100", "11101", "11110", "10", "11111"};
  static const PrefixCode t1{"10", "110", "11100", "11101", "11110", "0", "11111"};
  return table == 0 ? t0 : t1;
}

inline bool ReadRunLength(BitReader& r, int& length) {
  // 00 | 01 x | 100 x | 101 xx | 110 xxxx | 111 ccc + class bits
  static const PrefixCode heads{"00", "01", "100", "101", "110", "111"};
  static const int headBase[] = {1, 2, 4, 6, 10};
  static const int headBits[] = {0, 1, 1, 2, 4};
  static const int classBase[] = {26, 34, 42, 50, 66, 98, 162, 674};
  static const int classBits[] = {3, 3, 3, 4, 5, 6, 9, 14};
  int h;
  if (!heads.Read(r, h)) return false;
  uint32_t v;
  if (h < 5) {
    if (!r.Bits(headBits[h], v)) return false;
    length = headBase[h] + static_cast<int>(v);
    return true;
  }
  uint32_t c;
  if (!r.Bits(3, c) || !r.Bits(classBits[c], v)) return false;
  length = classBase[c] + static_cast<int>(v);
  return true;
}

// A signed byte difference: prefix, extra bits, first magnitude, sign.
inline bool ReadDifference(BitReader& r, int& d) {
  struct Range {
    const char* prefix;
    int bits;
    int low;
    int sign;
  };
  static const Range ranges[] = {
      {"000", 0, 0, 1},   {"001", 0, 1, 1},   {"010", 0, 1, -1},   {"0110", 1, 2, 1},
      {"0111", 1, 2, -1}, {"1000", 2, 4, 1},  {"1001", 2, 4, -1},  {"1010", 3, 8, 1},
      {"1011", 3, 8, -1}, {"1100", 5, 16, 1}, {"1101", 5, 16, -1}, {"11100", 5, 48, 1},
      {"11101", 5, 48, -1}, {"11110", 6, 80, 1}, {"11111", 6, 80, -1},
  };
  static const PrefixCode prefixes = [] {
    PrefixCode p;
    for (const Range& g : ranges) p.Add(g.prefix);
    return p;
  }();
  int i;
  if (!prefixes.Read(r, i)) return false;
  uint32_t v;
  if (!r.Bits(ranges[i].bits, v)) return false;
  const int m = ranges[i].low + static_cast<int>(v);
  if ((ranges[i].sign > 0 && m > 127) || m > 128) return false;
  d = ranges[i].sign * m;
  return true;
}

inline bool ReadTagDifference(BitReader& r, int tagBits, int& d) {
  static const PrefixCode two{"0", "10", "110", "111"};
  static const PrefixCode three{"0", "100", "1010", "1011", "1100", "1101", "1110", "1111"};
  return (tagBits == 2 ? two : three).Read(r, d);
}

}  // namespace detail

// Rebuilds a page from its streams (streams[0] symbols, streams[1..] pixel
// bytes).  On failure ok is false and error says where the reading stopped.
inline Page Decode(const Params& p, const std::vector<std::vector<uint8_t>>& streams) {
  Page page;
  const int bpp = p.bytesPerPixel;
  const int planes = bpp;
  if ((bpp != 1 && bpp != 4) || static_cast<int>(streams.size()) < 1 + planes || p.width <= 0 ||
      p.height <= 0 || p.period < 1 || p.period > 32) {
    page.error = "bad parameters";
    return page;
  }
  const int tagMask = p.tagBits == 0 ? 0 : (1 << p.tagBits) - 1;
  constexpr int kMargin = 64;
  const int stride = kMargin + p.width + kMargin;
  // Two lines with background margins; values and mapped tags per column.
  std::vector<uint8_t> val[2], tag[2];
  for (int i = 0; i < 2; ++i) {
    val[i].assign(static_cast<size_t>(stride) * bpp, p.background);
    tag[i].assign(stride, static_cast<uint8_t>(p.backgroundTag & tagMask));
  }
  int cur = 1, above = 0;
  page.pixels.resize(static_cast<size_t>(p.width) * p.height * bpp);
  page.tags.resize(static_cast<size_t>(p.width) * p.height);

  detail::BitReader s0(streams[0]);
  std::vector<detail::BitReader> sp;
  for (int i = 0; i < planes; ++i) sp.emplace_back(streams[1 + i]);

  int list[5] = {0, 1, 2, 3, 4};
  int runEnded = 0;
  int table = 0;
  const long total = static_cast<long>(p.width) * p.height;
  long pos = 0;
  int x = 0, y = 0;

  auto fail = [&](const std::string& why) {
    page.error = why + " at pixel " + std::to_string(pos);
    return page;
  };
  auto store = [&](const uint8_t* v, uint8_t t) {
    uint8_t* dv = &val[cur][static_cast<size_t>(kMargin + x) * bpp];
    for (int b = 0; b < bpp; ++b) dv[b] = v[b];
    tag[cur][kMargin + x] = t;
    for (int b = 0; b < bpp; ++b) page.pixels[static_cast<size_t>(pos) * bpp + b] = v[b];
    page.tags[pos] = t;
    ++pos;
    if (++x == p.width) {
      x = 0;
      ++y;
      std::swap(cur, above);
      std::fill(val[cur].begin(), val[cur].end(), p.background);
      std::fill(tag[cur].begin(), tag[cur].end(), static_cast<uint8_t>(p.backgroundTag & tagMask));
    }
  };

  for (;;) {
    int symbol;
    if (!detail::SymbolCode(table).Read(s0, symbol)) return fail("symbol");
    if (symbol == 6) {
      int bit;
      if (!s0.Bit(bit)) return fail("escape");
      if (bit == 0) {
        table ^= 1;
        page.events.push_back({EventKind::Switch, 6, 0, 0, table, pos});
        continue;
      }
      uint32_t rest;
      if (!s0.Bits(2, rest) || rest != 3) return fail("end marker");
      page.events.push_back({EventKind::End, 6, 0, 0, table, pos});
      break;
    }
    if (symbol == 5) {
      if (pos >= total) return fail("literal past the page");
      const uint8_t* left = &val[cur][static_cast<size_t>(kMargin + x - 1) * bpp];
      uint8_t v[4];
      for (int b = 0; b < bpp; ++b) {
        int d;
        if (!detail::ReadDifference(sp[b], d)) return fail("difference of byte " + std::to_string(b));
        v[b] = static_cast<uint8_t>(left[b] + d);
      }
      int t = 0;
      if (p.tagBits != 0) {
        int d;
        if (!detail::ReadTagDifference(s0, p.tagBits, d)) return fail("tag difference");
        t = (tag[cur][kMargin + x - 1] + d) & tagMask;
      }
      page.events.push_back({EventKind::Literal, 5, 0, 1, table, pos});
      store(v, static_cast<uint8_t>(t));
      runEnded = 0;
      continue;
    }
    const int index = symbol + runEnded;
    if (index > 4) return fail("run symbol beyond the list");
    const int mode = list[index];
    for (int i = index; i > 0; --i) list[i] = list[i - 1];
    list[0] = mode;
    int length;
    if (!detail::ReadRunLength(s0, length)) return fail("run length");
    if (length < 1 || length > 17057) return fail("run length out of range");
    if (pos + length > total) return fail("run past the page");
    page.events.push_back({EventKind::Run, symbol, mode, length, table, pos});
    for (int i = 0; i < length; ++i) {
      int line = cur, column = x;
      switch (mode) {
        case 0: column = x - 1; break;
        case 1: line = above; break;
        case 2: line = above; column = x - 1; break;
        case 3: line = above; column = x + 1; break;
        default:
          if (p.period != 1) column = x - p.period;
          else { line = above; column = x + 2; }
          break;
      }
      uint8_t v[4] = {};
      const uint8_t* src = &val[line][static_cast<size_t>(kMargin + column) * bpp];
      std::memcpy(v, src, static_cast<size_t>(bpp < 4 ? bpp : 4));
      store(v, tag[line][kMargin + column]);
    }
    runEnded = length != 17057 ? 1 : 0;
  }
  if (pos != total) return fail("page ended early");
  if (!s0.OnlyPaddingLeft()) return fail("bits after the end marker");
  for (int i = 0; i < planes; ++i)
    if (!sp[i].OnlyPaddingLeft()) return fail("unread bytes in stream " + std::to_string(i + 1));
  page.ok = true;
  return page;
}

}  // namespace alla2_reader
