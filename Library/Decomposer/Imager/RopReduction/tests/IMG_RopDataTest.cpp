// Pixel classes against a naive reader written from the layout rules: the
// image is a bit string, a sample is `bits` consecutive bits of it, rows
// start at multiples of the row's sample count.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Library/Decomposer/Imager/RopReduction/IMG_RopData.h"
#include "Library/Decomposer/Imager/RopReduction/tests/RopTestSupport.h"
#include "rast/sys/IMG_Sys.h"

namespace {

// Desc hands out raw pointers into both vectors, so a descriptor is good only while its Image
// lives and the vectors are not reassigned or resized. Tests that change the pixels therefore take
// a new descriptor.
struct Image {
  int32_t space = 0, interleave = 1, bits = 8, width = 0, height = 0;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> palette;
  int entries = 0;
  IMG_RopImageDesc Desc(IMG_JobContext* job) const {
    IMG_RopImageDesc d{};
    d.job = job;
    d.colourSpace = space;
    d.interleave = interleave;
    d.bits = bits;
    d.width = width;
    d.height = height;
    d.pixels = pixels.data();
    d.pixelBytes = pixels.size();
    // Spaces 0 and 1 carry no palette; their palette fields stay zero from the value
    // initialisation. The entry count and the byte count are passed separately, so a test can make
    // them disagree.
    if (space >= 2) {
      d.paletteBits = 8;
      d.paletteEntries = uint16_t(entries);
      d.paletteBytes = uint16_t(palette.size());
      d.palette = palette.data();
    }
    return d;
  }
};

// The naive reader.
int Sample(const std::vector<uint8_t>& data, int bits, long p) {
  int v = 0;
  for (int i = 0; i < bits; ++i) {
    // Bits are numbered from the top of each byte. With bits = 4 and p = 1 on the byte 0x01, bits
    // 4 to 7 are read and give 1.
    const long bit = p * bits + i;
    // A sample that runs past the data gives -1, which no real sample can be, so callers can tell
    // a missing sample from a zero one.
    if (bit / 8 >= long(data.size())) return -1;
    v = v << 1 | (data[bit / 8] >> (7 - bit % 8) & 1);
  }
  return v;
}

// Gives the expected class of one pixel straight from the layout rules, so the results of the
// library calls can be judged without using their code.
int ClassOf(const Image& im, int x, int y) {
  // The row width is rounded up to whole bytes and then counted in samples. Ten one-bit pixels
  // give 16, and three four-bit pixels give 4.
  const long samplesPerRow = (long(im.width) * im.bits + 7) / 8 * 8 / im.bits;
  // Both RGB layouts take three padded widths per row. Interleaved pixels fill the row from its
  // start and leave the padding of all three components at its end.
  const long row = y * samplesPerRow * (im.space == 0 ? 3 : 1);
  const int max = (1 << im.bits) - 1;
  const auto rgb = [](int r, int g, int b, int m) {
    // One missing component makes the whole pixel OTHER. The maximum is a parameter because direct
    // samples reach the image's own maximum, while palette bytes reach 255 whatever the index
    // depth.
    if (r < 0 || g < 0 || b < 0) return IMG_ROP_OTHER;
    if (r == 0 && g == 0 && b == 0) return IMG_ROP_BLACK;
    if (r == m && g == m && b == m) return IMG_ROP_WHITE;
    return IMG_ROP_OTHER;
  };
  // Grey runs the other way from RGB: 0 is white and the maximum is black.
  const auto grey = [](int v, int m) {
    return v < 0 ? IMG_ROP_OTHER : v == 0 ? IMG_ROP_WHITE : v == m ? IMG_ROP_BLACK : IMG_ROP_OTHER;
  };
  switch (im.space) {
    case 0:
      if (im.interleave)
        return rgb(Sample(im.pixels, im.bits, row + 3 * x), Sample(im.pixels, im.bits, row + 3 * x + 1),
                   Sample(im.pixels, im.bits, row + 3 * x + 2), max);
      // Planar rows hold one padded run per component. With width 3 and 4 bits a run is 4 samples,
      // so row 1 starts at sample 12 and its pixel x = 2 reads samples 14, 18 and 22.
      return rgb(Sample(im.pixels, im.bits, row + x),
                 Sample(im.pixels, im.bits, row + samplesPerRow + x),
                 Sample(im.pixels, im.bits, row + 2 * samplesPerRow + x), max);
    case 1: return grey(Sample(im.pixels, im.bits, row + x), max);
    default: {
      const int index = Sample(im.pixels, im.bits, row + x);
      // An index must pass two limits, the declared entry count and the bytes really present. With
      // a 5-byte RGB palette, index 1 would need byte 5 and so becomes OTHER.
      if (index < 0 || index >= im.entries) return IMG_ROP_OTHER;
      if (im.space == 2) {
        if (3 * index + 2 >= int(im.palette.size())) return IMG_ROP_OTHER;
        return rgb(im.palette[3 * index], im.palette[3 * index + 1], im.palette[3 * index + 2],
                   255);
      }
      if (index >= int(im.palette.size())) return IMG_ROP_OTHER;
      return grey(im.palette[index], 255);
    }
  }
}

// Values lean to the two extremes so that black-and-white images occur.
Image Random(std::mt19937& rng, int32_t space, int32_t interleave, int32_t bits) {
  Image im;
  im.space = space;
  im.interleave = interleave;
  im.bits = bits;
  im.width = int(rng() % 13) + 1;
  im.height = int(rng() % 4) + 1;
  const long samplesPerRow = (long(im.width) * bits + 7) / 8 * 8 / bits;
  const long samples = samplesPerRow * im.height * (space == 0 ? 3 : 1);
  const int max = (1 << bits) - 1;
  // Half of the images use extreme samples only, or only indices 0 and 1. Without this, wholly
  // black-and-white images would hardly turn up at the greater depths.
  const bool plain = rng() % 2 == 0;
  std::vector<int> values(samples);
  // The values also cover the padding samples at the row ends, so a reader that lets padding
  // influence its answer gives a mismatch.
  for (int& v : values) {
    if (space >= 2)
      v = int(rng() % (plain ? 2 : max + 1));
    else
      v = plain || rng() % 8 != 0 ? (rng() % 2 ? max : 0) : int(rng() % (max + 1));
  }
  if (space == 0 && plain)  // whole pixels of one extreme
    for (long i = 0; i + 2 < samples; i += 3) values[i + 1] = values[i + 2] = values[i];
  im.pixels.assign((samples * bits + 7) / 8, 0);
  for (long p = 0; p < samples; ++p)
    for (int i = 0; i < bits; ++i)
      if (values[p] >> (bits - 1 - i) & 1) {
        // Packs the top bit of each value first, the exact reverse of what Sample does.
        const long bit = p * bits + i;
        im.pixels[bit / 8] |= uint8_t(0x80 >> (bit % 8));
      }
  // Dropping the last byte leaves the final samples unreadable, which ClassOf reports as OTHER.
  // The size test keeps at least one byte.
  if (rng() % 6 == 0 && im.pixels.size() > 1) im.pixels.pop_back();  // a short image
  if (space >= 2) {
    // The count runs from 1 to max + 2, so it can fall short of the largest index or exceed what
    // an index can reach. For one bit that means 1 to 3 entries.
    im.entries = int(rng() % (max + 2)) + 1;
    const int comps = space == 2 ? 3 : 1;
    for (int e = 0; e < im.entries; ++e) {
      const int pick = int(rng() % 5);
      for (int k = 0; k < comps; ++k)
        im.palette.push_back(pick < 2 ? 0 : pick < 4 ? 255 : uint8_t(rng()));
    }
    if (rng() % 5 == 0) im.palette.resize(im.palette.size() - 1);  // shorter than its count
  }
  return im;
}

TEST(RopData, ClassesAndMasksMatchTheNaiveReader) {
  roptest::Job job;
  // The fixed seed yields the same images on each run, so the layout, depth and round in the trace
  // are enough to find a failing image again.
  std::mt19937 rng(7);
  struct Layout {
    int32_t space, interleave;
  };
  const Layout layouts[] = {{0, 1}, {0, 0}, {1, 1}, {2, 1}, {3, 1}};
  for (const Layout& l : layouts)
    for (int32_t bits : {1, 2, 4, 8})
      for (int round = 0; round < 60; ++round) {
        const Image im = Random(rng, l.space, l.interleave, bits);
        SCOPED_TRACE(testing::Message() << "space " << l.space << " interleave " << l.interleave
                                        << " bits " << bits << " round " << round);
        const IMG_RopImageDesc d = im.Desc(job.context());
        bool bw = false;
        ASSERT_EQ(IMG_RopData_IsBlackAndWhite(&d, &bw), 0);
        IMG_RopMask mask{};
        ASSERT_EQ(IMG_RopData_BuildMask(&d, &mask), 0);
        // The mask has one bit per pixel whatever the source depth, with each row rounded up to a
        // byte: 13 pixels take 2 bytes.
        const std::size_t rowBytes = (im.width + 7) / 8;
        ASSERT_EQ(mask.bytes, rowBytes * im.height);
        const bool oneBitIndexed = bits == 1 && l.space >= 2;
        if (oneBitIndexed) {
          // Judged by the palette; the mask is the index bits themselves.
          const int e0 = ClassOf(Image{im.space, 1, 1, 1, 1, {0x00}, im.palette, im.entries}, 0, 0);
          // A one-pixel image whose byte is 0x80 holds index 1, so ClassOf serves as a lookup of
          // palette entry 1. With a single entry there is nothing to look up.
          const int e1 = im.entries >= 2
                             ? ClassOf(Image{im.space, 1, 1, 1, 1, {0x80}, im.palette, im.entries},
                                       0, 0)
                             : 0;
          const auto pure = [](int c) { return c == IMG_ROP_BLACK || c == IMG_ROP_WHITE; };
          // The two classes combined equal black and white together only if there is one of each,
          // so two black entries do not count. The pixels have no say here, even when the image is
          // short.
          const bool expected = im.entries < 2 ? pure(e0)
                                               : (e0 | e1) == (IMG_ROP_BLACK | IMG_ROP_WHITE);
          EXPECT_EQ(bw, expected);
          // A set mask bit normally means white. When entry 0 is the white one, the copied index
          // bits mean the reverse, and the flag says so.
          EXPECT_EQ(mask.inverted, e0 == IMG_ROP_WHITE ? 1 : 0);
          // Whole bytes are compared, so the padding bits must come through as well, and bytes
          // beyond a short image must be zero.
          for (std::size_t i = 0; i < mask.bytes; ++i)
            EXPECT_EQ(mask.bits[i], i < im.pixels.size() ? im.pixels[i] : 0) << i;
        } else {
          bool expected = true;
          for (int y = 0; y < im.height; ++y)
            for (int x = 0; x < im.width; ++x) {
              const int c = ClassOf(im, x, y);
              expected = expected && (c == IMG_ROP_BLACK || c == IMG_ROP_WHITE);
              // Black and OTHER both leave the bit clear, so the mask alone cannot tell them
              // apart; that is why the black-and-white answer is checked separately.
              const bool set = mask.bits[y * rowBytes + x / 8] >> (7 - x % 8) & 1;
              EXPECT_EQ(set, c == IMG_ROP_WHITE) << x << "," << y;
            }
          EXPECT_EQ(bw, expected);
          EXPECT_EQ(mask.inverted, 0);
        }
        // The mask buffer belongs to the caller and goes back through the services of the job that
        // built it.
        IMG_Sys_Free(job.context()->services, mask.bits);
      }
}

TEST(RopData, LayoutsWithoutASamplerAreRefused) {
  roptest::Job job;
  Image grey;
  grey.space = 1;
  grey.interleave = 0;
  grey.width = grey.height = 2;
  grey.pixels = {0, 0, 0, 0};
  IMG_RopImageDesc d = grey.Desc(job.context());
  bool bw = false;
  EXPECT_EQ(IMG_RopData_IsBlackAndWhite(&d, &bw), -1);
  IMG_RopMask mask{};
  // The set of live allocations is taken before the call, so a refused build that kept a buffer
  // would show up as a difference.
  const std::set<void*> before = roptest::Allocs().live;
  EXPECT_EQ(IMG_RopData_BuildMask(&d, &mask), -1);
  EXPECT_EQ(roptest::Allocs().live, before);
  // Each later refusal has a single cause: the layout is now a supported one, and the depth
  // returns to 8 before the job is removed.
  d.colourSpace = 0;
  d.interleave = 1;
  d.bits = 3;  // not a packed depth
  EXPECT_EQ(IMG_RopData_IsBlackAndWhite(&d, &bw), -1);
  d.bits = 8;
  d.job = nullptr;
  EXPECT_EQ(IMG_RopData_IsBlackAndWhite(&d, &bw), -1);
}

TEST(RopData, FourBitIndexedImageWithTwoExtremeEntriesIsBlackAndWhite) {
  roptest::Job job;
  Image im;
  im.space = 2;
  im.bits = 4;
  im.width = 4;
  im.height = 1;
  // The indices are 0, 1, 1, 0, all within the two entries. The second pixel data below ends in
  // index 2, which turns the answer to false while the call still returns 0.
  im.pixels = {0x01, 0x10};
  im.entries = 2;
  im.palette = {0, 0, 0, 255, 255, 255};
  const IMG_RopImageDesc d = im.Desc(job.context());
  bool bw = false;
  ASSERT_EQ(IMG_RopData_IsBlackAndWhite(&d, &bw), 0);
  EXPECT_TRUE(bw);
  im.pixels = {0x01, 0x12};  // an index beyond the palette
  const IMG_RopImageDesc beyond = im.Desc(job.context());
  ASSERT_EQ(IMG_RopData_IsBlackAndWhite(&beyond, &bw), 0);
  EXPECT_FALSE(bw);
}

// Ten pixels take two bytes per row, so six bits of every second byte are padding. The entry count
// follows from the palette length.
Image OneBit(std::vector<uint8_t> pixels, std::vector<uint8_t> palette) {
  Image im;
  im.space = 2;
  im.bits = 1;
  im.width = 10;
  im.height = 2;
  im.pixels = std::move(pixels);
  im.entries = int(palette.size() / 3);
  im.palette = std::move(palette);
  return im;
}

TEST(RopData, OneBitImagesCompareByTheirPalettes) {
  roptest::Job job;
  const std::vector<uint8_t> blackWhite = {0, 0, 0, 255, 255, 255};
  const std::vector<uint8_t> whiteBlack = {255, 255, 255, 0, 0, 0};
  const std::vector<uint8_t> bits = {0xA5, 0x40, 0x3C, 0x80};
  // Inverted pixel bits, padding bits left as they were.
  const std::vector<uint8_t> inverse = {0x5A, 0x80, 0xC3, 0x40};
  struct Case {
    const char* what;
    std::vector<uint8_t> secondBits, secondPalette;
    bool ok;
    // set0 collects the second image's classes where the first is white, set1 those where it is
    // black.
    int set0, set1;
  };
  const Case cases[] = {
      {"identical", bits, blackWhite, true, IMG_ROP_WHITE, IMG_ROP_BLACK},
      {"identical, other palette", bits, whiteBlack, true, IMG_ROP_BLACK, IMG_ROP_WHITE},
      {"inverse bits compare crosswise", inverse, whiteBlack, true, IMG_ROP_WHITE,
       IMG_ROP_BLACK},
      {"different bits", {0xA5, 0x40, 0x3D, 0x80}, blackWhite, false, 0, 0},
  };
  const Image first = OneBit(bits, blackWhite);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Image second = OneBit(c.secondBits, c.secondPalette);
    const IMG_RopImageDesc a = first.Desc(job.context()), b = second.Desc(job.context());
    // The result starts as the opposite of what is expected, so a call that never writes it fails
    // the test.
    bool ok = !c.ok;
    int sets[2] = {-1, -1};
    ASSERT_EQ(IMG_RopData_ComparePixelMaps(&a, &b, &ok, sets), 0);
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(sets[0], c.set0);
      EXPECT_EQ(sets[1], c.set1);
    }
  }
  // A third palette entry in a one-bit image makes the call itself fail, unlike differing bits,
  // which return 0 with ok false.
  Image three = OneBit(bits, {0, 0, 0, 255, 255, 255, 9, 9, 9});
  const IMG_RopImageDesc a = first.Desc(job.context()), b = three.Desc(job.context());
  bool ok = false;
  int sets[2];
  EXPECT_EQ(IMG_RopData_ComparePixelMaps(&a, &b, &ok, sets), -1);
}

