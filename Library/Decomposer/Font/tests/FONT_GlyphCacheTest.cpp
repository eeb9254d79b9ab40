// The glyph cache against a plain map of (face, size, matrix, code) to
// bitmap: whatever the cache answers must be the glyph that was stored for
// that key, in either stored form.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "Library/Decomposer/Font/FONT_GlyphCache.h"
#include "platform/tests/TestFolder.h"
#include "rast/sys/IMG_Sys.h"

namespace {

struct Services {
  std::vector<uint64_t> dl = std::vector<uint64_t>((4u << 20) / 8);
  std::vector<uint64_t> rb = std::vector<uint64_t>((1u << 20) / 8);
  IMG_Sys* sys = nullptr;
  Services() {
    void* const addresses[2] = {dl.data(), rb.data()};
    const std::size_t sizes[2] = {dl.size() * 8, rb.size() * 8};
    sys = IMG_Sys_Create(addresses, sizes, 2, TST_FolderSlash().c_str());
  }
  ~Services() { IMG_Sys_Destroy(sys); }
};

struct Bitmap {
  int rows = 0, width = 0;
  std::vector<uint8_t> bytes;  // (width + 7) / 8 per row
  bool Get(int r, int c) const { return (bytes[r * ((width + 7) / 8) + c / 8] >> (7 - c % 8)) & 1; }
  void Set(int r, int c) { bytes[r * ((width + 7) / 8) + c / 8] |= static_cast<uint8_t>(0x80 >> (c % 8)); }
  FONT_GlyphImage Image() const {
    FONT_GlyphImage g{};
    g.yOffset = -static_cast<float>(rows);
    g.xOffset = 1.5f;
    g.rows = static_cast<uint16_t>(rows);
    g.width = static_cast<uint16_t>(width);
    g.bytesPerRow = static_cast<uint16_t>((width + 7) / 8);
    g.bitmap = bytes.data();
    g.kind = FONT_GlyphBitmap;
    return g;
  }
};

Bitmap Make(int rows, int width, int pattern, std::mt19937* rng = nullptr) {
  Bitmap b;
  b.rows = rows;
  b.width = width;
  b.bytes.assign(static_cast<size_t>(rows) * ((width + 7) / 8), 0);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < width; ++c) {
      const bool on = pattern == 0   ? true                       // solid
                      : pattern == 1 ? ((r + c) & 1) != 0          // checkerboard
                                     : ((*rng)() % 5) == 0;        // sparse noise
      if (on) b.Set(r, c);
    }
  return b;
}

// Reads either stored form back into a bitmap.
Bitmap Read(const FONT_GlyphImage& g) {
  Bitmap b;
  b.rows = g.rows;
  b.width = g.width;
  b.bytes.assign(static_cast<size_t>(b.rows) * ((b.width + 7) / 8), 0);
  if (g.kind == FONT_GlyphBitmap) {
    for (int r = 0; r < b.rows; ++r)
      for (int c = 0; c < b.width; ++c)
        if ((g.bitmap[r * g.bytesPerRow + c / 8] >> (7 - c % 8)) & 1) b.Set(r, c);
  } else if (g.kind == FONT_GlyphPacked) {
    int k = 0;
    for (int r = 0; r < b.rows; ++r) {
      for (int n = 0; n < g.rowCounts[r]; ++n, ++k) {
        EXPECT_LT(k, g.spanCount);
        for (int c = g.spans[2 * k]; c <= g.spans[2 * k + 1]; ++c) b.Set(r, c);
      }
    }
    EXPECT_EQ(k, g.spanCount);
  }
  return b;
}

struct Cache {
  Services s;
  std::vector<uint64_t> block = std::vector<uint64_t>(FONT_CacheBlockSize / 8);
  FONT_GlyphCache* cache = FONT_GlyphCache_Create(s.sys, block.data(), FONT_CacheBlockSize);
  ~Cache() { FONT_GlyphCache_Destroy(cache); }
};

