// Fixtures of the ALLA2 encoder tests: a services pool, a line store, a page
// described as spans, and the page the printer should rebuild from it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "Library/Decomposer/EdgeSink2/Codec2/ES_ALLA2Encoder.h"
#include "Library/Decomposer/EdgeSink2/Codec2/ES_LRLE2Encoder.h"
#include "Library/Decomposer/EdgeSink2/Codec2/tests/ES_ALLA2Reader.h"
#include "Library/Decomposer/EdgeSink2/Codec2/tests/ES_LRLE2Reader.h"
#include "platform/tests/TestFolder.h"
#include "rast/sys/ES_Sys.h"
#include "rast/tests/doubles/StreamWriterGroupDouble.h"

namespace alla2_test {

// An ES_Sys pool over a heap block.
class Pool {
 public:
  explicit Pool(size_t bytes = 48u << 20) : size_(bytes) {
    area_ = std::malloc(bytes);
    void* const addresses[1] = {area_};
    const size_t sizes[1] = {size_};
    sys_ = ES_Sys_Create(addresses, sizes, 1, TST_Folder().c_str());
  }
  ~Pool() {
    ES_Sys_Destroy(sys_);
    std::free(area_);
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ES_Sys* sys() const { return sys_; }

 private:
  size_t size_;
  void* area_;
  ES_Sys* sys_;
};

struct SpanDesc {
  uint8_t flags;
  int x0, x1;
  uint32_t colour;              // solid spans: bytes in memory order
  std::vector<uint8_t> pixels;  // image spans: (x1 - x0 + 1) * bpp bytes
};

struct PageDesc {
  int width = 0;
  int bpp = 4;
  std::vector<std::vector<SpanDesc>> lines;
  int height() const { return static_cast<int>(lines.size()); }
};

inline SpanDesc Solid(int x0, int x1, uint32_t colour, uint8_t tag = 0, uint8_t extra = 0) {
  return {static_cast<uint8_t>(tag | extra), x0, x1, colour, {}};
}
inline SpanDesc Image(int x0, std::vector<uint8_t> pixels, int bpp, uint8_t tag = 2,
                      uint8_t extra = 0) {
  const int n = static_cast<int>(pixels.size()) / bpp;
  return {static_cast<uint8_t>(ES_SPAN_IMAGE | tag | extra), x0, x0 + n - 1, 0, std::move(pixels)};
}

// The printer's tag map and byte map of this sink (tag 2 is the background
// kind; byte 0xFF is the background byte).
struct Maps {
  uint8_t tag[16] = {};
  uint8_t byte[256] = {};
  Maps() {
    tag[2] = 0xFF;
    byte[255] = 2;
  }
};

struct Config {
  int bpp = 4;
  int tagBits = 2;
  int32_t planeMode = 5;
  // -1: grey for one-byte pixels, KCMY for four; else this colour type with
  // the pad position below (types 2 and 3 code three colour bytes).
  int32_t colourType = -1;
  int32_t pad = 0;
  int32_t tagOrder = 0;  // top byte of the tag word
  int32_t codec = ES_CODEC_ALLA2;  // or ES_CODEC_LRLE2
  int32_t leftMargin = 32;  // of the store and the encoder's needs
  ES_MatchParams setA{{5, 8, 31, 31, 3, 31, static_cast<int32_t>(0x80000000u)}};
  ES_MatchParams setB{{5, 1, 31, 31, 3, 31, static_cast<int32_t>(0x80000000u)}};
};

// One encoder over a memory stream group.
class Harness {
 public:
  Harness(const Config& c, int width, int height, int spanLines = 4)
      : config_(c), group_(5) {
    const int32_t type =
        c.colourType >= 0 ? c.colourType : (c.bpp == 1 ? ES_COLOR_GRAY : ES_COLOR_KCMY);
    format_[0] = type;
    format_[1] = c.bpp;
    format_[2] = c.pad;
    format_[3] = 0;
    setA_ = c.setA;
    setB_ = c.setB;
    row_.leftMargin = c.leftMargin;
    const ES_BufferNeeds storeNeeds{1, 0, spanLines, 0, c.leftMargin, 3, 1, 1};
    store_ = ES_LineStoreCreate(pool_.sys(), width, height, 4, &storeNeeds);
    const int32_t tagWord = c.tagBits | static_cast<int32_t>(static_cast<uint32_t>(c.tagOrder) << 24);
    auto create = c.codec == ES_CODEC_LRLE2 ? ES_LRLE2EncoderCreate : ES_ALLA2EncoderCreate;
    codec_ = create(c.planeMode, &row_, 1, 8, tagWord, format_, &setA_, 8,
                                   tagWord, format_, &setB_, store_, group_.group(), nullptr,
                                   maps_.tag, maps_.byte, pool_.sys());
  }
  ~Harness() {
    if (codec_ != nullptr) codec_->ops.Destroy(codec_);
    else if (store_ != nullptr) ES_LineStoreRelease(store_);
  }

