// dddgen: writes a driver data file and its linked file from a readable
// description, so test models and shipped models are edited as text.
//
//   dddgen DESCRIPTION OUTDIR
//
// The description is a list of lines ('#' starts a comment):
//   output NAME                       file name of the main file
//   file main|linked                  which file the next header and section lines fill
//   header first|version|model|linked TEXT
//   header level N                    format level (stored big-endian)
//   section ID VALUE...               numbers, a [counted list] or texts
//   record KIND KEY main|linked ID FIELD...
// Texts are "quoted" (stored complemented, with their terminator; \r is a
// carriage return, a backslash before any other character keeps it) or
// @D:E[:fallback] (a reference to string E of module D).  A typed value is
// (TYPE PAYLOAD); a list is [ ... ]; an element of several fields is
// { ... }; raw bytes are x:HEX.  Each kind's fields follow the order in
// which its body is stored; fields that the file's format level leaves out
// are given only when the level holds them.  A line that ends in a
// backslash goes on in the next one.
//
// A picture record's bitmap (kind 12) is raw bytes of a packed bitmap, or a
// "quoted" picture spec of the generated art (tools/krsbuild/KRS_Art.h:
// "WIDTHxHEIGHT DEPTH RRGGBB" and its options), drawn with the record's id.
//
// A font record's metrics block (kind 11) is raw bytes or a description:
//   { vres V hres H ascent A internal I external E italic B underline B
//     strikeout B weight W charset C pitch P average A maximum M first F
//     last L default D break K face NAME family NAME
//     etm { minscale N capheight N ... }      extended text metrics by field
//     extents [ W ... ]                       widths of first .. last
//     kerning [ { A B AMOUNT } ... ]
//     extended { value N ranges [ { FIRST LAST WIDTH } ... ]
//                arrays [ { FIRST LAST [ W ... ] } ... ] pairs [ { CODE WIDTH } ... ] }
//     poke OFFSET x:HEX }                     bytes written over the block last
// Fields left out are 0 (size 52 for etm; version 0x100, points 10,
// resolutions 600, ascent 800, weight 400, characters 32 to 126), tables
// left out have offset 0; names are texts or x:HEX in the ANSI code page.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/krsbuild/KRS_Art.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Fail : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// ---- tokens -------------------------------------------------------------

struct Token {
  enum Kind { Number, Text, Ref, Raw, Open, Close } kind;
  std::string text;   // Text, Ref fallback, Raw bytes, Open/Close bracket
  uint64_t number = 0;
  uint16_t d = 0, e = 0;
};

std::vector<Token> Tokenize(const std::string& line) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') { ++i; continue; }
    if (c == '#') break;
    if (c == '[' || c == ']' || c == '{' || c == '}' || c == '(' || c == ')') {
      out.push_back({(c == '[' || c == '{' || c == '(') ? Token::Open : Token::Close, std::string(1, c)});
      ++i;
      continue;
    }
    if (c == '"') {
      std::string s;
      ++i;
      while (i < line.size() && line[i] != '"') {
        if (line[i] == '\\' && i + 1 < line.size()) {
          // "\r" is the carriage return that parts a preset's name from its
          // comment; any other escaped character stands for itself.
          ++i;
          s += line[i] == 'r' ? '\r' : line[i];
          ++i;
          continue;
        }
        s += line[i++];
      }
      if (i >= line.size()) throw Fail("unterminated text");
      ++i;
      out.push_back({Token::Text, s});
      continue;
    }
    size_t j = i;
    while (j < line.size() && std::strchr(" \t\r[]{}()\"", line[j]) == nullptr) ++j;
    const std::string word = line.substr(i, j - i);
    i = j;
    if (word[0] == '@') {
      Token t{Token::Ref, ""};
      unsigned long d = 0, e = 0;
      char fallback[256] = {};
      const int got = std::sscanf(word.c_str(), "@%lu:%lu:%255s", &d, &e, fallback);
      if (got < 2 || d > 0xFFFF || e > 0xFFFF) throw Fail("bad reference " + word);
      t.d = static_cast<uint16_t>(d);
      t.e = static_cast<uint16_t>(e);
      t.text = fallback;
      out.push_back(t);
    } else if (word.rfind("x:", 0) == 0) {
      Token t{Token::Raw, ""};
      const std::string hex = word.substr(2);
      if (hex.size() % 2 != 0) throw Fail("odd hex " + word);
      for (size_t k = 0; k < hex.size(); k += 2) t.text += static_cast<char>(std::stoul(hex.substr(k, 2), nullptr, 16));
      out.push_back(t);
    } else {
      Token t{Token::Number, word};
      size_t used = 0;
      try {
        t.number = std::stoull(word, &used, 0);
      } catch (...) {
        used = 0;
      }
      if (used != word.size()) {
        t.kind = Token::Text;  // a bare word (keywords, names)
      }
      out.push_back(t);
    }
  }
  return out;
}

