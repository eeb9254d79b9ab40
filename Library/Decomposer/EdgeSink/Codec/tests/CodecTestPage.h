// A test page of mixed solid and image spans, the line store it goes through
// and a capturing output callback.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "platform/lasterror/LastError.h"

namespace codec_test {

// The page: per line, a list of spans (x0, x1, colour or image).  Pixels are
// 4 bytes; the fourth byte is not part of the colour.
struct Span {
  int x0, x1;
  bool image;
  uint32_t colour;  // 0x00BBGGRR-style: bytes 0..2 of the pixel
  bool mark = false;
};
using Line = std::vector<Span>;

inline uint32_t imagePixel(int x, int y) {
  // Smooth areas with repeats (runs), equal-to-above stretches (skips) and noise.
  if ((x / 9 + y / 3) % 3 == 0) return 0x203040u + static_cast<uint32_t>(y % 2);
  if ((x / 5) % 4 == 1) return 0x112233u * static_cast<uint32_t>((x / 2) % 3 + 1);
  return static_cast<uint32_t>((x * 2654435761u) ^ (y * 40503u)) & 0xFFFFFFu;
}

// A page of width w and h lines covering the interesting cases: blank lines
// at the start, between and at the end, lines equal to the previous one,
// solid spans that continue or change, image spans over image and solid
// spans of the line above, long runs and long skips.
inline std::vector<Line> makePage(int w, int h) {
  std::vector<Line> page;
  for (int y = 0; y < h; ++y) {
    if (y < 2 || y == 9 || y == 10 || y >= h - 3) {
      page.push_back({{0, w - 1, false, 0xFFFFFFu}});
      continue;
    }
    if (y == 6 || y == 7) {  // repeats of line 5 (6 also marks its solid spans)
      Line l = page[5];
      if (y == 6)
        for (Span& s : l) s.mark = !s.image;
      page.push_back(l);
      continue;
    }
    int a = (y * 37) % (w / 3) + 1;
    int b = a + w / 3 + (y % 4) * 7;
    if (b >= w - 2) b = w - 3;
    Line l;
    l.push_back({0, a - 1, false, y % 5 == 0 ? 0x102030u : 0x405060u});
    l.push_back({a, b, true, 0});
    if (y % 3 == 0) {
      l.push_back({b + 1, b + 1, false, 0x0000FFu});
      l.push_back({b + 2, w - 1, false, 0x405060u});
    } else {
      l.push_back({b + 1, w - 1, false, 0x405060u});
    }
    page.push_back(l);
  }
  return page;
}

// The expected raster: 3 colour bytes per pixel (pixel bytes 0, 1, 2).
inline std::vector<uint8_t> raster(const std::vector<Line>& page, int w) {
  std::vector<uint8_t> r;
  for (size_t y = 0; y < page.size(); ++y)
    for (const Span& s : page[y])
      for (int x = s.x0; x <= s.x1; ++x) {
        uint32_t c = s.image ? imagePixel(x, static_cast<int>(y)) : s.colour;
        r.push_back(static_cast<uint8_t>(c));
        r.push_back(static_cast<uint8_t>(c >> 8));
        r.push_back(static_cast<uint8_t>(c >> 16));
      }
  (void)w;
  return r;
}

inline void fillLine(ES_SpanLine* line, const Line& spans, int y) {
  line->spanCount = 0;
  line->imageKind = ES_LINE_SOLID;
  for (const Span& d : spans) {
    ES_Span& s = line->spans[line->spanCount++];
    s = ES_Span{};
    s.x0 = static_cast<int16_t>(d.x0);
    s.x1 = static_cast<int16_t>(d.x1);
    if (d.image) {
      s.flags = ES_SPAN_IMAGE;
      s.pixels = line->pixels + d.x0 * 4;
      for (int x = d.x0; x <= d.x1; ++x) {
        uint32_t c = imagePixel(x, y);
        uint8_t* p = line->pixels + x * 4;
        p[0] = static_cast<uint8_t>(c);
        p[1] = static_cast<uint8_t>(c >> 8);
        p[2] = static_cast<uint8_t>(c >> 16);
        p[3] = 0xA5;  // not colour: must not matter
      }
      line->imageKind = ES_LINE_MIXED;
    } else {
      s.color[0] = static_cast<uint8_t>(d.colour);
      s.color[1] = static_cast<uint8_t>(d.colour >> 8);
      s.color[2] = static_cast<uint8_t>(d.colour >> 16);
      s.color[3] = 0x5A;
    }
    if (d.mark) s.flags |= ES_SPAN_MARK;
  }
}

struct Capture {
  std::string bytes;
  int calls = 0;
};
inline Capture* g_capture = nullptr;

inline int captureCallback(uint32_t, const void* buffer, uint32_t length, uint32_t* written) {
  g_capture->bytes.append(static_cast<const char*>(buffer), length);
  g_capture->calls++;
  *written = length;
  return 1;
}

}  // namespace codec_test