const uint8_t kArial[] = "Face One";
const uint8_t kArialBlack[] = "Face One Black";

FONT_GlyphKey Key(const uint8_t* face, uint8_t faceSize, int height, int rotation, uint16_t code) {
  return FONT_CodeFontKey(rotation, 400, 0, height, 0, 0, 0, 0, code, face, faceSize);
}

TEST(GlyphCache, ModelOfInsertsFindsAndEvictions) {
  Cache c;
  ASSERT_NE(c.cache, nullptr);
  std::mt19937 rng(132);
  const std::string faces[] = {"Alpha", "Beta", "Gamma", "Alpha Wide"};
  using Id = std::tuple<int, int, int, int>;  // face, height, rotation, code
  std::map<Id, Bitmap> reference;
  int hits = 0, evictionsSeen = 0;
  for (int op = 0; op < 6000; ++op) {
    const int face = static_cast<int>(rng() % 4), height = 10 + static_cast<int>(rng() % 3) * 10;
    const int rotation = static_cast<int>(rng() % 2) * 90, code = static_cast<int>(rng() % 120);
    const Id id{face, height, rotation, code};
    const std::string& name = faces[face];
    FONT_GlyphKey key = Key(reinterpret_cast<const uint8_t*>(name.data()),
                            static_cast<uint8_t>(name.size()), height, rotation, static_cast<uint16_t>(code));
    FONT_GlyphImage found{};
    ASSERT_EQ(FONT_GlyphCache_Lookup(c.cache, &key, &found), 0);
    auto it = reference.find(id);
    if (found.kind != FONT_GlyphNone) {
      ASSERT_NE(it, reference.end()) << "a glyph that was never stored";
      const Bitmap got = Read(found);
      EXPECT_EQ(got.bytes, it->second.bytes);
      EXPECT_EQ(found.xOffset, 1.5f);
      ++hits;
      continue;
    }
    if (it != reference.end()) ++evictionsSeen;
    // A miss: rasterise (here: invent) the glyph and insert it.
    const int rows = 8 + static_cast<int>(rng() % 120), width = 8 + static_cast<int>(rng() % 120);
    Bitmap b = Make(rows, width, static_cast<int>(rng() % 3), &rng);
    const FONT_GlyphImage image = b.Image();
    FONT_GlyphImage stored{};
    ASSERT_EQ(FONT_GlyphCache_Insert(c.cache, &key, &image, &stored), 0);
    if (stored.kind != FONT_GlyphNone) {
      EXPECT_EQ(Read(stored).bytes, b.bytes);
      reference[id] = b;
      FONT_GlyphImage again{};
      FONT_GlyphCache_Lookup(c.cache, &key, &again);
      EXPECT_EQ(again.kind, stored.kind);
    }
  }
  EXPECT_GT(hits, 1000);
  EXPECT_GT(evictionsSeen, 0);
}

