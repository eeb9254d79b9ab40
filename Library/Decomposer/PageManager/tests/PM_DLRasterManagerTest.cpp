// Display-list raster manager: where image data goes, the checks, band
// budgets, the store's size limit, and the pattern cache.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Library/Decomposer/PageManager/PM_DLRasterManager.h"
#include "Library/Decomposer/PageManager/PM_PoolRef.h"
#include "Library/Decomposer/PageManager/tests/PM_TestGenerator.h"
#include "rast/sys/IMG_Sys.h"

namespace {

// Exercises the raster manager against a page opened on test services, then inspects the entries
// and counters it leaves. Images pass through checks, band budgets and the store's limit before
// they get an entry, and their rows go to memory or to a file; patterns pass through checks and a
// cache. The image tests depend on telling a hard failure from a refusal for lack of room, so the
// fixture folds the return code and the entry pointer into one result.
struct Manager {
  // Declared before rm, because the constructor hands services.sys to the manager; it also
  // outlives the destroy call in the destructor.
  pmtest::Services services;
  PM_DLRasterManager* rm;
  explicit Manager(int capacity = 400, int w = 300, int h = 200)
      : rm(PM_DLRasterManager_Create(services.sys, capacity, capacity)) {
    PM_DLRasterManager_StartPage(rm, w, h);
  }
  ~Manager() { PM_DLRasterManager_Destroy(rm); }
  // 0 with an entry, 0 without one (-1 here), or 1.
  int Add(int x, int y, int w, int h, int sw, int sh, uint8_t type,
          PM_DLImageEntry** out = nullptr) {
    PM_ImageRecord im{x, y, w, h, sw, sh, type, 0, nullptr, nullptr};
    PM_DLImageEntry* e = nullptr;
    const int rc = PM_DLRasterManager_AddImage(rm, &im, &e, 12, nullptr);
    if (out != nullptr) *out = e;
    return rc != 0 ? 1 : e == nullptr ? -1 : 0;
  }
};

TEST(PM_DLRasterManager, ImagesGoToMemoryOrTheStoreAndReadBack) {
  // The choice rests on the row bytes without the palette: 127 x 127 indexed takes 16129 + 768 =
  // 16897 bytes and stays in memory, while 16384 row bytes alone go to the store. Mono rows are
  // padded to whole bytes, so 100 pixels take 13 bytes and 100 rows take 1300.
  struct Case { int size; uint8_t type; int stored; int64_t palette; int64_t data; } cases[] = {
      {128, PM_IMAGE_RGB, 1, 0, 49152},   {64, PM_IMAGE_RGB, 0, 0, 12288},
      {64, PM_IMAGE_RGBX, 1, 0, 16384},   {100, PM_IMAGE_MONO, 0, 6, 1300},
      {127, PM_IMAGE_INDEXED, 0, 768, 16129}, {128, PM_IMAGE_INDEXED, 1, 768, 16384},
  };
  Manager m;
  for (const Case& c : cases) {
    PM_ImageRecord im{5, 5, c.size, c.size, c.size, c.size, c.type, 0, nullptr, nullptr};
    PM_DLImageEntry* e = nullptr;
    ASSERT_EQ(PM_DLRasterManager_AddImage(m.rm, &im, &e, 12, nullptr), 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(im.stored, c.stored) << c.size << "/" << int{c.type};
    int64_t pb = 0, db = 0;
    ASSERT_TRUE(PM_DLRasterManager_ImageBytes(c.type, c.size, c.size, &pb, &db));
    EXPECT_EQ(pb, c.palette);
    EXPECT_EQ(db, c.data);
    std::vector<uint8_t> palette(static_cast<size_t>(pb), 0x5A), rows(static_cast<size_t>(db));
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 13 + c.size);
    // Taken before the rows are written, since fwrite moves the position that the entry's offset
    // is compared with.
    const long start = im.stored ? std::ftell(static_cast<std::FILE*>(im.store)) : -1;
    // The palette goes to the buffer even when the rows go to the store; for an image in memory
    // the rows follow it directly, at buffer + pb.
    if (pb > 0) std::memcpy(im.buffer, palette.data(), palette.size());
    if (im.stored) {
      EXPECT_EQ(e->offset, start) << "the rows go where the store stands";
      ASSERT_EQ(std::fwrite(rows.data(), 1, rows.size(), static_cast<std::FILE*>(im.store)),
                rows.size());
      EXPECT_EQ(e->data, 0u);
    } else {
      EXPECT_EQ(e->offset, -1);
      std::memcpy(static_cast<uint8_t*>(im.buffer) + pb, rows.data(), rows.size());
    }
    // Read back through the entry only, as the renderer will.
    std::vector<uint8_t> back(rows.size());
    if (e->offset == -1) {
      std::memcpy(back.data(), PM_PtrOf<uint8_t>(m.services.sys, e->data), back.size());
    } else {
      std::FILE* store = PM_DLRasterManager_GetStore(m.rm);
      std::fseek(store, e->offset, SEEK_SET);
      ASSERT_EQ(std::fread(back.data(), 1, back.size(), store), back.size());
      // C requires a positioning call between reading and writing the same stream, and the next
      // stored image is written from here.
      std::fseek(store, 0, SEEK_END);
    }
    EXPECT_EQ(back, rows);
    if (pb > 0) {
      EXPECT_EQ(std::memcmp(PM_PtrOf<uint8_t>(m.services.sys, e->palette), palette.data(), palette.size()), 0);
    }
    EXPECT_EQ(m.rm->images, e) << "newest entry first";
  }
}

TEST(PM_DLRasterManager, ImageChecks) {
  struct Case { int x, y, w, h, sw, sh; uint8_t type; } bad[] = {
      {0, 0, 10, 10, 11, 10, 0},         // shown smaller than its source
      {0, 0, 10, 10, 10, 11, 0},
      {0, 0, 10, 10, 0, 10, 0},
      {0, 0, 0xFFFF, 10, 10, 10, 0},     // sizes below 0xFFFF only
      {-32767, 0, 10, 10, 10, 10, 0},
      {0, 0x7FFF, 10, 10, 10, 10, 0},
      {0, 0, 10, 10, 10, 10, 3},         // unknown type
  };
  Manager m;
  for (const Case& c : bad) {
    EXPECT_EQ(m.Add(c.x, c.y, c.w, c.h, c.sw, c.sh, c.type), 1) << c.x << "," << c.w << "," << c.sw;
  }
  // y lies far below the 200-row page, yet the image still gets an entry: the range checks concern
  // the values, not whether anything is visible.
  EXPECT_EQ(m.Add(-32766, 0x7FFE, 0xFFFE, 10, 10, 10, 0), 0) << "the widest admitted values";
  PM_DLImageEntry* e = nullptr;
  ASSERT_EQ(m.Add(-5, 3, 40000, 20, 4, 2, PM_IMAGE_MONO, &e), 0);
  EXPECT_EQ(e->width, 40000) << "destination widths beyond 32767 are held whole";
}

TEST(PM_DLRasterManager, BandBudgetsAndEntryCounts) {
  // Capacity 4: budget 768 bytes a band, at most 3 entries a band.
  {
    Manager m(4, 4, 64);
    // Three one-pixel images use only a few bytes of the 768, so the refusal of the fourth can
    // come only from the entry count.
    EXPECT_EQ(m.Add(0, 0, 1, 1, 1, 1, 0), 0);
    EXPECT_EQ(m.Add(1, 0, 1, 1, 1, 1, 0), 0);
    EXPECT_EQ(m.Add(2, 0, 1, 1, 1, 1, 0), 0);
    EXPECT_EQ(m.Add(3, 0, 1, 1, 1, 1, 0), -1) << "a fourth entry in band 0";
    EXPECT_EQ(m.Add(3, 20, 1, 1, 1, 1, 0), 0) << "band 1 is free";
    ASSERT_EQ(PM_DLRasterManager_Reset(m.rm), 0);
    EXPECT_EQ(m.Add(3, 0, 1, 1, 1, 1, 0), 0) << "a reset clears the bands";
  }
  {
    Manager m(4, 4, 64);
    // 15 source rows of 15 pixels: 900 bytes, more than the budget of an
    // empty band, which takes it all the same.
    EXPECT_EQ(m.Add(0, 0, 15, 15, 15, 15, 0), 0);
    EXPECT_EQ(m.Add(0, 1, 1, 1, 1, 1, 0), -1) << "the band is full";
    // Enlarged 4 times vertically: band 2 needs only source rows 0..3.
    EXPECT_EQ(m.Add(0, 32, 4, 15, 4, 4, 0), 0);
    EXPECT_EQ(m.Add(1, 33, 2, 2, 2, 2, 0), 0) << "64 + 16 bytes stay within 768";
  }
  {
    Manager m(4, 4, 64);
    EXPECT_EQ(m.Add(0, 0, 12, 1, 12, 1, 0), 0);  // 48 bytes in band 0
    // 15 source rows of 12 pixels bring band 0 to the budget exactly.
    EXPECT_EQ(m.Add(0, 0, 12, 16, 12, 15, 0), -1) << "over two bands, reaching it refuses";
    EXPECT_EQ(m.Add(0, 0, 12, 15, 12, 15, 0), 0) << "within one band, reaching it is allowed";
    // The total also shows that the refused image charged nothing: had its 720 bytes remained, the
    // next image would have passed the budget.
    EXPECT_EQ(m.rm->bands[0].committed, 768);
  }
  {
    Manager m;
    EXPECT_EQ(m.Add(-50, 10, 20, 20, 20, 20, 0), 0) << "off the page: no bands counted";
    EXPECT_EQ(m.rm->bands[0].entries, 0);
  }
}

TEST(PM_DLRasterManager, StoreSizeLimit) {
  Manager m;
  // Each 128 x 128 image takes 49152 bytes, so two make 98304 and a third would make 147456. The
  // 200 x 200 image needs 120000 by itself, which no reset could make room for, hence 1 and not
  // -1. No rows are written here, so the limit has to work from the admitted sizes, not from the
  // file's length.
  m.rm->fileLimit = 100000;
  EXPECT_EQ(m.Add(0, 0, 128, 128, 128, 128, 0), 0);
  EXPECT_EQ(m.Add(0, 0, 128, 128, 128, 128, 0), 0);
  EXPECT_EQ(m.Add(0, 0, 128, 128, 128, 128, 0), -1) << "the store would reach its limit";
  EXPECT_EQ(m.Add(0, 0, 200, 200, 200, 200, 0), 1) << "one image beyond the limit fails";
  ASSERT_EQ(PM_DLRasterManager_Reset(m.rm), 0);
  EXPECT_EQ(m.Add(0, 0, 128, 128, 128, 128, 0), 0) << "a new store after the reset";
}

// Sizes whose byte counts pass 32 bits are counted whole, so the limits see
// the true size and no wrapped product slips into memory.
TEST(PM_DLRasterManager, HugeImagesAreMeasuredInSixtyFourBits) {
  // 0xFFFE is the largest size the range check admits, so these images get as far as the size
  // limit. The mono case, 8192 bytes a row, fits in 32 bits and is refused for its size alone.
  struct Case { int size; uint8_t type; int64_t data; } cases[] = {
      {0xFFFE, PM_IMAGE_RGBX, 17178820624},  // wraps to a negative 32-bit count
      {0xFFFE, PM_IMAGE_RGB, 12884115468},
      {46341, PM_IMAGE_INDEXED, 2147488281},  // just past INT32_MAX
      {0xFFFE, PM_IMAGE_MONO, 536854528},
  };
  for (const Case& c : cases) {
    int64_t pb = 0, db = 0;
    ASSERT_TRUE(PM_DLRasterManager_ImageBytes(c.type, c.size, c.size, &pb, &db));
    EXPECT_EQ(db, c.data) << c.size << "/" << int{c.type};
    Manager m;
    EXPECT_EQ(m.Add(0, 0, c.size, c.size, c.size, c.size, c.type), 1)
        << "beyond the store's size limit: " << c.size << "/" << int{c.type};
    // A failed image must leave no trace: no bytes counted against the store and no entry in the
    // list the renderer reads.
    EXPECT_EQ(m.rm->written, 0);
    EXPECT_EQ(m.rm->images, nullptr);
  }
}

TEST(PM_DLRasterManager, PatternCacheAndChecks) {
  Manager m;
  std::vector<uint8_t> a(16, 0xFF), b(16, 0xFF);
  b[5] = 0;
  PM_DLPatternEntry *e1 = nullptr, *e2 = nullptr;
  auto add = [&](PM_Pattern p, uint8_t rop = 12) {
    PM_DLPatternEntry* e = nullptr;
    EXPECT_EQ(PM_DLRasterManager_AddPattern(m.rm, &p, &e, rop), 0);
    return e;
  };
  // An id of -1 marks the pattern as anonymous. The origin is reduced by the tile size, 5 mod 4 =
  // 1 and 6 mod 4 = 2, and the colour is unpacked from its top byte down.
  const PM_Pattern base{5, 6, 4, 4, 0, 0x11223300, 0, a.data(), -1};
  e1 = add(base);
  ASSERT_NE(e1, nullptr);
  EXPECT_EQ(e1->xOrigin, 1);
  EXPECT_EQ(e1->yOrigin, 2);
  EXPECT_EQ(e1->colour1[0], 0x11);
  EXPECT_EQ(e1->colour1[2], 0x33);
  // Equal bytes at another address, so a match proves that the pixels are compared and not the
  // pointer.
  std::vector<uint8_t> copy = a;
  PM_Pattern same = base;
  same.handle = copy.data();
  EXPECT_EQ(add(same), e1) << "identical anonymous patterns share one entry";
  PM_Pattern colour = base;
  colour.foreground = 0x11223400;
  EXPECT_NE(e2 = add(colour), e1);
  PM_Pattern data = colour;
  data.handle = b.data();
  EXPECT_NE(add(data), e2) << "same fields, other pixels";
  EXPECT_NE(add(data, 0xF0), nullptr);

  const PM_Pattern byId{0, 0, 4, 4, 1, 0, 0, a.data(), 23};
  PM_DLPatternEntry* id = add(byId);
  PM_Pattern otherData = byId;
  otherData.handle = b.data();
  // The pixels are not compared when there is an id, so a caller that changes them under the same
  // id and code gets the earlier entry back.
  EXPECT_EQ(add(otherData), id) << "a pattern with an id is known by id and code";
  EXPECT_NE(add(byId, 0xF0), id);
  PM_Pattern slotMate = byId;
  slotMate.id = 33;
  EXPECT_NE(add(slotMate), id);

  // In order: a negative origin, a width one past the 300-pixel page, an unknown kind, no pixel
  // data, and a zero width.
  PM_Pattern bad[] = {{-1, 0, 4, 4, 0, 0, 0, a.data(), 1}, {0, 0, 301, 4, 0, 0, 0, a.data(), 1},
                      {0, 0, 4, 4, 3, 0, 0, a.data(), 1},  {0, 0, 4, 4, 0, 0, 0, nullptr, 1},
                      {0, 0, 0, 4, 0, 0, 0, a.data(), 1}};
  for (const PM_Pattern& p : bad) {
    PM_DLPatternEntry* e = nullptr;
    EXPECT_EQ(PM_DLRasterManager_AddPattern(m.rm, &p, &e, 12), 1) << p.x << "," << p.width;
  }
}

TEST(PM_DLRasterManager, TwoColourTilesBecomeMasks) {
  Manager m;
  const uint8_t red[4] = {0x00, 0x00, 0xFF, 0x01}, blue[4] = {0xFF, 0x00, 0x00, 0x02};
  const int pattern[6] = {0, 1, 1, 0, 0, 1};
  std::vector<uint8_t> tile(4 * 6);
  for (int i = 0; i < 6; ++i) std::memcpy(&tile[4 * i], pattern[i] ? blue : red, 4);
  // Pixel 3 is red, so it must still count as the first colour despite its different fourth byte.
  tile[4 * 3 + 3] = 0x77;  // the fourth byte is not compared
  PM_Pattern two{0, 0, 3, 2, 2, 0, 0, tile.data(), 4};
  PM_DLPatternEntry* e = nullptr;
  ASSERT_EQ(PM_DLRasterManager_AddPattern(m.rm, &two, &e, 12), 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->patternKind, PM_PATTERN_TWO_COLOUR);
  EXPECT_EQ(std::memcmp(e->colour1, red, 4), 0);
  EXPECT_EQ(std::memcmp(e->colour2, blue, 4), 0);
  const uint8_t* mask = PM_PtrOf<uint8_t>(m.services.sys, e->data);
  // One byte per pixel without row padding: 255 where the pixel has the first pixel's colour, 0
  // where it has the other.
  EXPECT_EQ(std::vector<uint8_t>(mask, mask + 6), (std::vector<uint8_t>{255, 0, 0, 255, 255, 0}));

  std::vector<uint8_t> three = tile;
  three[8] = 0x42;  // a third value
  // A new id is needed here, since id 4 with the same code would return the cached mask entry
  // without looking at these pixels.
  PM_Pattern full{0, 0, 3, 2, 2, 0, 0, three.data(), 5};
  ASSERT_EQ(PM_DLRasterManager_AddPattern(m.rm, &full, &e, 12), 0);
  EXPECT_EQ(e->patternKind, PM_PATTERN_TILE);
  EXPECT_EQ(std::memcmp(PM_PtrOf<uint8_t>(m.services.sys, e->data), three.data(), three.size()), 0);
}

}  // namespace