// ---- encoding -----------------------------------------------------------

void PutU8(Bytes& b, uint64_t v) {
  if (v > 0xFF) throw Fail("value " + std::to_string(v) + " does not fit 8 bits");
  b.push_back(static_cast<uint8_t>(v));
}
void PutU16(Bytes& b, uint64_t v) {
  if (v > 0xFFFF) throw Fail("value " + std::to_string(v) + " does not fit 16 bits");
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(Bytes& b, uint64_t v) {
  if (v > 0xFFFFFFFFull) throw Fail("value does not fit 32 bits");
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void SetU32(Bytes& b, size_t at, uint64_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The stored bytes of a text (without its u16 length).
Bytes TextBytes(const Token& t) {
  Bytes out;
  if (t.kind == Token::Text) {
    for (char c : t.text) out.push_back(static_cast<uint8_t>(~static_cast<uint8_t>(c)));
    out.push_back(0xFF);
  } else if (t.kind == Token::Ref) {
    for (char c : t.text) out.push_back(static_cast<uint8_t>(~static_cast<uint8_t>(c)));
    out.push_back(0xFF);
    PutU16(out, t.d);
    PutU16(out, t.e);
    out.push_back(0);
  } else {
    throw Fail("a text was expected");
  }
  return out;
}

void PutText(Bytes& b, const Token& t) {
  // An empty quoted text is the absent text: a zero length.
  if (t.kind == Token::Text && t.text.empty()) return PutU16(b, 0);
  const Bytes s = TextBytes(t);
  if (s.size() > 0xFFFF) throw Fail("text longer than 65535 bytes");
  PutU16(b, s.size());
  b.insert(b.end(), s.begin(), s.end());
}

class Cursor {
 public:
  explicit Cursor(std::vector<Token> t, size_t start) : tokens_(std::move(t)), at_(start) {}
  bool done() const { return at_ >= tokens_.size(); }
  const Token& peek() const {
    if (done()) throw Fail("the record has too few fields");
    return tokens_[at_];
  }
  const Token& next() {
    const Token& t = peek();
    ++at_;
    return t;
  }
  uint64_t number() {
    const Token& t = next();
    if (t.kind != Token::Number) throw Fail("a number was expected, not '" + t.text + "'");
    return t.number;
  }
  void open(char c) {
    const Token& t = next();
    if (t.kind != Token::Open || t.text[0] != c) throw Fail(std::string("'") + c + "' was expected");
  }
  bool closes() const { return peek().kind == Token::Close; }
  void close() { next(); }

 private:
  std::vector<Token> tokens_;
  size_t at_;
};

void PutValue(Bytes& b, Cursor& in) {
  in.open('(');
  const uint64_t type = in.number();
  PutU8(b, type);
  if (in.closes()) {
    in.close();
    return PutU16(b, 0);
  }
  Bytes v;
  switch (type) {
    case 1: case 8: PutU8(v, in.number()); break;
    case 2: case 3: case 128: PutU16(v, in.number()); break;
    case 4: case 5: case 7: case 9: case 10: PutU32(v, in.number()); break;
    case 6: v = TextBytes(in.next()); break;
    default: {
      const Token& t = in.next();
      if (t.kind != Token::Raw) throw Fail("type " + std::to_string(type) + " takes raw bytes");
      v.assign(t.text.begin(), t.text.end());
    }
  }
  if (!in.closes()) throw Fail("')' was expected");
  in.close();
  PutU16(b, v.size());
  b.insert(b.end(), v.begin(), v.end());
}

void PutElement(Bytes& b, Cursor& in, int kind) {
  switch (kind) {
    case 515: return PutU16(b, in.number());
    case 520: return PutText(b, in.next());
    case 527: return PutValue(b, in);
    default: break;
  }
  in.open('{');
  if (kind == 517 || kind == 521) {
    PutU16(b, in.number());
    PutU8(b, in.number());
    PutU16(b, in.number());
    PutValue(b, in);
    if (kind == 521) PutU8(b, in.number());
  } else if (kind == 518 || kind == 526) {
    for (int i = 0; i < 3; ++i) PutU16(b, in.number());
  } else {
    throw Fail("unknown element kind");
  }
  if (!in.closes()) throw Fail("'}' was expected");
  in.close();
}

// A list: u32 byte length of what follows, u16 count, the elements.
void PutList(Bytes& b, Cursor& in, int kind, bool withLength) {
  in.open('[');
  Bytes items;
  uint64_t count = 0;
  while (!in.closes()) {
    PutElement(items, in, kind);
    ++count;
  }
  in.close();
  if (count > 0xFFFF) throw Fail("more than 65535 entries in a list");
  if (withLength) PutU32(b, items.size() + 2);
  PutU16(b, count);
  b.insert(b.end(), items.begin(), items.end());
}

Bytes RawOf(Cursor& in) {
  const Token& t = in.next();
  if (t.kind != Token::Raw) throw Fail("raw bytes x:HEX were expected");
  return Bytes(t.text.begin(), t.text.end());
}

// ---- font metrics blocks (kind 11) ---------------------------------------
//
// { key value ... } in place of the raw bytes: the block in the printer
// font metrics layout without its 60-character text (version and size
// first, then the header, its extension and the tables).  Offsets stored in
// the block count from the header, 6 bytes in; tables left out store 0.

// A signed or unsigned 16-bit value ("-80" arrives as its 64-bit wrap).
uint64_t Word16(Cursor& in) {
  const uint64_t v = in.number();
  if (v <= 0xFFFF) return v;
  if (v >= 0xFFFFFFFFFFFF8000ull) return v & 0xFFFF;
  throw Fail("value does not fit 16 bits");
}

Bytes NameBytes(Cursor& in) {
  const Token& t = in.next();
  if (t.kind == Token::Raw || t.kind == Token::Text) return Bytes(t.text.begin(), t.text.end());
  throw Fail("a name is a text or x:HEX");
}

// Field names of the extended text metrics, in their stored order.
constexpr const char* kEtmFields[26] = {
    "size",           "pointsize",      "orientation",     "masterheight",    "minscale",
    "maxscale",       "masterunits",    "capheight",       "xheight",         "lcascent",
    "lcdescent",      "slant",          "superscript",     "subscript",       "superscriptsize",
    "subscriptsize",  "underlineoffset", "underlinewidth", "dblupperoffset",  "dblloweroffset",
    "dblupperwidth",  "dbllowerwidth",  "strikeoutoffset", "strikeoutwidth",  "kernpairs",
    "kerntracks"};

struct MetricsDesc {
  std::map<std::string, uint64_t> fields;
  Bytes face, family;
  bool etm = false;
  uint64_t etmValues[26] = {52};
  bool extents = false;
  std::vector<uint64_t> widths;
  bool kerning = false;
  std::vector<std::array<uint64_t, 3>> pairs;
  bool extended = false;
  uint64_t extendedValue = 0;
  bool ranges = false, arrays = false, codes = false;
  std::vector<std::array<uint64_t, 3>> rangeRows;
  std::vector<std::pair<std::array<uint64_t, 2>, std::vector<uint64_t>>> arrayRows;
  std::vector<std::array<uint64_t, 2>> codeRows;
  std::vector<std::pair<uint64_t, Bytes>> pokes;
};

// [ { a b ... } ... ] with n 16-bit values each.
template <size_t N>
std::vector<std::array<uint64_t, N>> Rows(Cursor& in) {
  std::vector<std::array<uint64_t, N>> rows;
  in.open('[');
  while (!in.closes()) {
    in.open('{');
    std::array<uint64_t, N> row{};
    for (uint64_t& v : row) v = Word16(in);
    if (!in.closes()) throw Fail("'}' was expected");
    in.close();
    rows.push_back(row);
  }
  in.close();
  return rows;
}

std::vector<uint64_t> Words(Cursor& in) {
  std::vector<uint64_t> v;
  in.open('[');
  while (!in.closes()) v.push_back(Word16(in));
  in.close();
  return v;
}

void ReadExtended(Cursor& in, MetricsDesc& d) {
  d.extended = true;
  in.open('{');
  while (!in.closes()) {
    const std::string key = in.next().text;
    if (key == "value") {
      d.extendedValue = in.number();
    } else if (key == "ranges") {
      d.ranges = true;
      d.rangeRows = Rows<3>(in);
    } else if (key == "pairs") {
      d.codes = true;
      d.codeRows = Rows<2>(in);
    } else if (key == "arrays") {
      d.arrays = true;
      in.open('[');
      while (!in.closes()) {
        in.open('{');
        const uint64_t first = Word16(in), last = Word16(in);
        d.arrayRows.push_back({{first, last}, Words(in)});
        in.close();
      }
      in.close();
    } else {
      throw Fail("unknown extended-width key " + key);
    }
  }
  in.close();
}

MetricsDesc ReadMetrics(Cursor& in) {
  // The header fields, with the defaults of a plain 600-dpi font.
  static const char* const kKeys[] = {"version", "type",    "points",  "vres",    "hres",    "ascent",
                                      "internal", "external", "italic",  "underline", "strikeout", "weight",
                                      "charset",  "pixwidth", "pixheight", "pitch",  "average", "maximum",
                                      "first",    "last",     "default", "break"};
  MetricsDesc d;
  d.fields = {{"version", 0x100}, {"points", 10}, {"vres", 600}, {"hres", 600}, {"ascent", 800},
              {"weight", 400}, {"first", 32}, {"last", 126}};
  in.open('{');
  while (!in.closes()) {
    const std::string key = in.next().text;
    bool known = false;
    for (const char* k : kKeys) known = known || key == k;
    if (known) {
      d.fields[key] = Word16(in);
    } else if (key == "face") {
      d.face = NameBytes(in);
    } else if (key == "family") {
      d.family = NameBytes(in);
    } else if (key == "etm") {
      d.etm = true;
      in.open('{');
      while (!in.closes()) {
        const std::string field = in.next().text;
        size_t i = 0;
        while (i < 26 && field != kEtmFields[i]) ++i;
        if (i == 26) throw Fail("unknown etm field " + field);
        d.etmValues[i] = Word16(in);
      }
      in.close();
    } else if (key == "extents") {
      d.extents = true;
      d.widths = Words(in);
    } else if (key == "kerning") {
      d.kerning = true;
      d.pairs = Rows<3>(in);
    } else if (key == "extended") {
      ReadExtended(in, d);
    } else if (key == "poke") {
      const uint64_t at = in.number();
      d.pokes.emplace_back(at, RawOf(in));
    } else {
      throw Fail("unknown metrics key " + key);
    }
  }
  in.close();
  return d;
}

Bytes MetricsBytes(const MetricsDesc& d) {
  constexpr size_t kHeaderAt = 6;
  auto f = [&](const char* k) {
    const auto it = d.fields.find(k);
    return it == d.fields.end() ? 0 : it->second;
  };
  Bytes m;
  PutU16(m, f("version"));
  PutU32(m, 0);  // the block's size, set at the end
  for (const char* k : {"type", "points", "vres", "hres", "ascent", "internal", "external"}) PutU16(m, f(k));
  for (const char* k : {"italic", "underline", "strikeout"}) PutU8(m, f(k));
  PutU16(m, f("weight"));
  PutU8(m, f("charset"));
  PutU16(m, f("pixwidth"));
  PutU16(m, f("pixheight"));
  PutU8(m, f("pitch"));
  PutU16(m, f("average"));
  PutU16(m, f("maximum"));
  for (const char* k : {"first", "last", "default", "break"}) PutU8(m, f(k));
  PutU16(m, 0);  // width bytes
  PutU32(m, 0);  // device name
  const size_t namesAt = m.size();
  PutU32(m, 0);
  PutU32(m, 0);  // bits pointer and offset
  PutU32(m, 0);
  PutU16(m, 30);  // size of the extension
  const size_t etmAt = m.size();
  PutU32(m, 0);
  const size_t extentAt = m.size();
  PutU32(m, 0);
  PutU32(m, 0);  // origin table
  const size_t kerningAt = m.size();
  PutU32(m, 0);
  PutU32(m, 0);  // track kerning, driver information
  PutU32(m, 0);
  const size_t extendedAt = m.size();
  PutU32(m, 0);
  auto here = [&](size_t field) { SetU32(m, field, m.size() - kHeaderAt); };
  here(namesAt);
  m.insert(m.end(), d.face.begin(), d.face.end());
  m.push_back(0);
  m.insert(m.end(), d.family.begin(), d.family.end());
  m.push_back(0);
  if (d.etm) {
    here(etmAt);
    for (uint64_t v : d.etmValues) PutU16(m, v);
  }
  if (d.extents) {
    here(extentAt);
    for (uint64_t v : d.widths) PutU16(m, v);
  }
  if (d.kerning) {
    here(kerningAt);
    PutU16(m, d.pairs.size());
    for (const auto& p : d.pairs) {
      PutU8(m, p[0]);
      PutU8(m, p[1]);
      PutU16(m, p[2]);
    }
  }
  if (d.extended) {
    here(extendedAt);
    const size_t block = m.size();
    PutU32(m, d.extendedValue);
    PutU16(m, 0);
    for (int i = 0; i < 3; ++i) PutU32(m, 0);
    if (d.ranges) {
      here(block + 6);
      PutU16(m, d.rangeRows.size());
      for (const auto& r : d.rangeRows)
        for (uint64_t v : r) PutU16(m, v);
    }
    if (d.arrays) {
      here(block + 10);
      PutU32(m, 0);
      PutU16(m, d.arrayRows.size());
      std::vector<size_t> offsets;
      for (const auto& a : d.arrayRows) {
        PutU16(m, a.first[0]);
        PutU16(m, a.first[1]);
        offsets.push_back(m.size());
        PutU32(m, 0);
      }
      for (size_t i = 0; i < d.arrayRows.size(); ++i) {
        here(offsets[i]);
        for (uint64_t v : d.arrayRows[i].second) PutU16(m, v);
      }
    }
    if (d.codes) {
      here(block + 14);
      PutU16(m, d.codeRows.size());
      for (const auto& r : d.codeRows)
        for (uint64_t v : r) PutU16(m, v);
    }
  }
  SetU32(m, 2, m.size());
  for (const auto& p : d.pokes) {
    if (p.first + p.second.size() > m.size()) throw Fail("poke past the block's end");
    std::copy(p.second.begin(), p.second.end(), m.begin() + static_cast<std::ptrdiff_t>(p.first));
  }
  return m;
}

// Field codes of the record bodies, in stored order.  "N>" before a code
// gates it on format level N.
const std::map<int, std::vector<std::string>>& Schemas() {
  static const std::map<int, std::vector<std::string>> s = {
      {3, {"t", "b", "w", "w", "L515", "L515", "L515", "w", "1024>t"}},
      {4, {"t", "b", "w", "w", "L515", "L515", "L515", "w", "1024>t"}},
      {5, {"t", "w", "w", "L515", "L515", "512>b", "1024>t"}},
      {6, {"t", "w", "w", "L515", "L515", "512>b", "1024>t"}},
      {7, {"E517", "w", "t", "L521", "L517"}},
      {8, {"E517", "w", "t", "L521", "L517"}},
      {9, {"L521", "E518"}},
      {10, {"t", "b", "w", "w", "w", "w", "w", "512>b", "512>w", "1280>w"}},
      {11, {"t", "t", "T", "T", "S", "M", "w", "1024>C"}},
      {12, {"b", "w", "w", "S", "B"}},
      {13, {"t", "w", "w", "w", "L515", "L515", "v", "w"}},
      {14, {"t", "w", "w", "w", "L515", "L515", "v", "w"}},
      {15, {"w", "L521", "t", "t", "1280>w"}},
      {16, {"L521", "b", "b", "X"}},
      {17, {"w", "w", "w", "w"}},
      {18, {"X"}},
      {19, {"t", "b", "1024>t"}},
      {20, {"A"}},
      {21, {"t", "Z", "K"}},
      {22, {"w", "w", "b", "w", "b", "w", "w", "L520", "L527"}},
      {23, {"L521", "L526"}},
  };
  return s;
}

// id: the record's id, whose digits a generated picture shows.
void PutField(Bytes& b, Cursor& in, const std::string& code, uint64_t id) {
  switch (code[0]) {
    case 't': return PutText(b, in.next());
    case 'b': return PutU8(b, in.number());
    case 'w': return PutU16(b, in.number());
    case 'v': return PutValue(b, in);
    case 'S': return PutU16(b, 0);  // a skipped block, left empty
    case 'Z': return PutU32(b, 0);
    case 'L': return PutList(b, in, std::stoi(code.substr(1)), true);
    case 'C': return PutList(b, in, 527, false);
    case 'E': return PutElement(b, in, std::stoi(code.substr(1)));
    case 'T': {
      in.open('[');
      std::vector<Bytes> texts;
      while (!in.closes()) texts.push_back(TextBytes(in.next()));
      in.close();
      if (texts.size() > 0xFFFF) throw Fail("more than 65535 texts");
      PutU16(b, texts.size());
      for (const Bytes& t : texts) PutU16(b, t.size());
      for (const Bytes& t : texts) b.insert(b.end(), t.begin(), t.end());
      return;
    }
    case 'M': {
      const Bytes m = in.peek().kind == Token::Open && in.peek().text == "{" ? MetricsBytes(ReadMetrics(in))
                                                                                : RawOf(in);
      PutU32(b, m.size());
      b.insert(b.end(), m.begin(), m.end());
      return;
    }
    case 'B': {
      // A bitmap file: its 14-byte file header, then the packed bitmap.
      // Raw bytes keep the header's bits offset of a bitmap without
      // colours, as the committed fixtures were written; a generated
      // picture gets the true offset past its palette, so that a BMP
      // reader finds its bits.
      Bytes bits;
      uint64_t bitsAt = 14 + 40;
      if (in.peek().kind == Token::Text) {
        KRS_ArtSpec spec;
        std::string error;
        if (!KRS_ParseArtSpec(in.next().text, &spec, &error)) throw Fail(error);
        bits = KRS_DrawDib(spec, static_cast<uint32_t>(id));
        if (spec.depth == 8) bitsAt += 4u * static_cast<uint64_t>(spec.colours);
      } else {
        bits = RawOf(in);
      }
      PutU32(b, bits.size() + 14);
      b.push_back('B');
      b.push_back('M');
      PutU32(b, bits.size() + 14);
      PutU32(b, 0);
      PutU32(b, bitsAt);
      b.insert(b.end(), bits.begin(), bits.end());
      return;
    }
    case 'X': {
      const Bytes d = RawOf(in);
      if (d.size() > 0xFFFF) throw Fail("data block longer than 65535 bytes");
      PutU16(b, d.size());
      b.insert(b.end(), d.begin(), d.end());
      return;
    }
    case 'A': {
      // value type stride [elements]: the elements are written stride wide.
      PutU16(b, in.number());
      const uint64_t type = in.number();
      const uint64_t stride = in.number();
      PutU8(b, type);
      PutU16(b, stride);
      PutU32(b, 0);
      if (stride != 1 && stride != 2 && stride != 4) throw Fail("array stride must be 1, 2 or 4");
      in.open('[');
      Bytes items;
      uint64_t count = 0;
      while (!in.closes()) {
        const uint64_t v = in.number();
        if (stride == 1) PutU8(items, v);
        if (stride == 2) PutU16(items, v);
        if (stride == 4) PutU32(items, v);
        ++count;
      }
      in.close();
      PutU16(b, count);
      b.insert(b.end(), items.begin(), items.end());
      return;
    }
    case 'K': {
      in.open('[');
      Bytes items;
      uint64_t count = 0;
      while (!in.closes()) {
        in.open('{');
        PutU16(items, in.number());
        PutValue(items, in);
        if (!in.closes()) throw Fail("'}' was expected");
        in.close();
        ++count;
      }
      in.close();
      PutU16(b, count);
      b.insert(b.end(), items.begin(), items.end());
      return;
    }
    default:
      throw Fail("bad field code");
  }
}

// ---- files --------------------------------------------------------------

struct SectionRow {
  int id, count, size;  // 0: from the file
};
constexpr SectionRow kRows[] = {
    {1, 1, 2},  {2, 1, 4},  {3, 0, 2},  {4, 1, 2},  {5, 1, 1},  {6, 1, 4},  {7, 1, 1},  {8, 1, 4},  {9, 1, 4},
    {10, 1, 2}, {11, 1, 4}, {12, 1, 4}, {13, 1, 0}, {14, 0, 1}, {15, 1, 4}, {16, 1, 2}, {17, 1, 0}, {18, 1, 0},
    {19, 1, 0}, {20, 1, 0}, {21, 1, 0}, {22, 1, 0}, {23, 1, 1}, {24, 1, 2}, {25, 1, 2}, {26, 1, 4}, {27, 0, 2},
    {28, 0, 0}, {29, 1, 0}, {30, 1, 0}, {31, 1, 0}, {32, 1, 0}, {33, 1, 0}, {34, 0, 2}, {35, 0, 0}, {36, 0, 0},
    {37, 1, 0}, {38, 1, 0}, {39, 0, 4}, {40, 1, 2}, {41, 1, 2}};
constexpr int kKindOrder[21] = {3, 4, 5, 6, 17, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22, 23};

struct Record {
  int kind;
  uint64_t key;
  bool linked;
  Bytes body;
};

struct FileDesc {
  std::string first, version, model, linkedName;
  uint64_t level = 0;
  std::map<int, std::vector<Token>> sections;
};

void PutFixed(Bytes& b, const std::string& s, size_t n) {
  if (s.size() >= n) throw Fail("header text '" + s + "' is too long");
  Bytes f(n, 0);
  std::memcpy(f.data(), s.data(), s.size());
  b.insert(b.end(), f.begin(), f.end());
}

Bytes Sections(const FileDesc& f) {
  Bytes b;
  for (const auto& s : f.sections)
    if (s.first < 1 || s.first > 41) throw Fail("no section " + std::to_string(s.first));
  for (const SectionRow& row : kRows) {
    const auto it = f.sections.find(row.id);
    const std::vector<Token> given = it != f.sections.end() ? it->second : std::vector<Token>{};
    if (row.count == 1 && given.size() > 1) throw Fail("section " + std::to_string(row.id) + " holds one value");
    if (row.count == 0) PutU16(b, given.size());
    const size_t n = row.count == 1 ? 1 : given.size();
    for (size_t i = 0; i < n; ++i) {
      const bool have = i < given.size();
      if (row.size == 0) {
        if (have) PutText(b, given[i]); else PutU16(b, 0);
        continue;
      }
      if (have && given[i].kind != Token::Number) throw Fail("section " + std::to_string(row.id) + " holds numbers");
      const uint64_t v = have ? given[i].number : 0;
      if (row.size == 1) PutU8(b, v);
      if (row.size == 2) PutU16(b, v);
      if (row.size == 4) PutU32(b, v);
    }
  }
  return b;
}

// Header, sections, record index (empty for the linked file's own index,
// which no reader consults), then the bodies; index offsets are absolute.
Bytes Build(const FileDesc& f, const std::vector<Record>& records, bool isMain, std::vector<uint64_t>* offsets,
            const std::vector<uint64_t>& otherOffsets) {
  Bytes b;
  PutFixed(b, f.first, 64);
  PutFixed(b, f.version, 24);
  PutU32(b, 0);
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(f.level >> (8 * i)));
  PutFixed(b, f.model, 64);
  PutFixed(b, f.linkedName, 64);
  const Bytes sections = Sections(f);
  PutU32(b, sections.size());
  b.insert(b.end(), sections.begin(), sections.end());
  PutU32(b, 0);
  PutU16(b, 0);
  const size_t kindTable = b.size();
  b.resize(b.size() + 21 * 7, 0);
  std::vector<size_t> patch;  // where each index entry's offset goes
  std::vector<const Record*> order;
  for (int k = 0; k < 21; ++k) {
    SetU32(b, kindTable + k * 7 + 3, b.size() - 4);
    std::vector<const Record*> ofKind;
    if (isMain)
      for (const Record& r : records)
        if (r.kind == kKindOrder[k]) ofKind.push_back(&r);
    if (ofKind.size() > 0xFFFF) throw Fail("more than 65535 records of one kind");
    PutU16(b, ofKind.size());
    for (const Record* r : ofKind) {
      PutU8(b, r->linked ? 1 : 2);
      PutU16(b, r->key);
      patch.push_back(b.size());
      order.push_back(r);
      PutU32(b, 0);
    }
  }
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].linked == isMain) continue;
    (*offsets)[i] = b.size();
    b.insert(b.end(), records[i].body.begin(), records[i].body.end());
  }
  if (isMain)
    for (size_t i = 0; i < order.size(); ++i) {
      const size_t idx = static_cast<size_t>(order[i] - records.data());
      SetU32(b, patch[i], order[i]->linked ? otherOffsets[idx] : (*offsets)[idx]);
    }
  return b;
}

