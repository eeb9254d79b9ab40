/*
 * Builds repeatable test images, runs them through the stand-alone coder and checks the result
 * with two readers. An image is a set of rows of source pixels; RunCoder returns the stream
 * together with each line as the coder stored it, and a reader turns the stream back into lines of
 * TestPixel. Source, stored and decoded pixels differ in byte layout, so each is first reduced to
 * the same list of channel and tag values, and the comparison works on those lists. The type
 * number selects the layout throughout.
 */
#include "Library/Decomposer/EdgeSink/Codec/SQ21/tests/SQ21TestImages.h"

#include <random>
#include <sstream>

#include "Library/Decomposer/EdgeSink/Codec/ALLA/tests/ALLACodecHarness.h"
#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21Coder.h"
#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21Select.h"

const int32_t kAllTypes[11] = {0, 1, 2, 3, 4, 5, 9, 10, 31, 55, 130};
const uint32_t kAllForms[4] = {0, ES_SQ21_CPU_MMX, ES_SQ21_CPU_SSE,
                               ES_SQ21_CPU_MMX | ES_SQ21_CPU_SSE};

int32_t SourceBytes(int32_t type) {
  switch (type) {
    case 0: return 1;
    case 1: case 9: case 10: return 2;
    case 2: case 130: return 3;
    default: return 4;
  }
}

namespace {

bool IsTagByte(int32_t type, int i) {
  return ((type == 9 || type == 10) && i == 1) || (type == 31 && i == 3) ||
         (type == 55 && i == 0);
}

// Types 31 and 55 get 0 or 0xFF even with highTags, since their decoded tag is one of these two.
// Otherwise type 9 keeps two low bits and type 10 three: r = 0x2D gives 1 and 5.
uint8_t TagValue(int32_t type, uint32_t r, bool highTags) {
  if (type == 31 || type == 55) return (r & 1) ? 0xFF : 0;
  if (highTags) return uint8_t(r);
  return uint8_t(r & (type == 9 ? 3u : 7u));
}

}  // namespace

std::vector<std::vector<uint8_t>> MakeImage(uint32_t seed, int32_t type, int width, int height,
                                            ImageStyle style, bool highTags) {
  std::mt19937 rng(seed);
  const int sb = SourceBytes(type);
  std::vector<std::vector<uint8_t>> img(size_t(height), std::vector<uint8_t>(size_t(width) * sb));
  std::vector<uint8_t> palette(size_t(4 * sb));
  for (auto& v : palette) v = uint8_t(rng());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &img[size_t(y)][size_t(x) * sb];
      // One draw serves all bytes of a pixel, so a Palette pixel is copied whole. Its low three
      // bits choose: 0 to 2 the pixel above, 3 to 5 the left one, 6 and 7 one of four palette
      // pixels. In the first row 0 to 2 fall through to the left pixel, and pixel (0, 0) comes
      // from the palette.
      const uint32_t pick = rng();
      // Palette images take mostly the pixel above or to the left.
      const int from = pick % 8 < 3 && y > 0 ? 0 : pick % 8 < 6 && x > 0 ? 1 : 2;
      for (int i = 0; i < sb; ++i) {
        uint8_t v = 0;
        switch (style) {
          case ImageStyle::Noise: v = uint8_t(rng()); break;
          case ImageStyle::Palette:
            v = from == 0   ? img[size_t(y - 1)][size_t(x) * sb + i]
                : from == 1 ? p[i - sb]
                            : palette[size_t((pick >> 8) % 4) * sb + i];
            break;
          case ImageStyle::Gradient: v = uint8_t(x * (i + 1) + y * 3 + (pick % 5)); break;
          case ImageStyle::Blank: v = type == 0 || type == 9 || type == 10 ? 0 : 0xFF; break;
        }
        if (IsTagByte(type, i) && style != ImageStyle::Blank) {
          // A tag copied from a neighbour is already a permitted value and stays, which keeps the
          // repeated pixel equal. Palette bytes are random, so their tag is drawn anew.
          v = style == ImageStyle::Palette && from != 2 ? v : TagValue(type, rng(), highTags);
        }
        p[i] = v;
      }
    }
  }
  return img;
}

