// The printer's reading of LRLE2 streams, for tests.
//
// Written from the stream's description: every record starts with two
// bytes.  Top three bits 6: a group header (code, total - 1), whose
// literal values follow; codes C0..C2 are periods of k copies of the
// previous pixel and then a literal, C4..C6 a literal and then k copies of
// it.  Otherwise bits 4 and 3 both set: a long item (symbol in bits 7-5,
// count - 1 in the low 11 bits).  Otherwise a pair (symbols in bits 7-5
// and 4-2, counts - 1 in 5 bits each).  Symbols 0..4 copy pixels from the
// match mode's reference (0 left, 1 above, 2 above-left, 3 above-right, 4
// two to the right above, or the period back on the line), symbol 5 is
// literal pixels, given whole after the record.  Where literal bytes go
// depends on the plane mode: 1 all in stream 0 after their record; 5 the
// records in stream 0 and byte k of each pixel in stream 1 + k; 4 one
// stream per plane, each read alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace lrle2_reader {

struct Params {
  int width = 0;
  int height = 0;
  int bytesPerPixel = 4;     // 1 or 4
  uint8_t background = 0xFF; // every byte outside the page
  int period = 1;
  int planeMode = 5;
  // Plane mode 1, four-byte pixels: the colour bytes each literal carries
  // (0..3, or three of them for pixels with a pad byte).
  int firstByte = 0;
  int colourBytes = 4;
};

enum class RecordKind { Long, Pair, Group };

struct Record {
  RecordKind kind;
  int symbol1 = 0, count1 = 0;  // long: its item; group: code and total
  int symbol2 = 0, count2 = 0;  // pair: its second item
};

struct Page {
  bool ok = false;
  std::string error;
  std::vector<uint8_t> pixels;  // height * width * bytesPerPixel
  std::vector<Record> records;
};

namespace detail {

// Pixels are 1 or 4 bytes; a fixed-size copy keeps every copy in bounds.
inline void CopyPixel(uint8_t* d, const uint8_t* s, int bpp) {
  if (bpp == 1) d[0] = s[0];
  else std::memcpy(d, s, 4);
}

struct ByteReader {
  const std::vector<uint8_t>* bytes;
  size_t pos = 0;
  bool Get(uint8_t& b) {
    if (pos >= bytes->size()) return false;
    b = (*bytes)[pos++];
    return true;
  }
  bool AtEnd() const { return pos == bytes->size(); }
};

// records: the stream of the records; literals[b]: the stream of byte b of
// each literal pixel (the same reader for several bytes in plane mode 1).
inline Page DecodeWith(const Params& p, ByteReader& records, std::vector<ByteReader*> literals,
                       const std::vector<int>& literalBytes) {
  Page page;
  const int bpp = p.bytesPerPixel;
  constexpr int kMargin = 64;
  const int stride = kMargin + p.width + kMargin;
  std::vector<uint8_t> val[2];
  for (auto& v : val) v.assign(static_cast<size_t>(stride) * bpp, p.background);
  int cur = 1, above = 0, x = 0;
  const long total = static_cast<long>(p.width) * p.height;
  long pos = 0;
  page.pixels.resize(static_cast<size_t>(total) * bpp);

  auto fail = [&](const std::string& why) {
    page.error = why + " at pixel " + std::to_string(pos);
    return page;
  };
  auto at = [&](int line, int column) {
    return &val[line][static_cast<size_t>(kMargin + column) * bpp];
  };
  auto store = [&](const uint8_t* v) {
    CopyPixel(at(cur, x), v, bpp);
    CopyPixel(&page.pixels[static_cast<size_t>(pos) * bpp], v, bpp);
    ++pos;
    if (++x == p.width) {
      x = 0;
      std::swap(cur, above);
      std::fill(val[cur].begin(), val[cur].end(), p.background);
    }
  };
  // One literal pixel; bytes not carried are the left neighbour's.
  auto literal = [&]() -> bool {
    if (pos >= total) return false;
    uint8_t v[4] = {};
    CopyPixel(v, at(cur, x - 1), bpp);
    for (size_t i = 0; i < literalBytes.size(); ++i)
      if (!literals[i]->Get(v[literalBytes[i] & 3])) return false;
    store(v);
    return true;
  };
  auto copy = [&](int mode, int n) -> bool {
    if (pos + n > total) return false;
    for (int i = 0; i < n; ++i) {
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
      CopyPixel(v, at(line, column), bpp);
      store(v);
    }
    return true;
  };
  auto item = [&](int symbol, int count) -> bool {
    if (symbol == 5) {
      for (int i = 0; i < count; ++i)
        if (!literal()) return false;
      return true;
    }
    return copy(symbol, count);
  };

  while (!records.AtEnd()) {
    uint8_t b0, b1;
    if (!records.Get(b0) || !records.Get(b1)) return fail("record cut short");
    if ((b0 >> 5) == 6) {
      int k;
      bool copiesFirst;
      if (b0 >= 0xC0 && b0 <= 0xC2) k = b0 - 0xBF, copiesFirst = true;
      else if (b0 >= 0xC4 && b0 <= 0xC6) k = b0 - 0xC3, copiesFirst = false;
      else return fail("unknown group code");
      const int n = b1 + 1;
      if (n % (k + 1) != 0) return fail("group total not whole periods");
      page.records.push_back({RecordKind::Group, b0, n, 0, 0});
      for (int period = 0; period < n / (k + 1); ++period) {
        if (copiesFirst) {
          if (!copy(0, k) || !literal()) return fail("group");
        } else {
          if (!literal() || !copy(0, k)) return fail("group");
        }
      }
    } else if ((b0 & 0x18) == 0x18) {
      const int s = b0 >> 5, n = (((b0 & 7) << 8) | b1) + 1;
      page.records.push_back({RecordKind::Long, s, n, 0, 0});
      if (!item(s, n)) return fail("long item");
    } else {
      const int s1 = b0 >> 5, s2 = (b0 >> 2) & 7;
      const int n1 = (((b0 & 3) << 3) | (b1 >> 5)) + 1, n2 = (b1 & 31) + 1;
      if (s1 > 5 || s2 > 5) return fail("pair symbol");
      page.records.push_back({RecordKind::Pair, s1, n1, s2, n2});
      if (!item(s1, n1) || !item(s2, n2)) return fail("pair");
    }
  }
  if (pos != total) return fail("page ended early");
  for (ByteReader* r : literals)
    if (!r->AtEnd()) return fail("unread literal bytes");
  page.ok = true;
  return page;
}

}  // namespace detail