int Run(const char* descPath, const std::string& outDir) {
  std::ifstream in(descPath);
  if (!in) throw Fail(std::string("cannot read ") + descPath);
  FileDesc files[2];  // main, linked
  int current = 0;
  std::string output;
  std::vector<Record> records;
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    // A line ending in a backslash goes on in the next one.
    while (!line.empty() && (line.back() == '\\' || line.back() == '\r' || line.back() == ' ')) {
      const bool more = line.back() == '\\';
      line.pop_back();
      std::string next;
      if (more && std::getline(in, next)) {
        ++lineNo;
        line += " " + next;
      }
    }
    try {
      std::vector<Token> t = Tokenize(line);
      if (t.empty()) continue;
      const std::string& word = t[0].text;
      auto textAt = [&](size_t i) {
        if (i >= t.size() || t[i].kind != Token::Text) throw Fail("a text was expected");
        return t[i].text;
      };
      if (word == "output") {
        output = textAt(1);
      } else if (word == "file") {
        const std::string w = textAt(1);
        if (w != "main" && w != "linked") throw Fail("file is main or linked");
        current = w == "main" ? 0 : 1;
      } else if (word == "header") {
        const std::string field = textAt(1);
        FileDesc& f = files[current];
        if (field == "level") {
          if (t.size() < 3 || t[2].kind != Token::Number || t[2].number > 0xFFFFFFFFull) throw Fail("bad level");
          f.level = t[2].number;
        } else if (field == "first") { f.first = textAt(2);
        } else if (field == "version") { f.version = textAt(2);
        } else if (field == "model") { f.model = textAt(2);
        } else if (field == "linked") { f.linkedName = textAt(2);
        } else { throw Fail("unknown header field " + field); }
      } else if (word == "section") {
        if (t.size() < 2 || t[1].kind != Token::Number) throw Fail("section id expected");
        std::vector<Token> values;
        for (size_t i = 2; i < t.size(); ++i)
          if (t[i].kind != Token::Open && t[i].kind != Token::Close) values.push_back(t[i]);
        if (files[current].sections.count(static_cast<int>(t[1].number)) != 0) throw Fail("section given twice");
        files[current].sections[static_cast<int>(t[1].number)] = values;
      } else if (word == "record") {
        Cursor c(t, 1);
        const uint64_t kind = c.number();
        const auto schema = Schemas().find(static_cast<int>(kind));
        if (kind > 0xFFFF || schema == Schemas().end()) throw Fail("unknown record kind " + std::to_string(kind));
        Record r{static_cast<int>(kind), c.number(), false, {}};
        if (r.key > 0xFFFF) throw Fail("record key does not fit 16 bits");
        const Token& where = c.next();
        if (where.text != "main" && where.text != "linked") throw Fail("record file is main or linked");
        r.linked = where.text == "linked";
        PutU32(r.body, 0);
        const uint64_t id = c.number();
        PutU16(r.body, id);
        const uint64_t level = files[r.linked ? 1 : 0].level;
        for (const std::string& code : schema->second) {
          const size_t gate = code.find('>');
          if (gate != std::string::npos) {
            if (level < std::stoull(code.substr(0, gate))) continue;
            PutField(r.body, c, code.substr(gate + 1), id);
          } else {
            PutField(r.body, c, code, id);
          }
        }
        if (!c.done()) throw Fail("the record has too many fields");
        records.push_back(std::move(r));
      } else {
        throw Fail("unknown line '" + word + "'");
      }
    } catch (const std::exception& e) {
      throw Fail(std::string(descPath) + ":" + std::to_string(lineNo) + ": " + e.what());
    }
  }
  if (output.empty()) throw Fail("no output name");
  const bool hasLinked = !files[0].linkedName.empty();
  for (const Record& r : records)
    if (r.linked && !hasLinked) throw Fail("a record is placed in the linked file, but there is none");
  std::vector<uint64_t> mainOffsets(records.size()), linkedOffsets(records.size());
  Bytes linked;
  if (hasLinked) linked = Build(files[1], records, false, &linkedOffsets, mainOffsets);
  const Bytes mainBytes = Build(files[0], records, true, &mainOffsets, linkedOffsets);
  auto write = [&](const std::string& name, const Bytes& b) {
    std::ofstream out(outDir + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    if (!out) throw Fail("cannot write " + name);
  };
  write(output, mainBytes);
  if (hasLinked) write(files[0].linkedName, linked);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: dddgen DESCRIPTION OUTDIR\n";
    return 2;
  }
  try {
    return Run(argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::cerr << "dddgen: " << e.what() << "\n";
    return 1;
  }
}
