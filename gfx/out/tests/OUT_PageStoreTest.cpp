// The page store: pages with 0, 1 and 3 segments written and read back
// through the reader, and the same bytes walked by a reader of the format
// of its own.
#include <gtest/gtest.h>

#include "gfx/rlb/tests/CMD_TestSupport.h"

namespace {

// Records pages as lists of command and segment pieces and checks that reading them back gives
// equal lists. Record drives the writer and Replay the reader, while Joined brings the input into
// the form a reader can observe. One test also follows the header chain in the raw bytes, so that
// a mistake shared by writer and reader would still show. Others cover page order, descriptor
// access and a damaged distance.
struct StoredPiece {
  int kind;  // -1: command bytes
  std::string bytes;
  bool operator==(const StoredPiece& o) const { return kind == o.kind && bytes == o.bytes; }
};

class OutStore : public CmdFixture {
 protected:
  void SetUp() override {
    CmdFixture::SetUp();
    ctx()->mode = 1;
    ctx()->output = 0;
    // Pages start at 1 with 116-byte descriptors. A growth of 1 makes the arrays grow on each page
    // after the first.
    ASSERT_EQ(0, pst_BeginStore(ctx(), 1, 116, 1));
  }
  void TearDown() override {
    EXPECT_EQ(0, pst_EndStore(ctx()));
    CmdFixture::TearDown();
  }
  // An ASSERT in here only leaves this helper, so the calling test runs on after a failure.
  void Record(uint16_t page, const std::vector<StoredPiece>& pieces) {
    ASSERT_EQ(0, pst_BeginPage(ctx(), page));
    for (const StoredPiece& p : pieces) {
      if (p.kind < 0) ASSERT_EQ(static_cast<int64_t>(p.bytes.size()), pst_Write(ctx(), static_cast<uint32_t>(p.bytes.size()), p.bytes.data()));
      else ASSERT_EQ(0, pst_WriteSegment(ctx(), static_cast<uint16_t>(p.kind), static_cast<uint16_t>(p.bytes.size()), p.bytes.data()));
    }
    ASSERT_EQ(0, pst_EndPage(ctx()));
  }
  // The page as the reader gives it back.
  std::vector<StoredPiece> Replay(uint16_t page) {
    std::vector<StoredPiece> out;
    EXPECT_EQ(0, pst_OpenStoredPage(ctx(), page));
    for (;;) {
      std::string commands;
      // Deliberately small, so that command text arrives over several reads: 13 bytes come as 3,
      // 3, 3, 3 and 1, then 0.
      char buf[3];
      int64_t n;
      while ((n = pst_ReadStoredBytes(ctx(), sizeof buf, buf)) > 0) commands.append(buf, static_cast<size_t>(n));
      EXPECT_EQ(0, n);
      // Nothing is added when two segments touch or a page starts with one, matching the empty
      // pieces that Joined drops.
      if (!commands.empty()) out.push_back({-1, commands});
      uint8_t header[8];
      const int r = pst_NextSegment(ctx(), header);
      if (r == 3) break;
      EXPECT_EQ(0, r);
      // EXPECT does not stop the loop, so a failed read has to leave it here or it would never
      // end.
      if (r != 0) break;
      const uint16_t length = static_cast<uint16_t>(header[2] | header[3] << 8);
      std::string data(length, '\0');
      EXPECT_EQ(length, pst_ReadSegmentData(ctx(), length, data.data()));
      out.push_back({header[0] | header[1] << 8, data});
    }
    return out;
  }
};

// Merges neighbouring command pieces, as the reader sees no seam between them.
std::vector<StoredPiece> Joined(const std::vector<StoredPiece>& in) {
  std::vector<StoredPiece> out;
  for (const StoredPiece& p : in) {
    if (p.kind < 0 && !out.empty() && out.back().kind < 0) out.back().bytes += p.bytes;
    else if (!(p.kind < 0 && p.bytes.empty())) out.push_back(p);
  }
  return out;
}

TEST_F(OutStore, PagesWithZeroOneAndThreeSegmentsRoundTrip) {
  const std::vector<std::vector<StoredPiece>> pages = {
      {{-1, "only commands"}},
      {{-1, "before"}, {0, std::string(56, 'S')}, {-1, "after"}},
      {{3, std::string(24, 'T')}, {-1, "a"}, {1, ""}, {-1, "bc"}, {2, ""}},
  };
  for (size_t i = 0; i < pages.size(); ++i) Record(static_cast<uint16_t>(1 + i), pages[i]);
  EXPECT_EQ(3, ctx()->pageCount);
  EXPECT_EQ(1, ctx()->mode);
  // Replay starts only after all pages are recorded, so each one must be found through its index
  // entry.
  for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(Joined(pages[i]), Replay(static_cast<uint16_t>(1 + i))) << i;

  // The same bytes read from the store by the format: each header's
  // distance leads to the next header of its page, the last one's is 0.
  PSTINDEX e{};
  ASSERT_EQ(0, pst_ArrayGet(&ctx()->pageIndex, 2, &e));
  ASSERT_NE(0xFFFFFFFFu, e.firstHeader);
  // Page 3 is the last one, so its end covers the whole store, and header offsets count from the
  // start of the store, not of the page.
  std::vector<uint8_t> file(e.end);
  ASSERT_EQ(0, tmp_Seek(&ctx()->store, 0));
  ASSERT_EQ(static_cast<int64_t>(e.end), tmp_Read(&ctx()->store, file.data(), e.end));
  std::vector<int> kinds;
  // With 8-byte headers the distances on page 3 are 8 + 24 + 1 = 33, then 8 + 0 + 2 = 10, then 0.
  uint32_t at = e.firstHeader;
  for (;;) {
    kinds.push_back(CmdU16(file, at));
    const uint32_t distance = CmdU32(file, at + 4);
    if (distance == 0) break;
    at += distance;
    ASSERT_LT(at, e.end);
  }
  EXPECT_EQ((std::vector<int>{3, 1, 2}), kinds);
  ASSERT_EQ(0, pst_ArrayGet(&ctx()->pageIndex, 0, &e));
  EXPECT_EQ(0xFFFFFFFFu, e.firstHeader);
}

TEST_F(OutStore, PagesMustComeInOrder) {
  EXPECT_EQ(-1, pst_BeginPage(ctx(), 2));
  EXPECT_EQ(-1, pst_BeginPage(ctx(), 0));
  Record(1, {{-1, "x"}});
  // Page 1 is finished and the next in order is 2, so recording it again is refused.
  EXPECT_EQ(-1, pst_BeginPage(ctx(), 1));
  EXPECT_EQ(-1, pst_EndPage(ctx())) << "no page open";
  EXPECT_EQ(-1, pst_OpenStoredPage(ctx(), 2));
}

TEST_F(OutStore, DescriptorsByPageNumberAndSize) {
  // A descriptor can be put only once its page has ended, so an empty page is recorded first.
  Record(1, {});
  std::vector<uint8_t> d(116, 0x5A), back(116);
  EXPECT_EQ(0, pst_PutPageDesc(ctx(), 1, 116, d.data()));
  EXPECT_EQ(0, pst_GetPageDesc(ctx(), 1, 116, back.data()));
  EXPECT_EQ(d, back);
  EXPECT_EQ(-1, pst_PutPageDesc(ctx(), 2, 116, d.data()));
  EXPECT_EQ(-1, pst_GetPageDesc(ctx(), 1, 115, back.data()));
  // On an empty page the start is already the end, so the first call reports 3 without reading a
  // header.
  EXPECT_EQ(3, [&] {
    uint8_t h[8];
    EXPECT_EQ(0, pst_OpenStoredPage(ctx(), 1));
    return pst_NextSegment(ctx(), h);
  }());
}

TEST_F(OutStore, ACorruptDistanceIsRefused) {
  Record(1, {{0, "abc"}, {-1, "zz"}, {1, ""}});
  PSTINDEX e{};
  ASSERT_EQ(0, pst_ArrayGet(&ctx()->pageIndex, 0, &e));
  // Little-endian 65535 replaces the true distance 8 + 3 + 2 = 13. The page is only 21 bytes long,
  // so the next header would lie past its end.
  const uint8_t bad[4] = {0xFF, 0xFF, 0, 0};
  ASSERT_EQ(e.firstHeader + 4, tmp_Seek(&ctx()->store, e.firstHeader + 4));
  ASSERT_EQ(4, tmp_Write(&ctx()->store, bad, 4));
  ASSERT_EQ(0, pst_OpenStoredPage(ctx(), 1));
  uint8_t h[8];
  EXPECT_EQ(-1, pst_NextSegment(ctx(), h));
}

}  // namespace