TEST(GlyphCache, StoredFormAndSizeLimit) {
  Cache c;
  std::mt19937 rng(1);
  struct Case {
    int rows, width, pattern;
    int32_t kind;
  } cases[] = {
      {16, 64, 0, FONT_GlyphPacked},   // solid: one span per row
      {16, 16, 1, FONT_GlyphBitmap},   // checkerboard gives up packing
      {260, 472, 1, FONT_GlyphBitmap}, // 20 + 59 x 260 = 15,360 bytes: kept
      {529, 232, 1, FONT_GlyphNone},   // 20 + 29 x 529 = 15,361 bytes: not kept
  };
  uint16_t code = 1;
  for (const Case& k : cases) {
    Bitmap b = Make(k.rows, k.width, k.pattern, &rng);
    FONT_GlyphKey key = Key(kArial, 8, 12, 0, code++);
    const FONT_GlyphImage image = b.Image();
    FONT_GlyphImage out{};
    ASSERT_EQ(FONT_GlyphCache_Insert(c.cache, &key, &image, &out), 0);
    EXPECT_EQ(out.kind, k.kind) << k.rows << "x" << k.width;
    if (k.pattern == 0) {
      EXPECT_EQ(out.spanCount, k.rows);
      EXPECT_EQ(Read(out).bytes, b.bytes);
    }
  }
  // Inserting the same key again stores nothing more.
  const uint32_t before = FONT_GlyphCache_Entries(c.cache);
  Bitmap b = Make(16, 64, 0);
  FONT_GlyphKey key = Key(kArial, 8, 12, 0, 1);
  const FONT_GlyphImage image = b.Image();
  FONT_GlyphImage out{};
  EXPECT_EQ(FONT_GlyphCache_Insert(c.cache, &key, &image, &out), 0);
  EXPECT_EQ(out.kind, FONT_GlyphNone);
  EXPECT_EQ(FONT_GlyphCache_Entries(c.cache), before);
  EXPECT_EQ(FONT_GlyphCache_Insert(c.cache, nullptr, &image, &out), 1);
  EXPECT_EQ(FONT_GlyphCache_Lookup(c.cache, &key, nullptr), 1);
}

TEST(GlyphCache, FaceNamesAndKeys) {
  Cache c;
  Bitmap b = Make(10, 10, 0);
  const FONT_GlyphImage image = b.Image();
  // A face whose name is a prefix of another's is a different face.
  FONT_GlyphKey shortFace = Key(kArialBlack, 8, 12, 0, 'A');
  FONT_GlyphKey longFace = Key(kArialBlack, 14, 12, 0, 'A');
  FONT_GlyphImage out{};
  ASSERT_EQ(FONT_GlyphCache_Insert(c.cache, &shortFace, &image, &out), 0);
  ASSERT_NE(out.kind, FONT_GlyphNone);
  FONT_GlyphImage found{};
  FONT_GlyphCache_Lookup(c.cache, &longFace, &found);
  EXPECT_EQ(found.kind, FONT_GlyphNone);
  // The face name is found by its bytes, not by its address.
  std::string copy(reinterpret_cast<const char*>(kArialBlack), 8);
  FONT_GlyphKey sameFace = Key(reinterpret_cast<const uint8_t*>(copy.data()), 8, 12, 0, 'A');
  FONT_GlyphCache_Lookup(c.cache, &sameFace, &found);
  EXPECT_NE(found.kind, FONT_GlyphNone);
  // Rotation is part of the key.
  FONT_GlyphKey rotated = Key(kArialBlack, 8, 12, 90, 'A');
  FONT_GlyphCache_Lookup(c.cache, &rotated, &found);
  EXPECT_EQ(found.kind, FONT_GlyphNone);

  // Data-font keys go by their identifier.
  FONT_GlyphKey data{};
  const uint32_t id = 0x1234;
  std::memcpy(data.bytes, &id, 4);
  data.bytes[8] = 7;
  ASSERT_EQ(FONT_GlyphCache_Insert(c.cache, &data, &image, &out), 0);
  FONT_GlyphCache_Lookup(c.cache, &data, &found);
  EXPECT_EQ(Read(found).bytes, b.bytes);
  data.bytes[8] = 8;
  FONT_GlyphCache_Lookup(c.cache, &data, &found);
  EXPECT_EQ(found.kind, FONT_GlyphNone);
}

