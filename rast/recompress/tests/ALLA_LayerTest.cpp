// The layer over the line-image codec: pages written by the ALLA2 encoder
// read back through it, and what it writes reads back as the printer reads.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "Library/Decomposer/EdgeSink2/Codec2/tests/ES_ALLA2TestSupport.h"
#include "rast/recompress/ALLA_Layer.h"

namespace {

using alla2_test::Config;
using alla2_test::Harness;
using alla2_test::Image;
using alla2_test::PageDesc;
using alla2_test::Solid;
using Bytes = std::vector<uint8_t>;

// Hands a byte vector to the decoder through its read callback. The bytes go to where *buffer
// already points, and the pointer itself stays as it was. pos never passes the end, so the
// subtraction below cannot wrap, and an exhausted stream answers 0.
struct MemoryStream {
  Bytes bytes;
  size_t pos = 0;
  size_t chunk = 1 << 20;
  static int32_t Read(uint8_t** buffer, int32_t count, void* user) {
    auto* s = static_cast<MemoryStream*>(user);
    // The smallest of three limits wins. With 10 bytes left, a count of 64 and a chunk of 7, the
    // calls return 7, then 3, then 0.
    size_t n = std::min({s->bytes.size() - s->pos, static_cast<size_t>(count), s->chunk});
    std::memcpy(*buffer, s->bytes.data() + s->pos, n);
    s->pos += n;
    return static_cast<int32_t>(n);
  }
};

// Shows at most the first 24 bytes, six four-byte pixels, to keep a failure message short.
std::string Hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n && i < 24; ++i) {
    // Two digits, a space and the terminator fill the four bytes of b exactly.
    std::snprintf(b, sizeof b, "%02x ", p[i]);
    s += b;
  }
  return s;
}

// The recompressor's benchmark and digest test set the same two fields, so a change here should be
// weighed against them.
Config KcmyPlaneMode5() {
  Config c;
  c.tagBits = 0;
  c.setA.word[1] = 1;  // period 1: match mode 4 is the line above, two columns on
  return c;
}

// A page of photo-like image spans, flat areas and repeats.
PageDesc MixedPage(int width, int height, unsigned seed) {
  // A fixed seed gives the same page on each run, since the standard fixes the output of mt19937.
  std::mt19937 rng(seed);
  PageDesc page;
  page.width = width;
  for (int y = 0; y < height; ++y) {
    std::vector<uint8_t> px;
    const int x0 = 1 + (y % 5) % (width - 1);
    for (int x = x0; x < width; ++x)
      for (int b = 0; b < 4; ++b)
        px.push_back(static_cast<uint8_t>((x / 7 + y / 3) * (b + 1) + (rng() % 4 == 0 ? rng() % 9 : 0)));
    // The solid span ends at x0 - 1, inclusive, and the image starts at x0, so the two cover the
    // line without a gap or an overlap.
    page.lines.push_back({Solid(0, x0 - 1, 0x00FF10FFu), Image(x0, px, 4, 2)});
  }
  return page;
}