inline Page Decode(const Params& p, const std::vector<std::vector<uint8_t>>& streams) {
  Page bad;
  const int bpp = p.bytesPerPixel;
  if ((bpp != 1 && bpp != 4) || p.width <= 0 || p.height <= 0 || p.period < 1 ||
      p.period > 32) {
    bad.error = "bad parameters";
    return bad;
  }
  std::vector<detail::ByteReader> r;
  for (const auto& s : streams) r.push_back(detail::ByteReader{&s, 0});
  switch (p.planeMode) {
    case 1: {
      if (r.empty() ||
          (bpp == 4 && (p.firstByte < 0 || p.colourBytes < 1 || p.firstByte + p.colourBytes > 4)))
        break;
      std::vector<detail::ByteReader*> lit;
      std::vector<int> bytes;
      for (int b = 0; b < (bpp == 1 ? 1 : p.colourBytes); ++b) {
        lit.push_back(&r[0]);
        bytes.push_back(bpp == 1 ? 0 : p.firstByte + b);
      }
      // The literals follow their records in the one stream, so the end
      // check of the literal readers is the end of that stream.
      return detail::DecodeWith(p, r[0], lit, bytes);
    }
    case 5: {
      if (static_cast<int>(r.size()) < 1 + bpp) break;
      std::vector<detail::ByteReader*> lit;
      std::vector<int> bytes;
      for (int b = 0; b < bpp; ++b) {
        lit.push_back(&r[static_cast<size_t>(1 + b)]);
        bytes.push_back(b);
      }
      return detail::DecodeWith(p, r[0], lit, bytes);
    }
    case 4: {
      if (static_cast<int>(r.size()) < bpp) break;
      Params one = p;
      one.bytesPerPixel = 1;
      Page page;
      for (int k = 0; k < bpp; ++k) {
        detail::ByteReader& s = r[static_cast<size_t>(k)];
        const Page plane = detail::DecodeWith(one, s, {&s}, {0});
        if (!plane.ok) {
          page.error = "plane " + std::to_string(k) + ": " + plane.error;
          return page;
        }
        if (k == 0) {
          page.pixels.assign(plane.pixels.size() * static_cast<size_t>(bpp), 0);
          page.records = plane.records;
        } else if (plane.records.size() != page.records.size()) {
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

}  // namespace lrle2_reader
