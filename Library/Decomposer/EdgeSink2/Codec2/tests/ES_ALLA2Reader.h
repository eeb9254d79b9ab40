// The printer's reading of ALLA2 plane streams, for tests.
//
// Written from the stream's description alone, with code tables of its own,
// so that it checks the encoder rather than repeating it.  Every layout
// carries the same symbols (runs under a move-to-front list of the five
// match modes, literals, table switches and the end-of-page marker) with
// their run lengths; they differ in where a literal's differences go:
//   plane mode 5: symbols and tag differences in stream 0, the byte
//     differences of byte b in stream 1 + b;
//   plane mode 1: everything in stream 0, a literal's codes in the order of
//     its pixel format;
//   plane mode 4: one stream per colour plane (one in all for one-byte
//     pixels), each with the whole symbol structure, its own plane's
//     difference and the tag code; each stream is read alone into its plane.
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
  int planeMode = 5;       // 1, 4 or 5
  // Plane mode 1, four-byte pixels: 0 codes bytes 0..3 (KCMY, no tag); 1
  // bytes 1..3 and 2 bytes 0..2 (three colour bytes, the fourth not coded
  // and taken from the left neighbour); then tagOrder non-zero puts the tag
  // difference before the colour bytes.
  int pad = 0;
  int tagOrder = 0;
  // The tag mask for three-colour-byte pixels, whose tag mode may be any
  // value (8 keeps the whole byte); otherwise derived from tagBits.
  int tagMask = -1;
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

namespace detail {

// One step of a literal's codes: a byte difference or a tag difference,
// read from a stream.
struct LiteralStep {
  enum Kind { Byte, Tag2, Tag3, TagDiff } kind;
  int stream;
  int byte;  // Byte: which pixel byte
};

inline void CopyPixel(uint8_t* d, const uint8_t* s, int bpp) {
  if (bpp == 1) d[0] = s[0];
  else std::memcpy(d, s, 4);
}

// The shared reading of one symbol stream (streams[symbolStream]) with the
// literal codes spread over the streams as the steps say.
inline Page DecodeWith(const Params& p, const std::vector<std::vector<uint8_t>>& streams,
                       int symbolStream, const std::vector<LiteralStep>& steps, int tagMask) {
  Page page;
  const int bpp = p.bytesPerPixel;
  constexpr int kMargin = 64;
  const int stride = kMargin + p.width + kMargin;
  const uint8_t backgroundTag = static_cast<uint8_t>(p.backgroundTag & tagMask);
  // Two lines with background margins; values and mapped tags per column.
  std::vector<uint8_t> val[2], tag[2];
  for (int i = 0; i < 2; ++i) {
    val[i].assign(static_cast<size_t>(stride) * bpp, p.background);
    tag[i].assign(stride, backgroundTag);
  }
  int cur = 1, above = 0;
  page.pixels.resize(static_cast<size_t>(p.width) * p.height * bpp);
  page.tags.resize(static_cast<size_t>(p.width) * p.height);

  std::vector<BitReader> readers;
  readers.reserve(streams.size());
  for (const auto& st : streams) readers.emplace_back(st);
  BitReader& s0 = readers[static_cast<size_t>(symbolStream)];

  int list[5] = {0, 1, 2, 3, 4};
  int runEnded = 0;
  int table = 0;
  const long total = static_cast<long>(p.width) * p.height;
  long pos = 0;
  int x = 0;

  auto fail = [&](const std::string& why) {
    page.error = why + " at pixel " + std::to_string(pos);
    return page;
  };
  auto store = [&](const uint8_t* v, uint8_t t) {
    CopyPixel(&val[cur][static_cast<size_t>(kMargin + x) * bpp], v, bpp);
    tag[cur][kMargin + x] = t;
    CopyPixel(&page.pixels[static_cast<size_t>(pos) * bpp], v, bpp);
    page.tags[pos] = t;
    ++pos;
    if (++x == p.width) {
      x = 0;
      std::swap(cur, above);
      std::fill(val[cur].begin(), val[cur].end(), p.background);
      std::fill(tag[cur].begin(), tag[cur].end(), backgroundTag);
    }
  };

  for (;;) {
    int symbol;
    if (!SymbolCode(table).Read(s0, symbol)) return fail("symbol");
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
      uint8_t v[4] = {};
      CopyPixel(v, left, bpp);  // bytes the format does not code
      int t = 0;
      for (const LiteralStep& st : steps) {
        BitReader& r = readers[static_cast<size_t>(st.stream)];
        int d;
        if (st.kind == LiteralStep::Byte) {
          if (!ReadDifference(r, d)) return fail("difference of byte " + std::to_string(st.byte));
          v[st.byte] = static_cast<uint8_t>(left[st.byte] + d);
        } else if (st.kind == LiteralStep::TagDiff) {
          if (!ReadDifference(r, d)) return fail("tag difference");
          t = (tag[cur][kMargin + x - 1] + d) & tagMask;
        } else {
          if (!ReadTagDifference(r, st.kind == LiteralStep::Tag2 ? 2 : 3, d))
            return fail("tag difference");
          t = (tag[cur][kMargin + x - 1] + d) & tagMask;
        }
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
    if (!ReadRunLength(s0, length)) return fail("run length");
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
      CopyPixel(v, &val[line][static_cast<size_t>(kMargin + column) * bpp], bpp);
      store(v, tag[line][kMargin + column]);
    }
    runEnded = length != 17057 ? 1 : 0;
  }
  if (pos != total) return fail("page ended early");
  for (size_t i = 0; i < readers.size(); ++i)
    if (!readers[i].OnlyPaddingLeft())
      return fail("unread bits in stream " + std::to_string(i));
  page.ok = true;
  return page;
}

}  // namespace detail