// Encodes a page with the ALLA2 harness, feeds its five streams to the layer's separate-stream
// decoder and compares every line with the pixels the harness expects.
TEST(ALLALayer, EncoderPagesDecodeToTheirPlanes) {
  for (int width : {2, 37, 300}) {
    const int height = 11;
    Harness h(KcmyPlaneMode5(), width, height);
    const PageDesc page = width == 1 ? PageDesc{1, 4, std::vector<std::vector<alla2_test::SpanDesc>>(
                                                          height, {Solid(0, 0, 0x11223344u)})}
                                     : MixedPage(width, height, 5u + width);
    ASSERT_EQ(h.Encode(page), 0);
    const alla2_reader::Page want = h.Expected(page);

    MemoryStream streams[5];
    void* users[5];
    for (int i = 0; i < 5; ++i) {
      streams[i].bytes = h.group().streams[i];
      // Seven bytes at a time force many refills that do not fall on four-byte pixel boundaries,
      // so the decoder must cope with getting less than it asked for.
      streams[i].chunk = 7;
      users[i] = &streams[i];
    }
    ALLA_DecContext* dec = ALLA_DecCreateSeparateDefault(0);
    ASSERT_NE(dec, nullptr);
    ALLA_DecSetImage(dec, width, height, 32);
    // The whole page is one strip, so a single start has to cover all its lines. Image and strip
    // height are set before the start.
    ALLA_DecSetStripLines(dec, height);
    ASSERT_EQ(ALLA_DecStart(dec, MemoryStream::Read, users), 0);
    EXPECT_EQ(ALLA_DecStripLines(dec), height);
    Bytes line(static_cast<size_t>(width) * 4);
    for (int y = 0; y < height; ++y) {
      ASSERT_EQ(ALLA_DecDecodeLine(dec, line.data()), 0) << dec->error.message();
      ASSERT_EQ(0, std::memcmp(line.data(), want.Pixel(h.ReaderParams(page), 0, y), line.size()))
          << "width " << width << " line " << y << ": " << Hex(line.data(), line.size()) << " / "
          << Hex(want.Pixel(h.ReaderParams(page), 0, y), line.size());
    }
    // Good lines alone are not enough: the end of the streams is checked only here, where a
    // missing end marker would show.
    EXPECT_EQ(ALLA_DecTerminate(dec), 0) << dec->error.message();
    ALLA_DecDestroy(dec);
  }
}

// Collects what the encoder writes to one stream, and can be told to refuse writes after a given
// number of bytes.
struct MemorySink {
  Bytes bytes;
  int failAfter = -1;  // take only this many more bytes, then refuse
  static int32_t Write(const uint8_t* data, int32_t count, void* user) {
    auto* s = static_cast<MemorySink*>(user);
    // A write that does not fit is refused whole and nothing of it is kept. With failAfter 3, a
    // write of 2 leaves 1, and a second write of 2 returns -1. A budget used up to 0 still counts
    // as a limit; only a negative value means none.
    if (s->failAfter >= 0) {
      if (count > s->failAfter) return -1;
      s->failAfter -= count;
    }
    s->bytes.insert(s->bytes.end(), data, data + count);
    return count;
  }
};

// Counts live blocks, rounds like the recompressor's work area (8 bytes)
// and refuses the n-th allocation on request.
struct Hooks {
  // Counts the requests, the refused one included, so it also serves as the index that failAt is
  // compared with.
  int count = 0;
  int failAt = -1;
  int64_t live = 0;
  int64_t total = 0;
  // The release hook is not told a size, so the rounded size is kept here for each block.
  std::map<void*, int64_t> blocks;
  static void* Allocate(size_t size, void* user) {
    auto* h = static_cast<Hooks*>(user);
    // The index starts at 0 and the count goes up even on refusal. With failAt 2 the third request
    // fails and later ones succeed again; the default of -1 matches no request.
    if (h->count++ == h->failAt) return nullptr;
    // Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
    const int64_t rounded = static_cast<int64_t>((size + 7) & ~size_t{7});
    void* p = std::malloc(static_cast<size_t>(rounded));
    h->blocks[p] = rounded;
    h->live += rounded;
    h->total += rounded;
    return p;
  }
  static void Release(void* block, void* user) {
    auto* h = static_cast<Hooks*>(user);
    // The size has to be read before the entry is erased. A null block finds size 0, so live does
    // not change.
    h->live -= h->blocks[block];
    h->blocks.erase(block);
    std::free(block);
  }
};

// Makes lines with noise on the left, flat steps on the right and every fourth line a copy of the
// one above, so that literals and both kinds of repeat occur.
std::vector<Bytes> PhotoLines(int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<Bytes> lines(height, Bytes(static_cast<size_t>(width) * 4));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int b = 0; b < 4; ++b) {
        uint8_t& v = lines[y][static_cast<size_t>(x) * 4 + b];
        // The first line to match is 3, so there is a line above to copy. At width 203 the flat
        // part starts at column 102 with the value 102 / 16 * 20 = 120 and steps to 140 at column
        // 112.
        if (y % 4 == 3)
          v = lines[y - 1][static_cast<size_t>(x) * 4 + b];  // repeats of the line above
        else if (x > width / 2)
          v = static_cast<uint8_t>(b == 3 ? 0xFF : x / 16 * 20);  // flat areas
        else
          v = static_cast<uint8_t>(rng());
      }
  return lines;
}