  ES_Codec* codec() { return codec_; }
  ES_LineStore* store() { return store_; }
  StreamWriterGroupDouble& group() { return group_; }
  ES_Sys* sys() { return pool_.sys(); }
  const Maps& maps() const { return maps_; }

  // Fills a line of the store from the description and hands it over.
  int PutLine(const PageDesc& page, int y) {
    ES_SpanLine* line = codec_->ops.GetLine(codec_);
    if (line == nullptr) return -2;
    FillLine(page, y, line);
    return codec_->ops.PutLine(codec_, line);
  }

  static void FillLine(const PageDesc& page, int y, ES_SpanLine* line) {
    const auto& spans = page.lines[y];
    int kind = ES_LINE_SOLID;
    for (size_t i = 0; i < spans.size(); ++i) {
      const SpanDesc& d = spans[i];
      ES_Span& s = line->spans[i];
      s.flags = d.flags;
      s.x0 = static_cast<int16_t>(d.x0);
      s.x1 = static_cast<int16_t>(d.x1);
      if (d.flags & ES_SPAN_IMAGE) {
        s.pixels = line->pixels + d.x0 * page.bpp;
        std::memcpy(s.pixels, d.pixels.data(), d.pixels.size());
        kind = spans.size() == 1 ? ES_LINE_IMAGE : ES_LINE_MIXED;
      } else {
        std::memcpy(s.color, &d.colour, 4);
        // Pixel slots of solid spans hold rubbish, as the renderer leaves them.
        std::memset(line->pixels + d.x0 * page.bpp, 0xA5, (d.x1 - d.x0 + 1) * page.bpp);
      }
    }
    line->spanCount = static_cast<int32_t>(spans.size());
    line->imageKind = kind;
  }

  // Codes the whole page; the result of EndPage, or the first failure.
  int Encode(const PageDesc& page, int32_t pageMode = 1) {
    codec_->ops.SetPageMode(codec_, pageMode, nullptr);
    if (codec_->ops.StartPage(codec_, page.width, page.height(), format_) != 0) return -100;
    for (int y = 0; y < page.height(); ++y) {
      const int r = PutLine(page, y);
      if (r != 0) return -200 - y;
    }
    return codec_->ops.EndPage(codec_);
  }

  alla2_reader::Params ReaderParams(const PageDesc& page, int32_t pageMode = 1) const {
    alla2_reader::Params p;
    p.width = page.width;
    p.height = page.height();
    p.bytesPerPixel = config_.bpp;
    p.tagBits = config_.tagBits;
    p.planeMode = config_.planeMode;
    p.pad = config_.pad;
    p.tagOrder = config_.tagOrder;
    p.background = config_.bpp == 1 || config_.planeMode == 4 ? 0 : 0xFF;
    const int mask = TagMask();
    p.tagMask = mask;
    p.backgroundTag = static_cast<uint8_t>(maps_.tag[maps_.byte[p.background] & 3] & mask);
    p.period = (pageMode != 0 ? setA_ : setB_).word[1];
    return p;
  }

