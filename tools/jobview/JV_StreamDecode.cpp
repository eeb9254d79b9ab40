// Readers of one-stream ALLA2 pages and of LRLE2 pages.
#include "tools/jobview/JV_StreamDecode.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace jobview {
namespace {

// Turns two run-and-literal codings into one flat pixel buffer, filled in reading order. The
// decoders share Lines, which keeps the current line and the one above with margins around them,
// so runs copy from neighbours without edge cases. DecodeALLA2 takes symbols, run lengths and byte
// differences from BitReader. The LRLE2 entry points bring their input to one form for ReadLRLE2,
// whose two-byte records ParseRecord checks. BadSize has to pass before a Lines is built. A
// decoder succeeds only when the page is filled exactly and its input is used up, or its end is
// reported through used.
constexpr int kBytes = 4;
constexpr uint8_t kBackground = 0xFF;
constexpr int kMargin = 64;  // beyond any reference of a match mode or period
// Stays below kMargin, so a look back of one period never leaves the left margin: column 0 with
// period 32 reads column -32.
constexpr int32_t kMaxPeriod = 32;
// The most one run code can say: the last class starts at 674 and has 14 extra bits, 674 + 16383 =
// 17057.
constexpr int32_t kLongestPiece = 17057;

// Two lines with background margins; pixels of `bytes` bytes are written to
// the page as they are made.
class Lines {
 public:
  Lines(int32_t width, int32_t height, int32_t period, std::vector<uint8_t>* out,
        int bytes = kBytes, uint8_t background = kBackground)
      : width_(width), period_(period), bytes_(bytes), background_(background),
        total_(static_cast<int64_t>(width) * height), out_(out) {
    // Both lines start as background, so the first line of the page has a background line above
    // it.
    for (auto& l : line_)
      l.assign(static_cast<size_t>(kMargin + width + kMargin) * bytes_, background_);
    // Sized before decoding starts: when a decode fails midway, the caller's buffer holds the
    // pixels made so far and zeros after them.
    out_->assign(static_cast<size_t>(total_) * bytes_, 0);
  }
  int64_t left() const { return total_ - pos_; }
  bool done() const { return pos_ == total_; }
  int64_t position() const { return pos_; }
  // At column 0 this is the margin, so the neighbour is background and not the last pixel of the
  // previous line.
  const uint8_t* Left() const { return At(cur_, x_ - 1); }
  // Has no bound of its own: callers test done() or left() first.
  void Put(const uint8_t* v) {
    std::memcpy(At(cur_, x_), v, static_cast<size_t>(bytes_));
    std::memcpy(&(*out_)[static_cast<size_t>(pos_) * bytes_], v, static_cast<size_t>(bytes_));
    ++pos_;
    if (++x_ == width_) {
      x_ = 0;
      // The finished line becomes the one above; the older buffer is wiped and becomes the current
      // line.
      cur_ ^= 1;
      std::fill(line_[cur_].begin(), line_[cur_].end(), background_);
    }
  }
  // n pixels of match mode m; false past the page.
  bool Copy(int mode, int64_t n) {
    // Tested before the first pixel, so a run is copied whole or not at all. It may cross line
    // ends.
    if (n > left()) return false;
    for (int64_t i = 0; i < n; ++i) {
      // Worked out again for each pixel, because Put swaps the lines at a line end. Going pixel by
      // pixel also lets a run read what it has just made: mode 0 spreads the left neighbour over
      // the whole run.
      const int above = cur_ ^ 1;
      const uint8_t* src;
      switch (mode) {
        case 0: src = At(cur_, x_ - 1); break;
        case 1: src = At(above, x_); break;
        case 2: src = At(above, x_ - 1); break;
        case 3: src = At(above, x_ + 1); break;
        // With period 1 the look back would equal mode 0, so mode 4 then means two to the right
        // above. From the last column that is width + 1, inside the right margin.
        default: src = period_ != 1 ? At(cur_, x_ - period_) : At(above, x_ + 2); break;
      }
      uint8_t v[kBytes];
      std::memcpy(v, src, static_cast<size_t>(bytes_));
      Put(v);
    }
    return true;
  }