// Encodes the lines with a separate-stream layer encoder into five sinks.
int EncodeLines(ALLA_EncContext* enc, const std::vector<Bytes>& lines, MemorySink (&sinks)[5]) {
  void* users[5];
  for (int i = 0; i < 5; ++i) users[i] = &sinks[i];
  // The strip takes its line count from the vector, not from the height the encoder was created
  // with, so one encoder can write strips of different heights.
  if (ALLA_EncStart(enc, MemorySink::Write, users, static_cast<int32_t>(lines.size()), 0) != 0)
    return -1;
  for (size_t y = 0; y < lines.size(); ++y) {
    // The first line has nothing above it in the strip; later ones are given the line before as
    // their reference. The first error ends the loop and is returned without a terminate.
    const int r = y == 0 ? ALLA_EncEncodeLine(enc, lines[y].data())
                         : ALLA_EncEncodeLineRef(enc, lines[y].data(), lines[y - 1].data());
    if (r != 0) return r;
  }
  // Must run after the last line, as it flushes the streams; a write error may show up only in its
  // result.
  return ALLA_EncTerminate(enc);
}

// The printer's reader gives back the lines from the five streams.
void ExpectPrinterReads(const MemorySink (&sinks)[5], int width, const std::vector<Bytes>& lines) {
  alla2_reader::Params p;
  p.width = width;
  p.height = static_cast<int>(lines.size());
  std::vector<Bytes> streams;
  for (const MemorySink& s : sinks) streams.push_back(s.bytes);
  const alla2_reader::Page page = alla2_reader::Decode(p, streams);
  // A failed assertion leaves only this helper, and the calling test goes on. It also means the
  // helper has to return void.
  ASSERT_TRUE(page.ok) << page.error;
  for (int y = 0; y < p.height; ++y)
    ASSERT_EQ(0, std::memcmp(page.Pixel(p, 0, y), lines[y].data(), lines[y].size())) << y;
}

TEST(ALLALayer, EncodedStreamsReadAsThePrinterReadsThem) {
  const int width = 203, height = 9;
  const auto lines = PhotoLines(width, height, 3);
  ALLA_EncContext* enc = ALLA_EncCreateSeparateDefault(width, height, 32, 1, 0, 0);
  ASSERT_NE(enc, nullptr);
  MemorySink sinks[5];
  ASSERT_EQ(EncodeLines(enc, lines, sinks), 0) << enc->error.message();
  int64_t total = 0;
  for (int i = 0; i < 5; ++i) {
    // The encoder's own counters must agree with what really reached the sinks, for each stream
    // here and for their sum below.
    EXPECT_EQ(ALLA_EncWrittenBytesOf(enc, i), static_cast<int32_t>(sinks[i].bytes.size())) << i;
    total += static_cast<int64_t>(sinks[i].bytes.size());
  }
  EXPECT_EQ(ALLA_EncWrittenBytes(enc), total);

  ExpectPrinterReads(sinks, width, lines);

  // A second strip after a restart is a complete stream of its own.
  MemorySink again[5];
  ASSERT_EQ(EncodeLines(enc, lines, again), 0);
  // Equal bytes show that nothing of the first strip carries over into the second.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(again[i].bytes, sinks[i].bytes) << i;
  ALLA_EncDestroy(enc);
}