  // Tag bits the streams keep: a tag mode of 8 keeps the whole byte.
  int TagMask() const {
    return config_.tagBits == 0 ? 0 : 0xFF >> ((8 - config_.tagBits) & 31);
  }

  int StreamCount() const {
    switch (config_.planeMode) {
      case 1: return 1;
      case 4: return config_.bpp == 1 ? 1 : 4;
      default: return config_.bpp == 1 ? 2 : 5;
    }
  }

  lrle2_reader::Page DecodeLRLE2(const PageDesc& page, int32_t pageMode = 1) const {
    const alla2_reader::Params a = ReaderParams(page, pageMode);
    lrle2_reader::Params p;
    p.width = a.width;
    p.height = a.height;
    p.bytesPerPixel = a.bytesPerPixel;
    p.background = a.background;
    p.period = a.period;
    p.planeMode = a.planeMode;
    p.firstByte = config_.pad == 1 ? 1 : 0;
    p.colourBytes = config_.pad != 0 ? 3 : 4;
    const int n = StreamCount();
    std::vector<std::vector<uint8_t>> streams(group_.streams.begin(), group_.streams.begin() + n);
    return lrle2_reader::Decode(p, streams);
  }

  alla2_reader::Page Decode(const PageDesc& page, int32_t pageMode = 1) const {
    const int n = StreamCount();
    std::vector<std::vector<uint8_t>> streams(group_.streams.begin(), group_.streams.begin() + n);
    return alla2_reader::Decode(ReaderParams(page, pageMode), streams);
  }

  // What the printer should rebuild: column 0 white of tag 0, marked spans
  // (when the set copies them) whatever lies above, the rest as given.
  alla2_reader::Page Expected(const PageDesc& page, int32_t pageMode = 1) const {
    const alla2_reader::Params p = ReaderParams(page, pageMode);
    const bool copyMarked =
        (static_cast<uint32_t>((pageMode != 0 ? setA_ : setB_).word[6]) & 0x80000000u) != 0;
    const int bpp = config_.bpp;
    const int mask = TagMask();
    alla2_reader::Page e;
    e.pixels.resize(static_cast<size_t>(p.width) * p.height * bpp);
    e.tags.resize(static_cast<size_t>(p.width) * p.height);
    for (int y = 0; y < p.height; ++y) {
      for (const SpanDesc& s : page.lines[y]) {
        for (int x = s.x0; x <= s.x1; ++x) {
          uint8_t* v = &e.pixels[(static_cast<size_t>(y) * p.width + x) * bpp];
          uint8_t& t = e.tags[static_cast<size_t>(y) * p.width + x];
          if (x == 0 && config_.codec == ES_CODEC_ALLA2) {
            std::memset(v, 0xFF, bpp);
            t = static_cast<uint8_t>(maps_.tag[0] & mask);
          } else if (copyMarked && (s.flags & ES_SPAN_MARK)) {
            if (y == 0) {
              std::memset(v, p.background, bpp);
              t = p.backgroundTag;
            } else {
              std::memcpy(v, v - static_cast<size_t>(p.width) * bpp, bpp);
              t = e.tags[static_cast<size_t>(y - 1) * p.width + x];
            }
          } else {
            const uint8_t* src = (s.flags & ES_SPAN_IMAGE)
                                     ? &s.pixels[static_cast<size_t>(x - s.x0) * bpp]
                                     : reinterpret_cast<const uint8_t*>(&s.colour);
            std::memcpy(v, src, bpp);
            t = static_cast<uint8_t>(maps_.tag[s.flags & 3] & mask);
          }
        }
      }
    }
    return e;
  }