 private:
  // Valid columns run from -kMargin to width + kMargin - 1.
  uint8_t* At(int line, int32_t column) {
    return &line_[line][static_cast<size_t>(kMargin + column) * bytes_];
  }
  const uint8_t* At(int line, int32_t column) const {
    return &line_[line][static_cast<size_t>(kMargin + column) * bytes_];
  }
  int32_t width_, period_;
  int bytes_;
  uint8_t background_;
  int64_t total_;
  int64_t pos_ = 0;
  int32_t x_ = 0;
  int cur_ = 0;
  std::vector<uint8_t> line_[2];
  std::vector<uint8_t>* out_;
};

// True means refused, the reverse of the decoders' results. Sides of at most 32767 keep a page to
// 1073676289 pixels.
bool BadSize(int32_t width, int32_t height, int32_t period, std::string* error) {
  if (width < 1 || height < 1 || width > 0x7FFF || height > 0x7FFF || period < 1 ||
      period > kMaxPeriod) {
    *error = "page size or period out of range";
    return true;
  }
  return false;
}

// Holds a reference to the bytes, so the vector must outlive the reader. The position may move
// past the end; Skip and Read then return false.
class BitReader {
 public:
  explicit BitReader(const std::vector<uint8_t>& b) : b_(b) {}
  // The next n bits (at most 24), zero beyond the end.
  uint32_t Peek(int n) const {
    // Without this the last shift would be by 32, which is undefined for a 32-bit value.
    if (n == 0) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const size_t at = pos_ / 8 + static_cast<size_t>(i);
      v = (v << 8) | (at < b_.size() ? b_[at] : 0u);
    }
    // Drops the bits of the first byte already read, at most 7, which leaves 25 good ones. At bit
    // 11 the load starts at byte 1 and is shifted left by 3.
    return (v << (pos_ % 8)) >> (32 - n);
  }
  bool Skip(int n) {
    pos_ += static_cast<size_t>(n);
    return pos_ <= b_.size() * 8;
  }
  // On failure *v still gets a value, filled up with zeros, so test the result before using it.
  bool Read(int n, uint32_t* v) {
    *v = Peek(n);
    return Skip(n);
  }
  // The bits up to the next byte boundary are all 1 (the padding of a
  // stream's end); the bytes read, that boundary included.
  bool SkipPadding(size_t* bytes) {
    // At bit 13 three bits remain and must be 111; on a byte boundary n is 0 and the test passes.
    const int n = static_cast<int>((8 - pos_ % 8) % 8);
    if (Peek(n) != (1u << n) - 1 || !Skip(n)) return false;
    *bytes = pos_ / 8;
    return true;
  }
  // Fewer than 8 bits left, all of them 1.
  bool OnlyPadding() const {
    const size_t total = b_.size() * 8;
    // Eight bits or more left are unread data, not padding.
    if (pos_ > total || total - pos_ >= 8) return false;
    const int n = static_cast<int>(total - pos_);
    return n == 0 || Peek(n) == (1u << n) - 1;
  }

 private:
  const std::vector<uint8_t>& b_;
  size_t pos_ = 0;
};

// Symbol of table 0 or 1 (the tables differ in which of run 0 and the
// literal has the one-bit code).
bool ReadSymbol(BitReader& r, int table, int* symbol) {
  // Five bits hold the longest code. Peek may show zeros past the end, so a short last code can
  // still be recognised, and Skip tells whether its bits were really there.
  const uint32_t v = r.Peek(5);
  if ((v >> 4) == 0) {
    *symbol = table == 0 ? 0 : 5;
    return r.Skip(1);
  }
  if ((v >> 3) == 2) {
    *symbol = table == 0 ? 5 : 0;
    return r.Skip(2);
  }
  if ((v >> 2) == 6) {
    *symbol = 1;
    return r.Skip(3);
  }
  *symbol = v == 0x1F ? 6 : static_cast<int>(v - 0x1C) + 2;  // 11100..11110: 2, 3, 4
  return r.Skip(5);
}