// Lines of short repeats and copies of the line above that end at every
// place, near the line's end too, with literals between: the runs the
// encoder counts several units at a time where they lie in the line, and
// one at a time up to its end.
std::vector<Bytes> RunLines(int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<Bytes> lines(height, Bytes(static_cast<size_t>(width) * 4));
  for (int y = 0; y < height; ++y) {
    auto at = [&](int yy, int x) { return lines[yy].data() + static_cast<size_t>(x) * 4; };
    const int copyFrom = y % 7, copyTo = width - y % 5;
    for (int x = 0; x < width; ++x) {
      const int phase = (x + y) % (2 + y % 9);
      if (y > 0 && x >= copyFrom && x < copyTo && y % 3 != 0)
        std::memcpy(at(y, x), at(y - 1, x), 4);
      else if (x > 0 && phase != 0)
        std::memcpy(at(y, x), at(y, x - 1), 4);
      else
        for (int b = 0; b < 4; ++b) at(y, x)[b] = static_cast<uint8_t>(rng() % 3);
      // About one pixel in eleven gets a flipped bit after it is written, which breaks a copy from
      // above in the middle. A following pixel that repeats its left neighbour takes the flipped
      // byte along.
      if (y > 0 && rng() % 11 == 0) at(y, x)[rng() % 4] ^= 0x40;
    }
  }
  return lines;
}

TEST(ALLALayer, RunsEndingAtEveryPlaceReadBack) {
  for (int width : {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 33, 64, 65, 67}) {
    const int height = 12;
    const auto lines = RunLines(width, height, 11u + width);
    // Separate streams, read as the printer reads them.
    ALLA_EncContext* enc = ALLA_EncCreateSeparateDefault(width, height, 32, 1, 0, 0);
    ASSERT_NE(enc, nullptr);
    MemorySink sinks[5];
    ASSERT_EQ(EncodeLines(enc, lines, sinks), 0) << enc->error.message();
    ALLA_EncDestroy(enc);
    {
      // The helper reports only the line number, so the trace adds the width.
      SCOPED_TRACE("width " + std::to_string(width));
      ExpectPrinterReads(sinks, width, lines);
    }

    // One shared stream, through the layer's decoder.
    enc = ALLA_EncCreateDefault(width, height, 32, 1, 0, 0);
    ASSERT_NE(enc, nullptr);
    MemorySink shared[5];
    ASSERT_EQ(EncodeLines(enc, lines, shared), 0) << enc->error.message();
    ALLA_EncDestroy(enc);
    MemoryStream in;
    in.bytes = shared[0].bytes;
    // All five users are the same object, so every read advances one common position, whichever
    // user it comes through.
    void* users[5] = {&in, &in, &in, &in, &in};
    ALLA_DecContext* dec = ALLA_DecCreateDefault(0);
    ASSERT_NE(dec, nullptr);
    ALLA_DecSetImage(dec, width, height, 32);
    ALLA_DecSetStripLines(dec, height);
    ASSERT_EQ(ALLA_DecStart(dec, MemoryStream::Read, users), 0);
    Bytes line(static_cast<size_t>(width) * 4);
    for (int y = 0; y < height; ++y) {
      ASSERT_EQ(ALLA_DecDecodeLine(dec, line.data()), 0) << dec->error.message();
      ASSERT_EQ(line, lines[y]) << "width " << width << " line " << y;
    }
    EXPECT_EQ(ALLA_DecTerminate(dec), 0);
    ALLA_DecDestroy(dec);
  }
}

