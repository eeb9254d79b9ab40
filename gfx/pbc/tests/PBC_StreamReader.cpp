// The stream as the printer reads it.  Codes are looked up as bit strings
// exactly as the format's tables print them.
#include "gfx/pbc/tests/PBC_StreamReader.h"

#include <array>
#include <map>
#include <stdexcept>

namespace {

// Bits come most significant first within each byte. The vector is held by reference, so it has to
// outlive the reader.
struct StreamBits {
  explicit StreamBits(const std::vector<uint8_t>& b) : bytes(b) {}
  const std::vector<uint8_t>& bytes;
  size_t bit = 0;
  std::string taken;  // bits of the current operation

  // Every read passes through here, so taken records prefix, sign and extra bits alike until the
  // main loop clears it for the next operation.
  int next() {
    if (bit >= bytes.size() * 8) throw std::runtime_error("stream ends inside a code");
    const int b = (bytes[bit / 8] >> (7 - bit % 8)) & 1;
    ++bit;
    taken += b ? '1' : '0';
    return b;
  }
  // With n = 0 nothing is read and the result is 0, which the run lengths without extra bits rely
  // on.
  uint32_t number(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | static_cast<uint32_t>(next());
    return v;
  }
  // Reads bits until they spell one of the table's codes.
  template <typename T>
  T lookup(const std::map<std::string, T>& table, const char* what) {
    std::string code;
    // Within each table no code is the start of another, so the first match is the right one and
    // the order of the map does not matter.
    while (code.size() < 24) {
      code += next() ? '1' : '0';
      auto it = table.find(code);
      if (it != table.end()) return it->second;
    }
    throw std::runtime_error(std::string("no ") + what + " code " + code);
  }
};

// Symbol tables; 6 is the control symbol (toggle or end).
const std::map<std::string, int> kTableToggle0 = {{"10", 0},    {"0", 1},     {"110", 2},  {"11100", 3},
                                                  {"11101", 4}, {"11110", 5}, {"11111", 6}};
const std::map<std::string, int> kTableToggle1 = {{"0", 0},     {"10", 1},    {"110", 2},  {"11100", 3},
                                                  {"11101", 4}, {"11110", 5}, {"11111", 6}};

struct LengthClass {
  uint32_t base;
  int extra;
};
// The classes join without gaps: 100 covers 4 and 5, 101 covers 6 to 9, and the last one ends at
// 674 + 16383 = 17057.
const std::map<std::string, LengthClass> kRunLengths = {
    {"00", {1, 0}},       {"010", {2, 0}},      {"011", {3, 0}},      {"100", {4, 1}},
    {"101", {6, 2}},      {"110", {10, 4}},     {"111000", {26, 3}},  {"111001", {34, 3}},
    {"111010", {42, 3}},  {"111011", {50, 4}},  {"111100", {66, 5}},  {"111101", {98, 6}},
    {"111110", {162, 9}}, {"111111", {674, 14}},
};

// Small differences are whole codes; the classes take a sign bit and extra
// bits after them.
struct DiffClass {
  int fixed;  // the difference itself when extra < 0
  int base;
  int extra;
};
const std::map<std::string, DiffClass> kDiffs = {
    {"000", {0, 0, -1}}, {"001", {1, 0, -1}}, {"010", {-1, 0, -1}}, {"011", {0, 2, 1}},
    {"100", {0, 4, 2}},  {"101", {0, 8, 3}},  {"110", {0, 16, 5}},  {"1110", {0, 48, 5}},
    {"1111", {0, 80, 6}},
};

constexpr uint64_t kChunk = 17057;

using Pixel = std::array<uint8_t, 4>;

struct Picture {
  Picture(uint32_t w, uint32_t r, int c, uint8_t fillByte)
      : width(w), rows(r), channels(c), fill{fillByte, fillByte, fillByte, fillByte},
        previous(w, fill), current(w, fill) {}
  uint32_t width, rows;
  int channels;  // source bytes per pixel
  Pixel fill;
  std::vector<Pixel> previous, current;
  uint32_t x = 0, row = 0;
  std::vector<uint8_t> out;

