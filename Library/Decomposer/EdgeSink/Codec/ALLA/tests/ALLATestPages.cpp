/*
 * Makes the pages the codec tests feed in, moves them into and out of the pipeline's span lines,
 * and compares the results. MakePage builds lines of TestPixel from a seed, FillSpanLine cuts such
 * a line into spans, and ReadSpanLine expands spans back into pixels. CheckSpanLine and
 * ComparePages return an empty string on success and a message otherwise. Coded decides which
 * pixel bytes carry data for both the makers and the comparison, so padding bytes never count as a
 * difference. TestPool and TempFd own the memory, directory and descriptor a test works with.
 */
#include "Library/Decomposer/EdgeSink/Codec/ALLA/tests/ALLATestPages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <unistd.h>

#include "rast/sys/ES_Sys.h"

// Storage is in 64-bit words, which keeps the pool eight-byte aligned and rounds a size that is no
// multiple of 8 down: 100 bytes give 12 words, 96 bytes.
TestPool::TestPool(size_t bytes) : memory_(bytes / 8) {
  char tmpl[] = "/tmp/alla_testXXXXXX";
  const char* d = mkdtemp(tmpl);
  // mkdtemp returns its own argument, so the path has to be copied into dir_ before the local
  // array goes out of scope.
  dir_ = d != nullptr ? d : "/tmp";
  void* addresses[1] = {memory_.data()};
  const size_t sizes[1] = {memory_.size() * 8};
  sys_ = ES_Sys_Create(addresses, sizes, 1, dir_.c_str());
}

// The system goes first: memory_ is still alive while this body runs, and rmdir removes a
// directory only once it is empty.
TestPool::~TestPool() {
  ES_Sys_Destroy(sys_);
  rmdir(dir_.c_str());
}

TempFd::TempFd() {
  char tmpl[] = "/tmp/alla_pageXXXXXX";
  fd_ = mkstemp(tmpl);
  // With the name gone at once, the file lives only as long as a descriptor to it is open, so
  // nothing stays behind even if a test aborts.
  if (fd_ >= 0) unlink(tmpl);
}

TempFd::~TempFd() {
  if (fd_ >= 0) close(fd_);
}

// pread takes its own offset and leaves the descriptor's position alone, so a test can look at the
// file between other reads or writes. End of file and a read error both end the loop, with the
// bytes got so far returned.
std::vector<uint8_t> TempFd::Contents() const {
  std::vector<uint8_t> out;
  uint8_t buf[4096];
  ssize_t n;
  off_t off = 0;
  while ((n = pread(fd_, buf, sizeof buf, off)) > 0) {
    out.insert(out.end(), buf, buf + n);
    off += n;
  }
  return out;
}

// Truncating first keeps a shorter replacement from leaving the old tail behind. A short write
// aborts the test program rather than letting a test run on half a page.
void TempFd::Replace(const std::vector<uint8_t>& bytes) const {
  if (ftruncate(fd_, 0) != 0) std::abort();
  if (!bytes.empty() && pwrite(fd_, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()))
    std::abort();
  // pwrite does not move the file position, so it is set back to the start for code that reads
  // sequentially.
  lseek(fd_, 0, SEEK_SET);
}

namespace {

bool OneByte(const PageFormat& pf) { return pf.f.pixelType <= 1; }

// Indexes into TestPixel::b that hold data. Three-channel pixels use bytes 0 to 2, or 1 to 3 when
// byteOrder 1 puts the pad byte first. FormatLayout in the test reader makes the same choice, and
// the two must agree.
std::vector<int> Coded(const PageFormat& pf) {
  if (OneByte(pf)) return {0};
  if (pf.f.pixelType == 4) return {0, 1, 2, 3};
  if (pf.f.byteOrder == 1) return {1, 2, 3};
  return {0, 1, 2};
}

// Produces only tags the mode can carry: 0 or 2 in mode 8, 0 to 3 in mode 255, and 0 otherwise.
uint8_t RandomTag(std::mt19937& rng, const PageFormat& pf) {
  switch (pf.f.tagMode) {
    case 8: return (rng() & 1) ? 2 : 0;
    case 255: return uint8_t(rng() & 3);
    default: return 0;
  }
}

TestPixel RandomPixel(std::mt19937& rng, const PageFormat& pf, int levels) {
  TestPixel p{};
  p.flag = uint8_t(RandomTag(rng, pf) | ((rng() & 1) ? 0x80 : 0));
  // Fewer levels make equal neighbours, and so runs, more likely: 4 levels give just 0, 37, 74 and
  // 111, while 256 uses the full byte.
  for (int c : Coded(pf)) p.b[c] = uint8_t(levels >= 256 ? rng() : (rng() % levels) * 37);
  if (pf.inBytes == 3) p.b[3] = 0;
  return p;
}

}  // namespace