// Cuts ten lines into strips of 6 and 4, encodes them one after the other with one encoder and
// decodes both with one decoder.
TEST(ALLALayer, StripsDecodeFromOneStreamPerStrip) {
  const int width = 40, height = 10;
  const auto lines = PhotoLines(width, height, 8);
  ALLA_EncContext* enc = ALLA_EncCreateSeparateDefault(width, height, 32, 1, 0, 0);
  const std::vector<Bytes> top(lines.begin(), lines.begin() + 6), bottom(lines.begin() + 6, lines.end());
  MemorySink first[5], second[5];
  ASSERT_EQ(EncodeLines(enc, top, first), 0);
  ASSERT_EQ(EncodeLines(enc, bottom, second), 0);
  ALLA_EncDestroy(enc);

  ALLA_DecContext* dec = ALLA_DecCreateSeparateDefault(0);
  ALLA_DecSetImage(dec, width, height, 32);
  ALLA_DecSetStripLines(dec, 6);
  Bytes line(width * 4);
  int y = 0;
  for (MemorySink* strip : {first, second}) {
    MemoryStream in[5];
    void* users[5];
    for (int i = 0; i < 5; ++i) {
      in[i].bytes = strip[i].bytes;
      users[i] = &in[i];
    }
    ASSERT_EQ(ALLA_DecStart(dec, MemoryStream::Read, users), 0);
    const int n = ALLA_DecStripLines(dec);
    // The decoder works out the short last strip itself: 10 - 6 leaves 4 lines.
    EXPECT_EQ(n, y == 0 ? 6 : 4);
    for (int k = 0; k < n; ++k, ++y) {
      ASSERT_EQ(ALLA_DecDecodeLine(dec, line.data()), 0);
      EXPECT_EQ(line, lines[y]) << y;
    }
    EXPECT_EQ(ALLA_DecTerminate(dec), 0);
    int64_t read = 0;
    for (int i = 0; i < 5; ++i) {
      // With the whole strip decoded, the read and unread counts of a stream must add up to every
      // byte it was given.
      EXPECT_EQ(ALLA_DecReadBytesOf(dec, i) + ALLA_DecUnreadBytesOf(dec, i),
                static_cast<int32_t>(in[i].bytes.size())) << i;
      read += ALLA_DecReadBytesOf(dec, i);
    }
    EXPECT_EQ(ALLA_DecReadBytes(dec), read);
  }
  ALLA_DecDestroy(dec);
}

TEST(ALLALayer, FailuresBecomeReturnCodesAndStay) {
  const int width = 64, height = 6;
  const auto lines = PhotoLines(width, height, 1);
  MemorySink sinks[5];
  {
    ALLA_EncContext* enc = ALLA_EncCreateSeparateDefault(width, height, 32, 1, 0, 0);
    ASSERT_EQ(EncodeLines(enc, lines, sinks), 0);
    ALLA_EncDestroy(enc);
  }
  // A refused write surfaces at the latest when the streams are flushed.
  {
    ALLA_EncContext* enc = ALLA_EncCreateSeparateDefault(width, height, 32, 1, 0, 0);
    MemorySink bad[5];
    // Only the third stream refuses, so one bad sink out of five has to fail the whole encoder.
    bad[2].failAfter = 3;
    EXPECT_LT(EncodeLines(enc, lines, bad), 0);
    EXPECT_FALSE(enc->error.ok());
    // The failure sticks: a further line is turned away with -2 even though its data is fine.
    EXPECT_EQ(ALLA_EncEncodeLine(enc, lines[0].data()), -2);
    ALLA_EncDestroy(enc);
  }
  // A stream cut short: the decoder fails a line or misses the end marker.
  {
    ALLA_DecContext* dec = ALLA_DecCreateSeparateDefault(0);
    ALLA_DecSetImage(dec, width, height, 32);
    ALLA_DecSetStripLines(dec, height);
    MemoryStream in[5];
    void* users[5];
    for (int i = 0; i < 5; ++i) {
      in[i].bytes = sinks[i].bytes;
      users[i] = &in[i];
    }
    in[0].bytes.resize(in[0].bytes.size() / 2);
    ASSERT_EQ(ALLA_DecStart(dec, MemoryStream::Read, users), 0);
    Bytes line(width * 4);
    int worst = 0;
    // Decoding goes on after a failed line, and the lowest return code is kept.
    for (int y = 0; y < height; ++y) worst = std::min(worst, ALLA_DecDecodeLine(dec, line.data()));
    const int end = ALLA_DecTerminate(dec);
    EXPECT_TRUE(worst == -3 || end == -2);
    // Whether or not a line already failed, the terminate must report the cut stream with -2.
    EXPECT_EQ(end, -2);
    EXPECT_NE(dec->error.message(), nullptr);
    ALLA_DecDestroy(dec);
  }
  // Image parameters are checked when the core is built, at the start.
  for (auto [w, bits] : {std::pair{0, 32}, std::pair{8, 7}}) {
    ALLA_EncContext* enc = ALLA_EncCreateSeparateDefault(w, 1, bits, 1, 0, 0);
    ASSERT_NE(enc, nullptr);
    MemorySink out[5];
    void* users[5] = {&out[0], &out[1], &out[2], &out[3], &out[4]};
    // Creation accepted the width of 0 and the 7 bits alike; the start is what turns them down,
    // with -1 and error code 160.
    EXPECT_EQ(ALLA_EncStart(enc, MemorySink::Write, users, 1, 0), -1);
    EXPECT_EQ(enc->error.code(), 160);
    ALLA_EncDestroy(enc);
  }
}