  bool same(const Pixel& a, const Pixel& b) const {
    for (int k = 0; k < channels; ++k)
      if (a[k] != b[k]) return false;
    return true;
  }
  // Signed arithmetic keeps x - 1 at column 0 from wrapping. Before the first row is complete,
  // previous holds only fill, so row 0 needs no case of its own.
  Pixel up(int64_t dx) const {
    const int64_t i = static_cast<int64_t>(x) + dx;
    return (i < 0 || i >= static_cast<int64_t>(width)) ? fill : previous[static_cast<size_t>(i)];
  }
  // Left of column 0 is the fill, not the end of the row above. Callers pass negative offsets
  // only, so there is no check on the right.
  Pixel here(int64_t dx) const {
    const int64_t i = static_cast<int64_t>(x) + dx;
    return i < 0 ? fill : current[static_cast<size_t>(i)];
  }
  // The pixel predictor id gives at the current position.
  Pixel predicted(int id) const {
    switch (id) {
      case 0: return here(-1);
      case 1: return up(-1);
      case 2: return up(0);
      case 3: return up(1);
      default: return channels == 1 ? here(-8) : up(2);
    }
  }
  void put(const Pixel& p) {
    if (row >= rows) throw std::runtime_error("pixels past the last row");
    current[x++] = p;
    // The row change happens here, inside put, so a run can cross rows: the next prediction
    // already sees the finished row as previous.
    if (x == width) {
      for (const Pixel& q : current)
        for (int k = 0; k < channels; ++k) out.push_back(q[k]);
      previous = current;
      current.assign(width, fill);
      x = 0;
      ++row;
    }
  }
};

}  // namespace

PbcReadResult pbcReadStream(const std::vector<uint8_t>& stream, uint32_t width, uint32_t rows,
                            int bitsPerPixel) {
  PbcReadResult result;
  Picture pic(width, rows, bitsPerPixel / 8, bitsPerPixel == 8 ? 0x00 : 0xFF);

  // Starting order of the move-to-front list: left, up, up-left, up-right, far. It has to equal
  // the coder's, since runs name positions and not predictors.
  std::array<int, 5> list = {0, 2, 1, 3, 4};
  int adjust = 0;
  int toggle = 0;
  StreamBits in(stream);
  try {
    for (;;) {
      in.taken.clear();
      PbcReadOp op;
      op.symbol = in.lookup(toggle ? kTableToggle1 : kTableToggle0, "symbol");
      if (op.symbol == 6) {
        // After the control symbol a 0 bit toggles the tables, while 111 ends the stream. A toggle
        // leaves list and adjust as they are.
        if (in.next() == 0) {
          toggle ^= 1;
          ++result.toggles;
          op.kind = 'T';
        } else {
          if (in.number(2) != 3) throw std::runtime_error("unknown control code");
          while (in.bit % 8 != 0)
            if (in.next() != 1) throw std::runtime_error("padding bit 0");
          if (in.bit != stream.size() * 8) throw std::runtime_error("bytes after the end code");
          op.kind = 'E';
          op.bits = in.taken;
          result.ops.push_back(op);
          break;
        }
      } else if (op.symbol == 0) {
        op.kind = 'L';
        Pixel p = pic.here(-1);
        for (int k = 0; k < pic.channels; ++k) {
          const DiffClass cls = in.lookup(kDiffs, "difference");
          int d = cls.fixed;
          if (cls.extra >= 0) {
            const int negative = in.next();
            const int magnitude = cls.base + static_cast<int>(in.number(cls.extra));
            d = negative ? -magnitude : magnitude;
          }
          op.diffs.push_back(d);
          // The sum wraps modulo 256: from a left value of 0, a difference of -56 gives 200.
          p[k] = static_cast<uint8_t>(p[k] + d);
        }
        // A 24-bit pixel has no coded fourth byte, so it is held at the fill's value.
        p[3] = pic.channels == 3 ? 0xFF : p[3];
        pic.put(p);
        adjust = 0;
      } else {
        op.kind = 'R';
        // After a run that set adjust, position 1 cannot be named, so symbols count from position
        // 2: symbol 3 then means position 4.
        const int position = op.symbol + adjust;
        if (position > 5) throw std::runtime_error("run names list position 6");
        op.predictor = list[position - 1];
        const LengthClass cls = in.lookup(kRunLengths, "run length");
        op.length = cls.base + in.number(cls.extra);
        // The prediction is taken afresh for each pixel because put moves the position and may
        // change the row.
        for (uint64_t i = 0; i < op.length; ++i) pic.put(pic.predicted(op.predictor));
        // Taking position 4 of 0 2 1 3 4 leaves 3 0 2 1 4.
        for (int p = position - 1; p > 0; --p) list[p] = list[p - 1];
        list[0] = op.predictor;
        // After exactly 17057 pixels the same predictor may go on in another chunk, so position 1
        // must stay nameable.
        adjust = op.length % kChunk != 0 ? 1 : 0;
      }
      op.bits = in.taken;
      result.ops.push_back(op);
    }
    if (pic.row != rows || pic.x != 0) throw std::runtime_error("stream ends before the last row");
    result.ok = true;
  } catch (const std::exception& e) {
    result.error = e.what();
  }
  // After an error this still hands over the rows completed so far, without the unfinished one.
  result.pixels = std::move(pic.out);
  return result;
}