// 00 is 1; 01 and one bit give 2..3; 100 and one bit 4..5; 101 and two bits 6..9; 110 and four
// bits 10..25; 111 is followed by a three-bit class. Thus 111 011 0101 is class 3 with 5 extra: 50
// + 5 = 55.
bool ReadRunLength(BitReader& r, int32_t* length) {
  // Each base is the previous one plus the size of its class, as in 162 + 512 = 674, so changing a
  // bit count moves all later bases.
  static const int32_t kClassBase[8] = {26, 34, 42, 50, 66, 98, 162, 674};
  static const int kClassBits[8] = {3, 3, 3, 4, 5, 6, 9, 14};
  uint32_t h, x;
  if (!r.Read(2, &h)) return false;
  if (h == 0) return *length = 1, true;
  if (h == 1) return r.Read(1, &x) && (*length = 2 + static_cast<int32_t>(x), true);
  uint32_t b;
  if (!r.Read(1, &b)) return false;
  if (h == 2) {
    if (b == 0) return r.Read(1, &x) && (*length = 4 + static_cast<int32_t>(x), true);
    return r.Read(2, &x) && (*length = 6 + static_cast<int32_t>(x), true);
  }
  if (b == 0) return r.Read(4, &x) && (*length = 10 + static_cast<int32_t>(x), true);
  uint32_t c;
  if (!r.Read(3, &c) || !r.Read(kClassBits[c], &x)) return false;
  *length = kClassBase[c] + static_cast<int32_t>(x);
  return true;
}

// A byte difference: 000 is 0; then a prefix names a magnitude range and
// its sign, and extra bits the magnitude within it.
bool ReadDifference(BitReader& r, int* d) {
  uint32_t p;
  if (!r.Read(3, &p)) return false;
  if (p == 0) return *d = 0, true;
  if (p == 1) return *d = 1, true;
  if (p == 2) return *d = -1, true;
  uint32_t s, x;
  if (!r.Read(1, &s)) return false;
  int bits, low;
  // The lowest bit is the sign, 0 for plus: 1001 then 10 reads as -(4 + 2) = -6.
  const uint32_t prefix = (p << 1) | s;  // 4 bits
  int sign;
  switch (prefix) {
    case 6: case 7: bits = 1; low = 2; sign = prefix == 6 ? 1 : -1; break;
    case 8: case 9: bits = 2; low = 4; sign = prefix == 8 ? 1 : -1; break;
    case 10: case 11: bits = 3; low = 8; sign = prefix == 10 ? 1 : -1; break;
    case 12: case 13: bits = 5; low = 16; sign = prefix == 12 ? 1 : -1; break;
    default: {
      uint32_t t;
      if (!r.Read(1, &t)) return false;
      // The fifth bit takes over as the sign: 11100 and 11101 cover 48..79, 11110 and 11111 start
      // at 80.
      const uint32_t five = (prefix << 1) | t;  // 1110x, 1111x
      bits = five < 30 ? 5 : 6;
      low = five < 30 ? 48 : 80;
      sign = (five & 1) == 0 ? 1 : -1;
      break;
    }
  }
  if (!r.Read(bits, &x)) return false;
  const int m = low + static_cast<int>(x);
  // Six extra bits reach 80 + 63 = 143, so magnitudes outside -128..127 have to be refused here.
  if ((sign > 0 && m > 127) || m > 128) return false;
  *d = sign * m;
  return true;
}

// pos is also the count of bytes consumed, which ReadLRLE2 compares with the sizes at the end.
struct ByteReader {
  const std::vector<uint8_t>* b;
  size_t pos;
  bool Get(uint8_t* v) {
    if (pos >= b->size()) return false;
    *v = (*b)[pos++];
    return true;
  }
};

enum class Rec { Long, Pair, Group };

// One LRLE2 record's two bytes, checked; for a group, the period length
// (k + 1), whether copies come first, and the total.
struct Record {
  Rec kind;
  // A pair sets all four. A long item sets only s1 and n1, a group only n1 of these; the others
  // are left unset and must not be read.
  int s1, s2;
  int32_t n1, n2;
  int k;
  bool copiesFirst;
};