// Every block comes from the hooks, the memory sizes cover what a strip
// takes, and a refused block at any point fails cleanly without a leak.
TEST(ALLALayer, HooksCarryEveryBlockWithinTheMemorySize) {
  const int width = 150, height = 4;
  const auto lines = PhotoLines(width, height, 2);
  for (bool separate : {false, true}) {
    Hooks hooks;
    ALLA_EncContext* enc =
        separate ? ALLA_EncCreateSeparate(width, height, 32, 1, 0, 0, Hooks::Allocate, &hooks,
                                          Hooks::Release, &hooks)
                 : ALLA_EncCreate(width, height, 32, 1, 0, 0, Hooks::Allocate, &hooks,
                                  Hooks::Release, &hooks);
    ASSERT_NE(enc, nullptr);
    MemorySink sinks[5];
    ASSERT_EQ(EncodeLines(enc, lines, sinks), 0);
    // Taken before the decoder is created with the same hooks, so it counts the encoder's requests
    // alone.
    const int blocks = hooks.count;
    ALLA_DecContext* dec =
        separate ? ALLA_DecCreateSeparate(0, Hooks::Allocate, &hooks, Hooks::Release, &hooks)
                 : ALLA_DecCreate(0, Hooks::Allocate, &hooks, Hooks::Release, &hooks);
    ASSERT_NE(dec, nullptr);
    MemoryStream in[5];
    void* users[5];
    for (int i = 0; i < 5; ++i) {
      // With a shared stream each user gets its own copy and position, unlike the single object in
      // the runs test. That works only while the decoder reads through one of them.
      in[i].bytes = sinks[separate ? i : 0].bytes;
      users[i] = &in[i];
    }
    ALLA_DecSetImage(dec, width, height, 32);
    ALLA_DecSetStripLines(dec, height);
    ASSERT_EQ(ALLA_DecStart(dec, MemoryStream::Read, users), 0);
    Bytes line(width * 4);
    for (int y = 0; y < height; ++y) {
      ASSERT_EQ(ALLA_DecDecodeLine(dec, line.data()), 0);
      EXPECT_EQ(line, lines[y]);
    }
    EXPECT_EQ(ALLA_DecTerminate(dec), 0);
    const int64_t limit = separate ? ALLA_EncMemorySizeSeparate(width, 32) + ALLA_DecMemorySizeSeparate(width, 32)
                                   : ALLA_EncMemorySize(width, 32) + ALLA_DecMemorySize(width, 32);
    // Both contexts are still alive here, so the limit is the sum of their two sizes. The lower
    // bound of half the limit keeps the sizes from being far too generous.
    EXPECT_LE(hooks.live, limit) << "separate " << separate;
    EXPECT_GT(hooks.live, limit / 2);
    ALLA_EncDestroy(enc);
    ALLA_DecDestroy(dec);
    EXPECT_EQ(hooks.live, 0);

    for (int n = 0; n < blocks; ++n) {
      Hooks failing;
      failing.failAt = n;
      ALLA_EncContext* e = ALLA_EncCreateSeparate(width, height, 32, 1, 0, 0, Hooks::Allocate,
                                                  &failing, Hooks::Release, &failing);
      // An early refusal makes the creation return null, a later one makes the encoding return -1.
      // After either, all blocks taken until then must be back.
      if (e != nullptr) {
        MemorySink out[5];
        EXPECT_EQ(EncodeLines(e, lines, out), -1) << n;
        ALLA_EncDestroy(e);
      }
      EXPECT_EQ(failing.live, 0) << n;
    }
  }
}

}  // namespace