namespace {

struct Sink {
  std::vector<uint8_t> bytes;
  std::vector<size_t> handOuts;
  int calls = 0;
};

int Collect(const uint8_t* b, int32_t n, void* user) {
  auto* s = static_cast<Sink*>(user);
  s->bytes.insert(s->bytes.end(), b, b + n);
  s->handOuts.push_back(size_t(n));
  ++s->calls;
  return 0;
}

// Copies the stored pixels of the latest line. The pixel block holds two lines used in turn, and
// the line counter has already moved on: at 4 the line just coded is 3, which is odd, so it lies
// one stride in. Call it before that slot is used again, two lines later.
std::vector<uint8_t> JustCoded(const ES_SQ21LineState* s) {
  const int64_t stride = ES_SQ21LineStride(s);
  const bool odd = ((s->lineCounter - 1) & 1) != 0;
  const uint8_t* line = s->pixelBlock + int64_t(ES_SQ21_LINE_LEAD) * s->storedBytes +
                        (odd ? stride : 0);
  return std::vector<uint8_t>(line, line + int64_t(s->width) * s->storedBytes);
}

}  // namespace

CoderRun RunCoder(int32_t type, const std::vector<std::vector<uint8_t>>& image, int width,
                  int32_t tolerance, uint32_t features, const uint8_t* table, bool writeHeader,
                  int32_t reach) {
  CoderRun r;
  const uint32_t kept = ES_SQ21CpuFeatures();
  // The feature word is not tied to one coder. It is set just around creation, so a run uses what
  // the coder takes from it there, and it is put back before the null check so that a failed
  // creation does not leave it changed for later runs.
  ES_SQ21SetCpuFeatures(features);
  ES_SQ21LineState* s = ES_SQ21CoderCreate(width, int32_t(image.size()), tolerance, type);
  ES_SQ21SetCpuFeatures(kept);
  if (s == nullptr) {
    r.finish = -1000;
    return r;
  }
  Sink header, body;
  if (writeHeader) {
    ES_SQ21CoderSetOutput(s, Collect, &header);
    ES_SQ21CoderWriteHeader(s);
  }
  ES_SQ21CoderSetOutput(s, Collect, &body);
  if (table != nullptr) ES_SQ21CoderSetToleranceTable(s, table);
  if (reach != 0) ES_SQ21CoderSetReach(s, reach);
  r.capacity = s->outCapacity;
  for (const auto& row : image) {
    ES_SQ21CoderEncodeLine(s, row.data());
    r.coded.push_back(JustCoded(s));
  }
  r.finish = ES_SQ21CoderFinish(s);
  ES_SQ21CoderDestroy(s);
  r.header = header.bytes;
  r.stream = body.bytes;
  r.handOuts = body.handOuts;
  return r;
}

std::vector<int> FromSource(int32_t type, const uint8_t* s) {
  switch (type) {
    case 0: return {s[0]};
    case 1: return {s[0], s[1]};
    case 9: return {s[0], s[1] & 3};
    case 10: return {s[0], s[1] & 7};
    case 2: case 130: case 4: return {s[0], s[1], s[2]};
    case 5: return {s[1], s[2], s[3]};
    case 3: return {s[0], s[1], s[2], s[3]};
    case 31: return {s[0], s[1], s[2], s[3]};
    default: return {s[0], s[1], s[2], s[3]};  // 55: tag first
  }
}

// Type 5 reads bytes 0 to 2 here but 1 to 3 in FromSource: the stored pixel has dropped the
// leading source byte.
std::vector<int> FromStored(int32_t type, const uint8_t* s) {
  switch (type) {
    case 0: return {s[0]};
    case 1: return {s[0], s[1]};
    case 9: return {s[0], s[1] & 3};
    case 10: return {s[0], s[1] & 7};
    case 2: case 130: case 4: case 5: return {s[0], s[1], s[2]};
    default: return {s[0], s[1], s[2], s[3]};
  }
}

// The tag of types 31 and 55 comes back in the flag, not in a pixel byte: low bits equal to 2
// stand for 0xFF, other values for 0.
std::vector<int> FromDecoded(int32_t type, const TestPixel& p) {
  const int tag = (p.flag & 3) == 2 ? 0xFF : 0;
  switch (type) {
    case 0: return {p.b[0]};
    case 1: return {p.b[0], p.b[1]};
    case 9: return {p.b[0], p.b[1] & 3};
    case 10: return {p.b[0], p.b[1] & 7};
    case 2: case 130: case 4: return {p.b[0], p.b[1], p.b[2]};
    case 5: return {p.b[1], p.b[2], p.b[3]};
    case 3: return {p.b[0], p.b[1], p.b[2], p.b[3]};
    case 31: return {p.b[0], p.b[1], p.b[2], tag};
    default: return {tag, p.b[1], p.b[2], p.b[3]};
  }
}