TEST(GlyphCache, FullFaceTableLeavesNewFacesUncached) {
  Cache c;
  Bitmap b = Make(4, 4, 0);
  const FONT_GlyphImage image = b.Image();
  std::vector<std::string> names;
  for (int k = 0; k < 300; ++k) names.push_back("Face " + std::to_string(k));
  FONT_GlyphImage out{};
  for (int k = 0; k < 300; ++k) {
    FONT_GlyphKey key = Key(reinterpret_cast<const uint8_t*>(names[k].data()),
                            static_cast<uint8_t>(names[k].size()), 12, 0, 'x');
    ASSERT_EQ(FONT_GlyphCache_Insert(c.cache, &key, &image, &out), 0);
    EXPECT_EQ(out.kind != FONT_GlyphNone, k < 256) << k;
  }
  FONT_GlyphKey first = Key(reinterpret_cast<const uint8_t*>(names[0].data()),
                            static_cast<uint8_t>(names[0].size()), 12, 0, 'x');
  FONT_GlyphCache_Lookup(c.cache, &first, &out);
  EXPECT_NE(out.kind, FONT_GlyphNone);
  // A name longer than a slot is never cached.
  std::string longName(80, 'n');
  FONT_GlyphKey longKey = Key(reinterpret_cast<const uint8_t*>(longName.data()), 80, 12, 0, 'x');
  EXPECT_EQ(FONT_GlyphCache_Insert(c.cache, &longKey, &image, &out), 0);
  EXPECT_EQ(out.kind, FONT_GlyphNone);
}

TEST(GlyphCache, FullHeapEvictsTheOldestHundred) {
  Cache c;
  std::mt19937 rng(5);
  // Checkerboards of about 15 KB: the heap of the 819,200-byte block holds
  // fewer than fifty of them, so filling it takes eviction.
  Bitmap b = Make(240, 472, 1, &rng);
  const FONT_GlyphImage image = b.Image();
  FONT_GlyphImage out{};
  // First 60 small glyphs; with the large ones more than 100 entries have
  // been used when the heap fills, and the hundred oldest include large
  // ones, so the new glyph fits after the eviction.
  Bitmap small = Make(4, 4, 0);
  const FONT_GlyphImage smallImage = small.Image();
  for (uint16_t code = 0; code < 60; ++code) {
    FONT_GlyphKey key = Key(kArial, 8, 12, 0, code);
    ASSERT_EQ(FONT_GlyphCache_Insert(c.cache, &key, &smallImage, &out), 0);
  }
  int stored = 0;
  for (uint16_t code = 1000; code < 1100; ++code) {
    FONT_GlyphKey key = Key(kArial, 8, 12, 0, code);
    ASSERT_EQ(FONT_GlyphCache_Insert(c.cache, &key, &image, &out), 0);
    stored += out.kind != FONT_GlyphNone;
    EXPECT_NE(out.kind, FONT_GlyphNone) << code;
  }
  EXPECT_EQ(stored, 100);
  // The oldest small glyphs went first.
  FONT_GlyphKey oldest = Key(kArial, 8, 12, 0, 0);
  FONT_GlyphCache_Lookup(c.cache, &oldest, &out);
  EXPECT_EQ(out.kind, FONT_GlyphNone);
  FONT_GlyphKey newest = Key(kArial, 8, 12, 0, 1099);
  FONT_GlyphCache_Lookup(c.cache, &newest, &out);
  EXPECT_EQ(Read(out).bytes, b.bytes);
}

TEST(GlyphCache, CreationNeedsABigEnoughBlock) {
  Services s;
  std::vector<uint64_t> block(FONT_CacheBlockSize / 8);
  EXPECT_EQ(FONT_GlyphCache_Create(s.sys, block.data(), 511999), nullptr);
  EXPECT_EQ(FONT_GlyphCache_Create(s.sys, nullptr, FONT_CacheBlockSize), nullptr);
  FONT_GlyphCache* c = FONT_GlyphCache_Create(s.sys, block.data(), 512000);
  EXPECT_NE(c, nullptr);
  // A cache made again in the same block is not in the old one's state:
  // what was drawn from the old one is never taken for the new one's.
  const uint64_t first = FONT_GlyphCache_Generation(c);
  EXPECT_NE(first, 0u);
  FONT_GlyphCache_Destroy(c);
  c = FONT_GlyphCache_Create(s.sys, block.data(), 512000);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(FONT_GlyphCache_Generation(c), first);
  FONT_GlyphCache_Destroy(c);
}

}  // namespace