bool ParseRecord(uint8_t b0, uint8_t b1, Record* rec, std::string* why) {
  // Tested first, because 0xD8 to 0xDF also carry the two bits that mark a long item.
  if ((b0 >> 5) == 6) {
    rec->kind = Rec::Group;
    if (b0 >= 0xC0 && b0 <= 0xC2) {
      rec->k = b0 - 0xBF;
      rec->copiesFirst = true;
    } else if (b0 >= 0xC4 && b0 <= 0xC6) {
      rec->k = b0 - 0xC3;
      rec->copiesFirst = false;
    } else {
      *why = "unknown group code";
      return false;
    }
    // Lengths are stored less one. 0xC1 0x05 has k = 2 and total 6: two periods of two copies and
    // a literal.
    rec->n1 = b1 + 1;
    if (rec->n1 % (rec->k + 1) != 0) {
      *why = "group total not whole periods";
      return false;
    }
    return true;
  }
  // Both bits set would mean a second symbol of 6 or 7, which a pair cannot have, so the pattern
  // is free to mark a long item with an 11-bit length. 0xB9 0x00 is symbol 5 with 256 + 1 = 257
  // pixels.
  if ((b0 & 0x18) == 0x18) {
    rec->kind = Rec::Long;
    rec->s1 = b0 >> 5;
    rec->n1 = (((b0 & 7) << 8) | b1) + 1;
    return true;
  }
  rec->kind = Rec::Pair;
  rec->s1 = b0 >> 5;
  rec->s2 = (b0 >> 2) & 7;
  // The first length straddles the two bytes. 0x15 0x43 is symbol 0 for (1 * 8 + 2) + 1 = 11
  // pixels, then symbol 5 for 4.
  rec->n1 = (((b0 & 3) << 3) | (b1 >> 5)) + 1;
  rec->n2 = (b1 & 31) + 1;
  if (rec->s1 > 5 || rec->s2 > 5) {
    *why = "pair symbol";
    return false;
  }
  return true;
}

// The bytes of the records of a page sent in one piece with its literal
// planes, and its literal count: the records are read until they cover the
// page.
bool SplitSeparated(int64_t total, const std::vector<uint8_t>& piece, size_t* recordBytes,
                    int64_t* literals, std::string* error) {
  int64_t covered = 0, lit = 0;
  size_t at = 0;
  // Only adds up lengths. A last record that overshoots the page passes here and is refused by
  // ReadLRLE2.
  while (covered < total) {
    if (at + 2 > piece.size()) {
      *error = "records end before the page";
      return false;
    }
    Record rec;
    std::string why;
    if (!ParseRecord(piece[at], piece[at + 1], &rec, &why)) {
      *error = why;
      return false;
    }
    at += 2;
    switch (rec.kind) {
      case Rec::Group:
        covered += rec.n1;
        // Each period holds one literal.
        lit += rec.n1 / (rec.k + 1);
        break;
      case Rec::Long:
        covered += rec.n1;
        if (rec.s1 == 5) lit += rec.n1;
        break;
      case Rec::Pair:
        covered += rec.n1 + rec.n2;
        if (rec.s1 == 5) lit += rec.n1;
        if (rec.s2 == 5) lit += rec.n2;
        break;
    }
  }
  *recordBytes = at;
  *literals = lit;
  return true;
}

}  // namespace