// Everything random comes from the one generator seeded here, so a failing page can be made again
// from its seed. Adding or removing a draw changes all the pixels that follow it.
std::vector<TestLine> MakePage(uint32_t seed, int width, int height, const PageFormat& pf,
                               PageStyle style) {
  std::mt19937 rng(seed);
  std::vector<TestLine> page;
  for (int y = 0; y < height; ++y) {
    TestLine line(static_cast<size_t>(width));
    switch (style) {
      case PageStyle::Random:
        for (auto& p : line) p = RandomPixel(rng, pf, 256);
        break;
      case PageStyle::Uniform: {
        TestPixel p{};
        p.flag = 0x80;
        for (int c : Coded(pf)) p.b[c] = 0x5A;
        for (auto& q : line) q = p;
        break;
      }
      case PageStyle::LongRuns: {
        TestPixel p = RandomPixel(rng, pf, 4);
        for (int x = 0; x < width; ++x) {
          // A change comes about once in 5000 pixels, and each line also starts with a fresh
          // pixel. At width 2500 roughly six lines in ten have no change inside them.
          if (rng() % 5000 == 0) p = RandomPixel(rng, pf, 4);
          line[size_t(x)] = p;
        }
        break;
      }
      case PageStyle::Repeat:
        // Three in four lines after the first copy the line above, and half of those then get one
        // pixel redrawn. The test for y > 0 comes first because page.back() needs an earlier line.
        if (y > 0 && rng() % 4 != 0) {
          line = page.back();
          if (rng() % 2) line[rng() % size_t(width)] = RandomPixel(rng, pf, 256);
        } else {
          for (auto& p : line) p = RandomPixel(rng, pf, 3);
        }
        break;
      case PageStyle::Structured: {
        // Solid runs, image stretches, and shifted copies of the line above
        // (the diagonal run kinds), chosen piece by piece.
        int x = 0;
        while (x < width) {
          const int n = 1 + int(rng() % 40);
          const int choice = int(rng() % 6);
          TestPixel solid = RandomPixel(rng, pf, 5);
          // Clearing 0x80 makes this a solid pixel while its tag bits stay.
          solid.flag &= 0x7F;
          for (int i = 0; i < n && x < width; ++i, ++x) {
            TestPixel p;
            if (y > 0 && choice >= 3) {
              // Choice 3 copies from x-1, 4 from x, and 5 from x+2, as its shift of 1 gains
              // another 1 below. At x = width-2 the clamp turns that +2 into +1.
              const int shift = choice - 4;  // -1, 0, +1 and +2 through the clamp
              int sx = x + shift + (choice == 5 ? 1 : 0);
              sx = sx < 0 ? 0 : sx >= width ? width - 1 : sx;
              p = page.back()[size_t(sx)];
            } else if (choice == 0) {
              p = RandomPixel(rng, pf, 256);
              p.flag |= 0x80;
            } else if (choice == 1 && x >= 8) {
              // Repeating the pixel eight back gives the far run of one-byte pixels something to
              // match.
              p = line[size_t(x - 8)];
            } else {
              p = solid;
            }
            line[size_t(x)] = p;
          }
        }
        break;
      }
    }
    page.push_back(line);
  }
  return page;
}