// Rebuilds a page from its streams (as many as the plane mode writes).  On
// failure ok is false and error says where the reading stopped.
inline Page Decode(const Params& p, const std::vector<std::vector<uint8_t>>& streams) {
  using detail::LiteralStep;
  Page bad;
  const int bpp = p.bytesPerPixel;
  if ((bpp != 1 && bpp != 4) || p.width <= 0 || p.height <= 0 || p.period < 1 ||
      p.period > 32) {
    bad.error = "bad parameters";
    return bad;
  }
  const int tagMask = p.tagBits == 0 ? 0 : 0xFF >> ((8 - p.tagBits) & 31);
  const LiteralStep::Kind tagCode = p.tagBits == 2 ? LiteralStep::Tag2 : LiteralStep::Tag3;
  std::vector<LiteralStep> steps;
  switch (p.planeMode) {
    case 5: {
      if (static_cast<int>(streams.size()) < 1 + bpp) break;
      for (int b = 0; b < bpp; ++b) steps.push_back({LiteralStep::Byte, 1 + b, b});
      if (p.tagBits != 0) steps.push_back({tagCode, 0, 0});
      std::vector<std::vector<uint8_t>> used(streams.begin(), streams.begin() + 1 + bpp);
      return detail::DecodeWith(p, used, 0, steps, tagMask);
    }
    case 1: {
      if (streams.empty()) break;
      std::vector<std::vector<uint8_t>> used(streams.begin(), streams.begin() + 1);
      if (bpp == 1) {
        steps.push_back({LiteralStep::Byte, 0, 0});
        if (p.tagBits != 0) steps.push_back({tagCode, 0, 0});
        return detail::DecodeWith(p, used, 0, steps, tagMask);
      }
      if (p.pad == 0) {
        for (int b = 0; b < 4; ++b) steps.push_back({LiteralStep::Byte, 0, b});
        return detail::DecodeWith(p, used, 0, steps, 0);
      }
      const int first = p.pad == 1 ? 1 : 0;
      const int mask = p.tagMask >= 0 ? p.tagMask : tagMask;
      const bool tagged = p.tagBits != 0;
      if (tagged && p.tagOrder != 0) steps.push_back({LiteralStep::TagDiff, 0, 0});
      for (int b = first; b < first + 3; ++b) steps.push_back({LiteralStep::Byte, 0, b});
      if (tagged && p.tagOrder == 0) steps.push_back({LiteralStep::TagDiff, 0, 0});
      return detail::DecodeWith(p, used, 0, steps, mask);
    }
    case 4: {
      if (static_cast<int>(streams.size()) < bpp) break;
      // Each plane's stream alone, as a page of one-byte pixels.
      Params one = p;
      one.bytesPerPixel = 1;
      steps.push_back({LiteralStep::Byte, 0, 0});
      if (p.tagBits != 0) steps.push_back({tagCode, 0, 0});
      Page page;
      for (int k = 0; k < bpp; ++k) {
        const Page plane = detail::DecodeWith(one, {streams[static_cast<size_t>(k)]}, 0, steps,
                                              tagMask);
        if (!plane.ok) {
          page.error = "plane " + std::to_string(k) + ": " + plane.error;
          return page;
        }
        if (k == 0) {
          page.pixels.assign(plane.pixels.size() * static_cast<size_t>(bpp), 0);
          page.tags = plane.tags;
          page.events = plane.events;
        } else if (plane.tags != page.tags || plane.events.size() != page.events.size()) {
          page.error = "plane " + std::to_string(k) + " disagrees with plane 0";
          return page;
        }
        for (size_t i = 0; i < plane.pixels.size(); ++i)
          page.pixels[i * static_cast<size_t>(bpp) + static_cast<size_t>(k)] = plane.pixels[i];
      }
      page.ok = true;
      return page;
    }
    default:
      break;
  }
  bad.error = "bad parameters";
  return bad;
}

}  // namespace alla2_reader