namespace {

// Types 1, 9 and 10 have no entry and would get the layout of 55, so callers keep them out: the
// test reader handles them through twoByte, and PageDecoderReads is the check to make before using
// the page decoder.
PageFormat FormatOf(int32_t type) {
  switch (type) {
    case 0: return {{0, 0, 0, 0}, 1};
    case 2: case 130: return {{2, 0, 0, 0}, 3};
    case 3: return {{4, 0, 0, 0}, 4};
    case 4: return {{2, 0, 0, 2}, 4};
    case 5: return {{2, 0, 0, 1}, 4};
    case 31: return {{2, 8, 0, 2}, 4};
    default: return {{2, 8, 1, 1}, 4};  // 55
  }
}

}  // namespace

bool ReadWithTestReader(int32_t type, const std::vector<uint8_t>& stream, int width, int height,
                        std::vector<TestLine>* lines, int reach) {
  size_t used = 0;
  TestStreamExtras extras;
  extras.reach = reach;
  if (type == 1 || type == 9 || type == 10) extras.twoByte = type == 1 ? 0 : type == 9 ? 2 : 3;
  const TestFormat f = extras.twoByte >= 0 ? TestFormat{0, 0, 0, 0} : FormatOf(type).f;
  const bool ok = reach == 0 && extras.twoByte < 0
                      ? TestReadALLA(stream, width, height, f, lines, &used)
                      : TestReadALLAExtras(stream, width, height, f, extras, lines, &used);
  return ok && used == stream.size();
}

bool PageDecoderReads(int32_t type) { return !(type == 1 || type == 9 || type == 10); }

bool ReadWithPageDecoder(int32_t type, const std::vector<uint8_t>& stream, int width, int height,
                         std::vector<TestLine>* lines) {
  const DecodeResult d = Decode(stream, width, height, FormatOf(type));
  *lines = d.lines;
  return d.startPage == 0 && d.endPage == 0 && d.spanFault.empty() &&
         int(d.lines.size()) == height && d.pageBytes == int64_t(stream.size());
}

namespace {

// Want gives the expected values for row y and pixel x. The inner loop follows the decoded width,
// so a decoded line must not be wider than the image. A miss is reported as wanted/got pairs.
template <class Want>
std::string Compare(int32_t type, size_t rows, const std::vector<TestLine>& lines, Want want) {
  if (lines.size() != rows) return "line count " + std::to_string(lines.size());
  for (size_t y = 0; y < rows; ++y) {
    for (size_t x = 0; x < lines[y].size(); ++x) {
      const std::vector<int> w = want(y, x);
      const std::vector<int> g = FromDecoded(type, lines[y][x]);
      if (w != g) {
        std::ostringstream o;
        o << "type " << type << " at (" << x << ", " << y << "):";
        for (size_t i = 0; i < w.size(); ++i) o << " " << w[i] << "/" << g[i];
        return o.str();
      }
    }
  }
  return "";
}

}  // namespace

std::string CompareToSource(int32_t type, const std::vector<std::vector<uint8_t>>& image,
                            const std::vector<TestLine>& lines) {
  const size_t sb = size_t(SourceBytes(type));
  return Compare(type, image.size(), lines, [&](size_t y, size_t x) {
    return FromSource(type, &image[y][x * sb]);
  });
}

std::string CompareToCoded(int32_t type, const std::vector<std::vector<uint8_t>>& coded,
                           const std::vector<TestLine>& lines) {
  // Types 2 and 130 take 3 bytes a pixel in the source but 4 when stored, so pixel 5 is at offset
  // 15 there and 20 here.
  const size_t b = type == 0 ? 1 : (type == 1 || type == 9 || type == 10) ? 2 : 4;
  return Compare(type, coded.size(), lines, [&](size_t y, size_t x) {
    return FromStored(type, &coded[y][x * b]);
  });
}

// The highest bit of each byte comes first, so 0xA0 with 3 bits gives "101". A count beyond the
// data stops at the last byte.
std::string BitString(const std::vector<uint8_t>& bytes, size_t bits) {
  std::string s;
  for (size_t i = 0; i < bits && i / 8 < bytes.size(); ++i)
    s += char('0' + ((bytes[i / 8] >> (7 - i % 8)) & 1));
  return s;
}