// Reads symbols until the end marker; a full page does not stop the loop by itself, so the marker
// must be there.
bool DecodeALLA2(int32_t width, int32_t height, int32_t period, int32_t bytes,
                 uint8_t background, const std::vector<const std::vector<uint8_t>*>& streams,
                 std::vector<uint8_t>* pixels, size_t* used, std::string* error) {
  if (BadSize(width, height, period, error)) return false;
  if ((bytes != 1 && bytes != kBytes) ||
      (streams.size() != 1 && streams.size() != static_cast<size_t>(1 + bytes))) {
    *error = "unknown ALLA2 stream layout";
    return false;
  }
  std::vector<BitReader> readers;
  readers.reserve(streams.size());
  for (const std::vector<uint8_t>* stream : streams) readers.emplace_back(*stream);
  // r and differences point into readers, which must not grow from here on.
  BitReader& r = readers[0];
  // Where each pixel byte's differences are: after their symbol in one
  // stream, or each byte in a stream of its own.
  BitReader* differences[kBytes];
  for (int b = 0; b < bytes; ++b)
    differences[b] = streams.size() == 1 ? &r : &readers[static_cast<size_t>(1 + b)];
  Lines lines(width, height, period, pixels, bytes, background);
  // Match modes, most recently used first.
  int list[5] = {0, 1, 2, 3, 4};
  int runEnded = 0, table = 0;
  auto fail = [&](const char* why) {
    *error = std::string(why) + " at pixel " + std::to_string(lines.position());
    return false;
  };
  for (;;) {
    int symbol;
    if (!ReadSymbol(r, table, &symbol)) return fail("stream ends inside a symbol");
    if (symbol == 6) {
      uint32_t bit;
      if (!r.Read(1, &bit)) return fail("stream ends inside an escape");
      if (bit == 0) {
        // The list and runEnded are kept, so only the meaning of the two shortest codes changes.
        table ^= 1;
        continue;
      }
      uint32_t rest;
      if (!r.Read(2, &rest) || rest != 3) return fail("bad end marker");
      break;
    }
    if (symbol == 5) {
      if (lines.done()) return fail("literal past the page");
      uint8_t v[kBytes];
      const uint8_t* left = lines.Left();
      for (int b = 0; b < bytes; ++b) {
        int d;
        if (!ReadDifference(*differences[b], &d)) return fail("bad difference");
        // Wraps modulo 256: a left byte of 0xFF with difference 2 gives 0x01.
        v[b] = static_cast<uint8_t>(left[b] + d);
      }
      lines.Put(v);
      runEnded = 0;
      continue;
    }
    // Right after a run its own mode, at the front, is skipped. From the initial list, symbol 2
    // picks mode 2 and leaves 2, 0, 1, 3, 4; a following symbol 0 means index 1, mode 0.
    const int index = symbol + runEnded;
    if (index > 4) return fail("run symbol beyond the list");
    const int mode = list[index];
    for (int i = index; i > 0; --i) list[i] = list[i - 1];
    list[0] = mode;
    int32_t length;
    if (!ReadRunLength(r, &length)) return fail("stream ends inside a run length");
    if (length > kLongestPiece) return fail("run length out of range");
    if (!lines.Copy(mode, length)) return fail("run past the page");
    // A run of the longest length may go on in the same mode: 20000 pixels are 17057 and then 2943
    // with symbol 0.
    runEnded = length != kLongestPiece ? 1 : 0;
  }
  if (!lines.done()) return fail("page ended early");
  if (used != nullptr) {
    if (!r.SkipPadding(used)) return fail("bad padding after the end marker");
  } else if (!r.OnlyPadding()) {
    return fail("bits after the end marker");
  }
  // Separate difference streams must end with the page, even when streams[0] may go on.
  for (size_t k = 1; k < readers.size(); ++k)
    if (!readers[k].OnlyPadding()) return fail("difference bits left over");
  return true;
}

bool DecodeALLA2OneStream(int32_t width, int32_t height, int32_t period,
                          const std::vector<uint8_t>& stream, std::vector<uint8_t>* pixels,
                          std::string* error) {
  return DecodeALLA2(width, height, period, kBytes, kBackground, {&stream}, pixels, nullptr,
                     error);
}

namespace {

// The records in parts[0]; literal byte k after its record (one part) or
// in parts[1 + k].  With `used`, parts[0] may go on past the page.
bool ReadLRLE2(int32_t width, int32_t height, int32_t period, int bytes, uint8_t background,
               const std::vector<const std::vector<uint8_t>*>& parts, std::vector<uint8_t>* pixels,
               size_t* used, std::string* error) {
  ByteReader records{parts[0], 0};
  // The initial entries are placeholders; with separate parts each is replaced by its own stream.
  ByteReader planeBytes[kBytes] = {{parts[0], 0}, {parts[0], 0}, {parts[0], 0}, {parts[0], 0}};
  ByteReader* source[kBytes];
  for (int k = 0; k < bytes; ++k) {
    if (parts.size() > 1) {
      planeBytes[k] = {parts[static_cast<size_t>(1 + k)], 0};
      source[k] = &planeBytes[k];
    } else {
      // Sharing one reader moves it past the literals, so the next record is found right behind
      // them.
      source[k] = &records;  // the literals follow their record
    }
  }
  Lines lines(width, height, period, pixels, bytes, background);
  auto fail = [&](const std::string& why) {
    *error = why + " at pixel " + std::to_string(lines.position());
    return false;
  };
  // False both when the page is full and when a literal byte is missing.
  auto literal = [&]() {
    if (lines.done()) return false;
    uint8_t v[kBytes];
    for (int k = 0; k < bytes; ++k)
      if (!source[k]->Get(&v[k])) return false;
    lines.Put(v);
    return true;
  };
  auto item = [&](int symbol, int32_t n) {
    if (symbol != 5) return lines.Copy(symbol, n);
    for (int32_t i = 0; i < n; ++i)
      if (!literal()) return false;
    return true;
  };
  while (!lines.done()) {
    uint8_t b0, b1;
    if (!records.Get(&b0) || !records.Get(&b1)) return fail("records end before the page");
    Record rec;
    std::string why;
    if (!ParseRecord(b0, b1, &rec, &why)) return fail(why);
    bool ok = true;
    switch (rec.kind) {
      case Rec::Group:
        // The order inside && is the order of the pixels, and the first failure ends the group.
        for (int32_t p = 0; ok && p < rec.n1 / (rec.k + 1); ++p)
          ok = rec.copiesFirst ? lines.Copy(0, rec.k) && literal()
                               : literal() && lines.Copy(0, rec.k);
        break;
      case Rec::Long:
        ok = item(rec.s1, rec.n1);
        break;
      case Rec::Pair:
        ok = item(rec.s1, rec.n1) && item(rec.s2, rec.n2);
        break;
    }
    if (!ok) return fail("record past the page or its literals");
  }
  // Without used, the records have to end exactly at the end of parts[0].
  if (used != nullptr)
    *used = records.pos;
  else if (records.pos != parts[0]->size())
    return fail("bytes after the page");
  for (int k = 0; k < bytes && parts.size() > 1; ++k)
    if (planeBytes[k].pos != parts[static_cast<size_t>(1 + k)]->size())
      return fail("unread literal bytes");
  return true;
}

}  // namespace

