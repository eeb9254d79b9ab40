// Image compression failing, with a compressor of the test's own in place
// of the real one: the queue's bands after a failed one go out uncoded and
// the flush reports the failure; an image sent at once is abandoned.
#include "gfx/imc/IMC_Compress.h"
#include "gfx/img/tests/IMG_TestSupport.h"

namespace {

struct CompressDouble {
  int calls = 0;
  int failOn = 0;  // the call that fails (4096)
  std::vector<IMCREQUEST> requests;  // their pointers are the caller's, valid during the call only
  std::vector<uint8_t> formats;
};
CompressDouble& compressDouble() {
  static CompressDouble d;
  return d;
}

}  // namespace

// Codes every band with method 8, its bytes left as they are, except the
// call it is told to fail.
uint16_t imc_CompressImage(IMCREQUEST* request, uint8_t*) {
  CompressDouble& d = compressDouble();
  ++d.calls;
  d.requests.push_back(*request);
  d.formats.push_back(*request->format);
  if (d.calls == d.failOn) return kImcResultFailed;
  *request->method = kImcMethodPredictive;
  return kImcResultCoded;
}

namespace {

class ImgCompressFault : public ImgFixture {
 protected:
  void SetUp() override {
    ImgFixture::SetUp();
    compressDouble() = CompressDouble{};
    store_->mode = kImcMethodPredictive;
  }
};

TEST_F(ImgCompressFault, AFailedBandFailsTheFlushAndTheLaterOnesGoUncoded) {
  compressDouble().failOn = 2;
  const auto commands = Stored([&] {
    for (LONG i = 0; i < 3; ++i) {
      SURFOBJ* src = Bitmap(30, 20, BMF_24BPP, true);
      FillRandom(src, unsigned(i + 1));
      DeferImages(true);
      EXPECT_TRUE(BitBlt(src, RECTL{0, 40 * i, 30, 40 * i + 20}, POINTL{0, 0}, 0xCCCC));
    }
    EXPECT_EQ(0, compressDouble().calls) << "queued bands are compressed when they go out";
    EXPECT_FALSE(BitBlt(nullptr, RECTL{0, 0, 5, 5}, POINTL{0, 0}, 0x0000)) << "the flush failed";
  });
  std::vector<int> methods;
  for (const StoredCommand& c : commands)
    if (c.op == "Cq") methods.push_back(c.image.method);
  EXPECT_EQ((std::vector<int>{kImcMethodPredictive, kImcMethodNone, kImcMethodNone}), methods);
  EXPECT_EQ(2, compressDouble().calls) << "nothing after the failure is compressed";
  for (const IMCREQUEST& r : compressDouble().requests) {
    EXPECT_EQ(1u, r.kind);
    EXPECT_EQ(24, r.depth);
    EXPECT_EQ(kImcMethodPredictive, r.mode);
    EXPECT_EQ(2, r.ropKind) << "queued images are copied";
    EXPECT_EQ(0xCCu, r.ropCode);
    EXPECT_EQ(&store_->scratch, r.store);
  }
  EXPECT_EQ(0u, pst_BandList(&pdev_)->count);
}

TEST_F(ImgCompressFault, AnImageSentAtOnceIsAbandonedWhenItsCompressionFails) {
  compressDouble().failOn = 1;
  SURFOBJ* src = Bitmap(30, 20, BMF_8BPP, true);
  XLATEOBJ* xl = Table({0x112233, 0x445566});
  const auto commands = Stored([&] { EXPECT_FALSE(BitBlt(src, RECTL{0, 0, 30, 20}, POINTL{0, 0}, 0x6666, xl)); });
  for (const StoredCommand& c : commands) EXPECT_NE("Cq", c.op);
  ASSERT_EQ(1, compressDouble().calls);
  const IMCREQUEST& r = compressDouble().requests[0];
  EXPECT_EQ(8, r.depth);
  EXPECT_EQ(kImcFormatIndexed, compressDouble().formats[0]);
  EXPECT_EQ(256, r.paletteEntries);
  EXPECT_EQ(768u, r.paletteBytes);
  EXPECT_EQ(2, r.ropKind);
  EXPECT_EQ(0x66u, r.ropCode) << "the raster operation in force";
}

}  // namespace