TEST(RopData, ComparisonCollectsTheSecondImagesClassesPerReferenceClass) {
  roptest::Job job;
  Image ref;
  ref.space = 1;
  ref.width = 3;
  ref.height = 1;
  ref.pixels = {255, 0, 255};  // black, white, black
  Image colour;
  colour.space = 0;
  colour.width = 3;
  colour.height = 1;
  colour.pixels = {0, 0, 0, 255, 255, 255, 10, 20, 30};
  const IMG_RopImageDesc a = ref.Desc(job.context()), b = colour.Desc(job.context());
  bool ok = false;
  int sets[2];
  ASSERT_EQ(IMG_RopData_ComparePixelMaps(&a, &b, &ok, sets), 0);
  EXPECT_TRUE(ok);
  // The one white reference pixel meets white; the two black ones meet black and (10, 20, 30), so
  // the second set holds two classes.
  EXPECT_EQ(sets[0], IMG_ROP_WHITE);
  EXPECT_EQ(sets[1], IMG_ROP_BLACK | IMG_ROP_OTHER);
  // A reference pixel that is neither black nor white cannot be judged.
  const IMG_RopImageDesc c = colour.Desc(job.context());
  EXPECT_EQ(IMG_RopData_ComparePixelMaps(&c, &a, &ok, sets), -1);
  // Differing widths are a valid question with the answer no: the call returns 0 and clears ok.
  Image wider = ref;
  wider.width = 4;
  wider.pixels.push_back(0);
  const IMG_RopImageDesc w = wider.Desc(job.context());
  ASSERT_EQ(IMG_RopData_ComparePixelMaps(&a, &w, &ok, sets), 0);
  EXPECT_FALSE(ok);
}

TEST(RopData, MaskSizesDoNotOverflow) {
  IMG_RopImageDesc d{};
  // This width is the largest multiple of 8 that fits the field, giving 0x0FFFFFFF bytes per row.
  // Times the height, that needs more than 32 bits, so the product must be formed in size_t. A
  // negative width counts as no bytes.
  d.width = 0x7FFFFFF8;
  d.height = 0x7FFF;
  EXPECT_EQ(IMG_RopData_MaskBytes(&d), std::size_t(0x0FFFFFFF) * 0x7FFF);
  d.width = -1;
  EXPECT_EQ(IMG_RopData_MaskBytes(&d), 0u);
}

}  // namespace
