// The encoder's streams of a fixed set of pages, held as digests: a faster
// encoder must write the very bytes the printer's readers were proven on.
// The pages also still read back as drawn.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "Library/Decomposer/EdgeSink2/Codec2/tests/ES_ALLA2DigestSupport.h"
#include "Library/Decomposer/EdgeSink2/Codec2/tests/ES_ALLA2TestSupport.h"

namespace {

using alla2_test::Config;
using alla2_test::Harness;
using alla2_test::Image;
using alla2_test::PageDesc;
using alla2_test::Solid;
using alla2_test::SpanDesc;

// Both sizes are baked into the digests, so changing either one invalidates the whole table. 517
// is 64 * 8 + 5, so a line does not end on a multiple of eight pixels; 48 lines give each of
// OfficePage's six bands its eight lines exactly once.
constexpr int kWidth = 517;
constexpr int kHeight = 48;

// Builds n interleaved pixels by calling byte(x, b) for each byte in memory order, all bytes of
// pixel 0 first. The order matters: PhotoPage and NoisePage draw from a generator inside the
// callback, so swapping the loops would put other bytes in the page and change its digest.
std::vector<uint8_t> Pixels(int n, int bpp, const std::function<uint8_t(int, int)>& byte) {
  std::vector<uint8_t> px(static_cast<size_t>(n) * bpp);
  for (int x = 0; x < n; ++x)
    for (int b = 0; b < bpp; ++b) px[static_cast<size_t>(x) * bpp + b] = byte(x, b);
  return px;
}

// Text strokes, a framed box and a small picture, over white of tag 3.
PageDesc OfficePage(int bpp) {
  // The standard fixes the sequence mt19937 gives for a seed, and the draws are reduced with a
  // plain remainder. The standard distributions may differ between libraries, and a digest could
  // not be held over them.
  std::mt19937 rng(11);
  const uint32_t black = bpp == 1 ? 0xFFu : 0xFF000000u;
  const uint32_t box = bpp == 1 ? 0x60u : 0x00402080u;
  PageDesc page;
  page.width = kWidth;
  page.bpp = bpp;
  for (int y = 0; y < kHeight; ++y) {
    std::vector<SpanDesc> s;
    const int band = (y / 8) % 6;
    if (band < 3 && y % 8 < 6) {
      s.push_back(Solid(0, 29, 0, 3));
      int x = 30;
      // Span ends are inclusive, so each span starts one past the end of the last and the line is
      // covered without holes. A step advances x by 5 to 22 pixels. The last one starts at 476 at
      // most, so x leaves the loop no higher than 498 and the closing white span is never empty.
      while (x < kWidth - 40) {
        // Gap is drawn before stroke, and the generator runs on from line to line, so strokes
        // differ between lines. An added, dropped or reordered draw shifts everything after it.
        const int gap = 3 + static_cast<int>(rng() % 12);
        const int stroke = 2 + static_cast<int>(rng() % 7);
        s.push_back(Solid(x, x + gap - 1, 0, 3));
        s.push_back(Solid(x + gap, x + gap + stroke - 1, black, 1));
        x += gap + stroke;
      }
      s.push_back(Solid(x, kWidth - 1, 0, 3));
    } else if (band == 4) {
      s.push_back(Solid(0, 99, 0, 3));
      s.push_back(Solid(100, 103, black, 0));
      s.push_back(Solid(104, 299, box, 0));
      s.push_back(Solid(300, 303, black, 0));
      s.push_back(Image(304, Pixels(120, bpp, [&](int x, int b) {
                          return static_cast<uint8_t>(x * 2 + y * 3 + b * 50);
                        }), bpp, 2));
      s.push_back(Solid(424, kWidth - 1, 0, 3));
    } else {
      s.push_back(Solid(0, kWidth - 1, 0, 3));
    }
    page.lines.push_back(s);
  }
  return page;
}

// Smooth gradients with noise, lines that repeat the line above.
PageDesc PhotoPage(int bpp) {
  std::mt19937 rng(5);
  PageDesc page;
  page.width = kWidth;
  page.bpp = bpp;
  for (int y = 0; y < kHeight; ++y) {
    if (y % 9 == 8) {
      page.lines.push_back(page.lines.back());
      continue;
    }
    page.lines.push_back({Image(0, Pixels(kWidth, bpp, [&](int x, int b) {
                                  // The base climbs by one every 7 pixels and every 5 lines, and
                                  // each byte of a pixel sits 40 above the one before. At x 70, y
                                  // 10, byte 2 this is 10 + 2 + 80 = 92 plus noise of 0 to 7. At
                                  // this page size the sum stays at or below 209, so nothing
                                  // wraps.
                                  const int base = (x / 7 + y / 5) & 0xFF;
                                  return static_cast<uint8_t>(base + b * 40 + (rng() & 7));
                                }), bpp, 2)});
  }
  return page;
}

// One white span per line and no random draws, so all the lines are identical.
PageDesc BlankPage(int bpp) {
  PageDesc page;
  page.width = kWidth;
  page.bpp = bpp;
  for (int y = 0; y < kHeight; ++y) page.lines.push_back({Solid(0, kWidth - 1, 0, 3)});
  return page;
}

// Noise pixels: nothing matches, every pixel is a literal.
PageDesc NoisePage(int bpp) {
  std::mt19937 rng(3);
  PageDesc page;
  page.width = kWidth;
  page.bpp = bpp;
  for (int y = 0; y < kHeight; ++y)
    page.lines.push_back({Image(0, Pixels(kWidth, bpp, [&](int, int) {
                                  // Keeps the low eight bits of a fresh draw for every byte, so
                                  // the bytes of a pixel are independent of one another.
                                  return static_cast<uint8_t>(rng());
                                }), bpp, 2)});
  return page;
}

// One row of the table: the page and configuration to encode, and the expected digest as the
// lower-case hex that StreamsDigest returns. In the table, photo, blank and noise pages have the
// same digest in both page modes, while office and random pages do not; at one byte per pixel,
// plane modes 1 and 4 share theirs.
struct Case {
  const char* page;
  int32_t planeMode;
  int bpp;
  int32_t pageMode;
  const char* digest;
};

// Digests of the streams as the encoder wrote them when these cases were
// set down; their bytes were read by the independent readers of the tests.
const Case kCases[] = {
    {"office", 1, 1, 1, "9f6965a08b7831826aac00becc4fab45ebb591695c03ae2abcb23c343580e898"},
    {"office", 1, 1, 0, "94825708e79f74a9437bafa49ac27eac223560a9d7f9465b7580b97746956b98"},
    {"office", 1, 4, 1, "7414c1bd774316e3404fbf5a29d0b11f0b88491f1e2ded44028715a051b41a24"},
    {"office", 1, 4, 0, "df6b6b120da79767d41aeeaae2ad22667dcd4bf7c088e7fde0d0ca05d0a857c6"},
    {"office", 4, 1, 1, "9f6965a08b7831826aac00becc4fab45ebb591695c03ae2abcb23c343580e898"},
    {"office", 4, 1, 0, "94825708e79f74a9437bafa49ac27eac223560a9d7f9465b7580b97746956b98"},
    {"office", 4, 4, 1, "35807b7458c4cb215321027f6b17b852a80bc4796cc29bcb16e9136ad9416404"},
    {"office", 4, 4, 0, "a69b1b40e5c7b038f813c0124b2b1b4d2eaa4a342b18ff42038f15ce670bb938"},
    {"office", 5, 1, 1, "b985c67fb9cae9cbe94fa9faa21e5fc3a7118b616d269c677bac0d98135983e2"},
    {"office", 5, 1, 0, "8f172afb74c55d73ec3cafccc0c41eca1dbdf83094ef8dfd3a7aec013538948f"},
    {"office", 5, 4, 1, "d5021ed5eb540a1f39b55932c23a6109553b34cd06355a93ecfb193954f5a76d"},
    {"office", 5, 4, 0, "62e8a85e884f8fa70b3cbe702d79956d3cb6f8af8e212a81e1efb831a2fa62f7"},
    {"photo", 1, 1, 1, "6b502fa632cc4948b7322c41484b1b1000df752a9b6aad091340c2739e46309a"},
    {"photo", 1, 1, 0, "6b502fa632cc4948b7322c41484b1b1000df752a9b6aad091340c2739e46309a"},
    {"photo", 1, 4, 1, "c10391df058b8e1599871db8daea571f838cb132924d32a0ab22910a6b966d22"},
    {"photo", 1, 4, 0, "c10391df058b8e1599871db8daea571f838cb132924d32a0ab22910a6b966d22"},
    {"photo", 4, 1, 1, "6b502fa632cc4948b7322c41484b1b1000df752a9b6aad091340c2739e46309a"},
    {"photo", 4, 1, 0, "6b502fa632cc4948b7322c41484b1b1000df752a9b6aad091340c2739e46309a"},
    {"photo", 4, 4, 1, "513eed608c9e250b767f35bd07118981ba457964b22feddcfb0432c23aeac8b3"},
    {"photo", 4, 4, 0, "513eed608c9e250b767f35bd07118981ba457964b22feddcfb0432c23aeac8b3"},
    {"photo", 5, 1, 1, "455a76d3676516575e5152d968953435e3e369ceaa8ef5bbc7c3508087fe1072"},
    {"photo", 5, 1, 0, "455a76d3676516575e5152d968953435e3e369ceaa8ef5bbc7c3508087fe1072"},
    {"photo", 5, 4, 1, "9be896a51f3f8355ca3a3f4175ff27eb99b1bd09fae5b8e4a84cfcfa027295ce"},
    {"photo", 5, 4, 0, "9be896a51f3f8355ca3a3f4175ff27eb99b1bd09fae5b8e4a84cfcfa027295ce"},
    {"blank", 1, 1, 1, "08c2bee162b890cd2f250d677759dabc29a52bf16a44fb0db9727828b4c94bf6"},
    {"blank", 1, 1, 0, "08c2bee162b890cd2f250d677759dabc29a52bf16a44fb0db9727828b4c94bf6"},
    {"blank", 1, 4, 1, "cc7dca535041c7c537f50c9901aad45e208290eeeca39ed79153e3a5be3dcbeb"},
    {"blank", 1, 4, 0, "cc7dca535041c7c537f50c9901aad45e208290eeeca39ed79153e3a5be3dcbeb"},
    {"blank", 4, 1, 1, "08c2bee162b890cd2f250d677759dabc29a52bf16a44fb0db9727828b4c94bf6"},
    {"blank", 4, 1, 0, "08c2bee162b890cd2f250d677759dabc29a52bf16a44fb0db9727828b4c94bf6"},
    {"blank", 4, 4, 1, "1169422df19d0ea565a8ce035e24e59e7e201851283575f2aaa5de3becb48b68"},
    {"blank", 4, 4, 0, "1169422df19d0ea565a8ce035e24e59e7e201851283575f2aaa5de3becb48b68"},
    {"blank", 5, 1, 1, "761cb85c29986a8ec62d00a926514b08065058b7ddb07407da81c3202f8fcca8"},
    {"blank", 5, 1, 0, "761cb85c29986a8ec62d00a926514b08065058b7ddb07407da81c3202f8fcca8"},
    {"blank", 5, 4, 1, "984b52883de5c346f2ca44bd8b98d77506c41be675abc04f28855b42de4f4889"},
    {"blank", 5, 4, 0, "984b52883de5c346f2ca44bd8b98d77506c41be675abc04f28855b42de4f4889"},
    {"noise", 1, 1, 1, "043418623ea355aa84e60962a4e5c79dea71d27950724e0601c4b5bd5c191a35"},
    {"noise", 1, 1, 0, "043418623ea355aa84e60962a4e5c79dea71d27950724e0601c4b5bd5c191a35"},
    {"noise", 1, 4, 1, "20f4ffb5f3a9aefff646dbb7e7f8f31aee5e56d1124bc3bf19b928db420f1a8c"},
    {"noise", 1, 4, 0, "20f4ffb5f3a9aefff646dbb7e7f8f31aee5e56d1124bc3bf19b928db420f1a8c"},
    {"noise", 4, 1, 1, "043418623ea355aa84e60962a4e5c79dea71d27950724e0601c4b5bd5c191a35"},
    {"noise", 4, 1, 0, "043418623ea355aa84e60962a4e5c79dea71d27950724e0601c4b5bd5c191a35"},
    {"noise", 4, 4, 1, "74c2dda3288a7ca86cb1d5229c61ba2666e4db9d82fcf66de818e48724c19cc6"},
    {"noise", 4, 4, 0, "74c2dda3288a7ca86cb1d5229c61ba2666e4db9d82fcf66de818e48724c19cc6"},
    {"noise", 5, 1, 1, "e67015b695f94f1b446726801106d85ef49a4aa503941bd623ec388fad9e2fbe"},
    {"noise", 5, 1, 0, "e67015b695f94f1b446726801106d85ef49a4aa503941bd623ec388fad9e2fbe"},
    {"noise", 5, 4, 1, "de15bce96350be37ab7e08f62d7a27abc9ff13794774c5187b7a70d22b018028"},
    {"noise", 5, 4, 0, "de15bce96350be37ab7e08f62d7a27abc9ff13794774c5187b7a70d22b018028"},
    {"random1", 1, 1, 1, "395955e00eb9671e0c3cc84ad6804fadc74779927df806cc1cfdc64941b9967a"},
    {"random1", 1, 1, 0, "2ddc3fd1776117bb628cd76c01cf133d599d8449f0b5a93ebc97774952e8fc0f"},
    {"random1", 1, 4, 1, "3cccd717ea324b9f05d5f62e6e302c2f787a58aa010c20eb2db4c185be385923"},
    {"random1", 1, 4, 0, "4dac73578358a4b88699cbc28c44c965727a1e678ad5c478b767e512dbf318d5"},
    {"random1", 4, 1, 1, "395955e00eb9671e0c3cc84ad6804fadc74779927df806cc1cfdc64941b9967a"},
    {"random1", 4, 1, 0, "2ddc3fd1776117bb628cd76c01cf133d599d8449f0b5a93ebc97774952e8fc0f"},
    {"random1", 4, 4, 1, "77518388723202c6c2fed887c2fc7b8f3a6e0327262a5f44cabedb300db5b633"},
    {"random1", 4, 4, 0, "e071a39ea6dab4b8cdc7590ccbb9506128c18c8aa2a53a408ed1a1180711f0c1"},
    {"random1", 5, 1, 1, "7487508a604199de09c6d399fb2deacd8913798f29734a581fb30bd1031f314e"},
    {"random1", 5, 1, 0, "81082c26d9d7b607affe9731efc5720d0c0ddb25570f78b075f9da2f155c026d"},
    {"random1", 5, 4, 1, "bef8c1f06fb9d000e6ddca4205fb42ad33b5290e1db6010c6f00220c872deb81"},
    {"random1", 5, 4, 0, "ab683cedb31eff84c28bc3b1179642fc97d2bb963b17d125411a10d7fcabf0d1"},
    {"random2", 1, 1, 1, "d5fbfc91a34a9315602b1cd86b42ca25dc5d3ebb9b6b0733ee1c2ee18a9d1233"},
    {"random2", 1, 1, 0, "4d48259b2711c2ca02d308e34a6b3510744d26f3dac493f2a545fbc4b2358cf2"},
    {"random2", 1, 4, 1, "2937af2c534ee0608c1afc3d1b9a6e73879c860e5d1222fe586a5a67a0294820"},
    {"random2", 1, 4, 0, "f4ebee3c38494ebc798d4684333bb9f21aae93c7e150ea6bbaedfb09df09cd8a"},
    {"random2", 4, 1, 1, "d5fbfc91a34a9315602b1cd86b42ca25dc5d3ebb9b6b0733ee1c2ee18a9d1233"},
    {"random2", 4, 1, 0, "4d48259b2711c2ca02d308e34a6b3510744d26f3dac493f2a545fbc4b2358cf2"},
    {"random2", 4, 4, 1, "61810a5b815cb2821c9cd732377ece571caa9e95ddb7ec85232317eea1c15259"},
    {"random2", 4, 4, 0, "66de2d000237494884a9f59ccd8023effc4cb294aa6c869b3260f122d03bd098"},
    {"random2", 5, 1, 1, "5f43142ac6b69772c0f192517672f8fd770d746348d398632dc2dccaca60ba9b"},
    {"random2", 5, 1, 0, "2105866355ce9fae258b0b276700d6e200cbfcfe95b6c81955a7db8a667c1f05"},
    {"random2", 5, 4, 1, "57ddc71e6d6c8bce184eab2ccc22b3d6e6534635ed4f326d4baa31da30fbce0e"},
    {"random2", 5, 4, 0, "5a478dfe7018233919dccc8a2a6a8e76a3fb7ddb85ae536a19075d6e9f1625cc"},
};

// A name that matches none of the four fixed pages falls through to a random page, with seed 1 for
// "random1" and seed 2 for anything else, so a misspelt name is not reported here. Only the random
// pages depend on the plane mode.
PageDesc MakePage(const std::string& kind, int bpp, int32_t planeMode) {
  if (kind == "office") return OfficePage(bpp);
  if (kind == "photo") return PhotoPage(bpp);
  if (kind == "blank") return BlankPage(bpp);
  if (kind == "noise") return NoisePage(bpp);
  return alla2_test::RandomPage(kind == "random1" ? 1 : 2, kWidth, kHeight, bpp, planeMode == 4);
}

TEST(ALLA2Digest, EveryFixturePageKeepsItsStreamsByteForByte) {
  // The ASSERT checks leave the whole test, so a failed creation or encode also skips the rows
  // after it. The EXPECT checks let the remaining rows run.
  for (const Case& k : kCases) {
    SCOPED_TRACE(::testing::Message() << k.page << " plane mode " << k.planeMode << " bpp "
                                      << k.bpp << " page mode " << k.pageMode);
    Config c;
    c.planeMode = k.planeMode;
    c.bpp = k.bpp;
    // The pixel-interleaved layout of four-byte pixels takes no tag plane.
    if (k.planeMode == 1 && k.bpp == 4) c.tagBits = 0;
    // Page and harness are built afresh for every row, with the generators seeded again, so no
    // digest depends on the rows before it and rows can be added or moved freely.
    const PageDesc page = MakePage(k.page, k.bpp, k.planeMode);
    Harness h(c, page.width, page.height());
    ASSERT_NE(h.codec(), nullptr);
    ASSERT_EQ(h.Encode(page, k.pageMode), 0);
    // The round trip is checked apart from the digest. If only the digest fails, the encoder wrote
    // different bytes that still decode to the same page; if the pixels or tags fail as well, the
    // coding itself is broken.
    const alla2_reader::Page got = h.Decode(page, k.pageMode);
    EXPECT_TRUE(got.ok) << got.error;
    const alla2_reader::Page want = h.Expected(page, k.pageMode);
    EXPECT_TRUE(got.pixels == want.pixels);
    EXPECT_TRUE(got.tags == want.tags);
    // Only the first StreamCount() streams of the group are hashed, in order, so a change in that
    // count changes the digest even when the added stream is empty.
    const std::vector<std::vector<uint8_t>> streams(
        h.group().streams.begin(), h.group().streams.begin() + h.StreamCount());
    // The message is evaluated only on failure. It prints the row in the table's own syntax with
    // the new digest, ready to replace the old one once a change of output is intended.
    EXPECT_EQ(alla2_test::StreamsDigest(streams), k.digest)
        << "{\"" << k.page << "\", " << k.planeMode << ", " << k.bpp << ", " << k.pageMode
        << ", \"" << alla2_test::StreamsDigest(streams) << "\"},";
  }
}

}  // namespace