// The line needs room for one span per pixel in the worst case and w times inBytes bytes of
// pixels. Span ends are stored as int16_t, so widths must stay within 32767.
void FillSpanLine(ES_SpanLine* line, const TestLine& px, const PageFormat& pf) {
  const int w = int(px.size());
  const int ps = pf.inBytes;
  int count = 0;
  bool image = false;
  for (int x = 0; x < w;) {
    const TestPixel& p = px[size_t(x)];
    int x1 = x;
    const bool img = (p.flag & 0x80) != 0;
    // A change of flag ends either sort of span. A solid span also ends where any of the four
    // bytes changes, whereas image pixels may differ freely.
    while (x1 + 1 < w && px[size_t(x1 + 1)].flag == p.flag &&
           (img || std::equal(p.b, p.b + 4, px[size_t(x1 + 1)].b)))
      ++x1;
    ES_Span& s = line->spans[count++];
    s = ES_Span{};
    s.flags = p.flag;
    s.x0 = int16_t(x);
    s.x1 = int16_t(x1);
    if (img) {
      image = true;
      // Image data sits at its pixel's own place in the line buffer, which CheckSpanLine relies
      // on: a span from x = 10 with 4-byte pixels starts at byte 40.
      s.pixels = line->pixels + size_t(x) * size_t(ps);
      for (int i = x; i <= x1; ++i)
        for (int b = 0; b < ps; ++b) s.pixels[size_t((i - x) * ps + b)] = px[size_t(i)].b[b];
    } else {
      for (int b = 0; b < 4; ++b) s.color[b] = p.b[b];
    }
    x = x1 + 1;
  }
  line->spanCount = count;
  // Two image spans with different tags count as mixed, since only a single span covering the line
  // makes it an image line.
  line->imageKind = !image ? ES_LINE_SOLID : count == 1 ? ES_LINE_IMAGE : ES_LINE_MIXED;
}

// Pixels no span covers stay zero, and positions outside the width are passed over, so even an
// unsound line can be read without indexing outside the result.
TestLine ReadSpanLine(const ES_SpanLine* line, int width, const PageFormat& pf) {
  TestLine out(static_cast<size_t>(width));
  const int ps = pf.inBytes;
  for (int i = 0; i < line->spanCount; ++i) {
    const ES_Span& s = line->spans[i];
    for (int x = s.x0; x <= s.x1 && x < width; ++x) {
      if (x < 0) continue;
      TestPixel& p = out[size_t(x)];
      p.flag = s.flags;
      for (int b = 0; b < 4; ++b)
        p.b[b] = (s.flags & 0x80) ? (b < ps ? s.pixels[size_t((x - s.x0) * ps + b)] : 0)
                                  : s.color[b];
    }
  }
  return out;
}

std::string CheckSpanLine(const ES_SpanLine* line, int width, int pixelSize) {
  std::ostringstream err;
  // The first pixel not yet covered. For width 10, spans 0..3 and 4..9 leave it at 10; a second
  // span starting at 5 would be reported as a gap.
  int next = 0;
  for (int i = 0; i < line->spanCount; ++i) {
    const ES_Span& s = line->spans[i];
    if (s.x0 != next || s.x1 < s.x0) err << "span " << i << " at " << s.x0 << ".." << s.x1;
    if ((s.flags & 0x80) && s.pixels != line->pixels + size_t(s.x0) * size_t(pixelSize))
      err << "span " << i << " pixel pointer";
    next = s.x1 + 1;
  }
  if (next != width) err << "line ends at " << next;
  return err.str();
}

std::string ComparePages(const std::vector<TestLine>& want, const std::vector<TestLine>& got,
                         const PageFormat& pf) {
  if (want.size() != got.size()) return "line count " + std::to_string(got.size());
  for (size_t y = 0; y < want.size(); ++y) {
    if (want[y].size() != got[y].size()) return "width of line " + std::to_string(y);
    for (size_t x = 0; x < want[y].size(); ++x) {
      const TestPixel& a = want[y][x];
      const TestPixel& b = got[y][x];
      // Bit 0x80 is left out, so a page may come back cut into solid and image spans differently
      // and still be equal.
      bool same = (a.flag & 3) == (b.flag & 3);
      for (int c : Coded(pf)) same = same && a.b[c] == b.b[c];
      if (!same) {
        std::ostringstream m;
        m << "pixel " << x << " of line " << y << ": tag " << (a.flag & 3) << "/" << (b.flag & 3)
          << " bytes " << int(a.b[0]) << "," << int(a.b[1]) << "," << int(a.b[2]) << ","
          << int(a.b[3]) << " / " << int(b.b[0]) << "," << int(b.b[1]) << "," << int(b.b[2])
          << "," << int(b.b[3]);
        return m.str();
      }
    }
  }
  return {};
}

// Stores differ only in width and number of span lines; the remaining needs are fixed.
ES_LineStore* MakeStore(ES_Sys* sys, int width, int spanLines) {
  const ES_BufferNeeds needs = {1, 0, spanLines, 0, 32, 3, 1, 1};
  return ES_LineStoreCreate(sys, width, 16, 4, &needs);
}