// Accepts three layouts; one piece holding five planes is cut up first, so that ReadLRLE2 sees the
// same form as five streams.
bool DecodeLRLE2(int32_t width, int32_t height, int32_t period, uint32_t planes,
                 const std::vector<std::vector<uint8_t>>& streams, std::vector<uint8_t>* pixels,
                 std::string* error) {
  if (BadSize(width, height, period, error)) return false;
  const int64_t total = static_cast<int64_t>(width) * height;
  // The streams to read from: records, and the source of literal byte k.
  std::vector<std::vector<uint8_t>> split;
  std::vector<const std::vector<uint8_t>*> parts;
  if ((planes == 1 && streams.size() == 1) || (planes == 5 && streams.size() == 5)) {
    for (const std::vector<uint8_t>& s : streams) parts.push_back(&s);
  } else if (planes == 5 && streams.size() == 1) {
    size_t recordBytes;
    int64_t literals;
    if (!SplitSeparated(total, streams[0], &recordBytes, &literals, error)) return false;
    const std::vector<uint8_t>& piece = streams[0];
    // Four planes of equal size must fill the rest. With 6 record bytes and 10 literals the piece
    // has 46 bytes, and the planes start at 6, 16, 26 and 36.
    if (piece.size() - recordBytes != static_cast<size_t>(literals) * kBytes) {
      *error = "literal planes do not match the records";
      return false;
    }
    split.emplace_back(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(recordBytes));
    for (int k = 0; k < kBytes; ++k) {
      const auto from = piece.begin() + static_cast<std::ptrdiff_t>(recordBytes) +
                        static_cast<std::ptrdiff_t>(k * literals);
      split.emplace_back(from, from + static_cast<std::ptrdiff_t>(literals));
    }
    // Pointers are taken only once split is complete, as growing it could move its elements.
    for (const std::vector<uint8_t>& s : split) parts.push_back(&s);
  } else {
    *error = "unknown LRLE2 stream layout";
    return false;
  }
  return ReadLRLE2(width, height, period, kBytes, kBackground, parts, pixels, nullptr, error);
}

bool DecodeLRLE2Stream(int32_t width, int32_t height, int32_t period, int32_t bytes,
                       uint8_t background, const std::vector<uint8_t>& stream,
                       std::vector<uint8_t>* pixels, size_t* used, std::string* error) {
  if (BadSize(width, height, period, error)) return false;
  // Larger pixels would not fit the kBytes arrays of ReadLRLE2.
  if (bytes != 1 && bytes != kBytes) {
    *error = "unknown LRLE2 stream layout";
    return false;
  }
  return ReadLRLE2(width, height, period, bytes, background, {&stream}, pixels, used, error);
}

}  // namespace jobview