 private:
  Config config_;
  Pool pool_;
  Maps maps_;
  StreamWriterGroupDouble group_;
  int32_t format_[4];
  ES_MatchParams setA_, setB_;
  ES_BufferNeeds row_{1, 0, 1, 0, 32, 3, 1, 1};
  ES_LineStore* store_ = nullptr;
  ES_Codec* codec_ = nullptr;
};

// Random pages made to hit every kind of match: copies and shifted copies of
// the line above, solid spans from a small palette, image spans of smooth and
// noisy pixels, periodic patterns and marked spans.
// zeroBackground: the line above the page is 0 of tag 0 (four-byte pixels
// in plane mode 4), not white of tag 2; marked spans on the first line copy it.
inline PageDesc RandomPage(uint32_t seed, int width, int height, int bpp,
                           bool zeroBackground = false) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  struct Px {
    uint32_t value;
    uint8_t flags;
  };
  const uint32_t palette[4] = {0xFFFFFFFFu, 0x00000000u, 0x80402010u, 0x11223344u};
  const uint32_t byteMask = bpp == 1 ? 0xFFu : 0xFFFFFFFFu;
  // The printer's line above the page: the background, of the background tag.
  std::vector<Px> prev(width, bpp == 1 || zeroBackground ? Px{0, 0} : Px{0xFFFFFFFFu, 2});
  PageDesc page;
  page.width = width;
  page.bpp = bpp;
  for (int y = 0; y < height; ++y) {
    std::vector<Px> line = prev;
    std::vector<std::pair<int, int>> marks;
    for (int edits = 1 + pick(6); edits > 0; --edits) {
      const int a = pick(width), len = 1 + pick(width / 3), b = std::min(width, a + len);
      switch (pick(6)) {
        case 0: {  // shift by -2..2
          const int s = pick(5) - 2;
          std::vector<Px> old = line;
          for (int x = a; x < b; ++x) line[x] = old[std::clamp(x + s, 0, width - 1)];
          break;
        }
        case 1: {
          const Px p{palette[pick(4)] & byteMask, static_cast<uint8_t>(pick(4))};
          for (int x = a; x < b; ++x) line[x] = p;
          break;
        }
        case 2: {  // smooth or noisy image pixels, tag 2 mostly
          const uint8_t tag = pick(4) == 0 ? 1 : 2;
          uint32_t v = rng() & byteMask;
          for (int x = a; x < b; ++x) {
            if (pick(3) == 0) v = (v + (rng() & 0x03030303u)) & byteMask;
            line[x] = Px{v, static_cast<uint8_t>(ES_SPAN_IMAGE | tag)};
          }
          break;
        }
        case 3: {  // a period-8 pattern of tag 1
          uint32_t pattern[8];
          for (uint32_t& v : pattern) v = rng() & byteMask;
          for (int x = a; x < b; ++x) line[x] = Px{pattern[x % 8], ES_SPAN_IMAGE | 1};
          break;
        }
        case 4:  // edit the image a little where it continues from above
          for (int x = a; x < b; ++x)
            if ((line[x].flags & ES_SPAN_IMAGE) && pick(4) == 0) line[x].value ^= 1;
          break;
        default:
          marks.emplace_back(a, b);
          break;
      }
    }
    // The renderer marks stretches that equal the line above.
    for (const auto& [a, b] : marks)
      for (int x = a; x < b; ++x)
        line[x] = Px{prev[x].value, static_cast<uint8_t>(prev[x].flags | ES_SPAN_MARK)};
    // Spans: runs of equal kind, tag and mark; a solid span one colour.
    std::vector<SpanDesc> spans;
    for (int x = 0; x < width;) {
      int e = x + 1;
      const bool image = line[x].flags & ES_SPAN_IMAGE;
      while (e < width && line[e].flags == line[x].flags &&
             (image || line[e].value == line[x].value))
        ++e;
      if (image) {
        std::vector<uint8_t> px;
        for (int i = x; i < e; ++i)
          for (int b = 0; b < bpp; ++b) px.push_back(static_cast<uint8_t>(line[i].value >> (8 * b)));
        spans.push_back(Image(x, px, bpp, line[x].flags & 3, line[x].flags & ES_SPAN_MARK));
      } else {
        spans.push_back(Solid(x, e - 1, line[x].value, line[x].flags & 3, line[x].flags & ES_SPAN_MARK));
      }
      x = e;
    }
    page.lines.push_back(spans);
    for (Px& p : line) p.flags &= ~ES_SPAN_MARK;
    prev = line;
  }
  return page;
}

}  // namespace alla2_test
