// The codec and filter registry, with the older chain's factories and the
// SIF module stood in for by the doubles below (their rows as those modules
// define them).
#include <gtest/gtest.h>

#include <vector>

#include "Library/Decomposer/EdgeSink2/Codec2/tests/ES_ALLA2TestSupport.h"
#include "Library/Decomposer/EdgeSink2/ES_Codec2Neighbours.h"
#include "Library/Decomposer/EdgeSink2/ES_Codec2Registry.h"

namespace {

// pub must stay the first member: the registry sees only its address, and DestroyFake casts that
// address back to the whole FakeFilter to read the id.
struct FakeFilter {
  ES_Codec pub;
  int32_t id;
  bool destroyed;
};
// Filters in the order they were made. The tests own them and delete them from this list, even
// after a chain has released them.
std::vector<FakeFilter*> gMade;
std::vector<int32_t> gDestroyed;
// The filter id whose creation is to fail. Zero fails none, as zero ends an id list and so is no
// filter's id.
int32_t gFailFilter = 0;
ES_Codec gJbig{};
int32_t gSifCodecId = 0;

// Records the release and frees nothing, so the order can be checked afterwards and the delete
// loops at the end of the tests don't free a filter twice.
int DestroyFake(ES_Codec* c) {
  gDestroyed.push_back(reinterpret_cast<FakeFilter*>(c)->id);
  return 0;
}

const ES_BufferNeeds kSifFilter{7, 1, 1, 0, 0, 0, 1, 1};
const ES_BufferNeeds kSifHalftone{1, 2, 0, 1, 0, 0, 1, 1};
const ES_BufferNeeds kSifCodec{2, 0, 0, 0, 0, 0, 1, 1};
const ES_BufferNeeds kNoFilter{0, 0, 0, 0, 0, 0, 1, 1};

}  // namespace

const ES_BufferNeeds* ES_CodecGetNeeds(int32_t type) {
  static const ES_BufferNeeds alla{1, 0, 1, 0, 32, 3, 1, 1};
  if (type >= 0x1000) return SIF_ES_CodecGetNeeds(type);
  return type == 1 ? &alla : nullptr;
}
const ES_BufferNeeds* ES_DecoderGetNeeds(int32_t) { return nullptr; }
const ES_BufferNeeds* ES_FilterGetNeeds(int32_t type) { return type == 0 ? &kNoFilter : nullptr; }
// Gives 1 for every id from 0x1000 on, so the -1 expected below for 0x2003 and 0x2050 can't come
// from here: the registry has to refuse those ids itself.
int32_t ES_CodecOutputFactor(int32_t type) {
  if (type == 0 || type >= 0x1000) return 1;
  return type <= 2 ? 2 : -1;
}
ES_Codec* SIF_ES_CodecCreate(int32_t id, int32_t, int32_t, int32_t, int32_t, const int32_t*,
                             ES_MatchParams*, int32_t, int32_t, const int32_t*, ES_MatchParams*,
                             ES_LineStore*, ES_StreamGroup*, void*, const uint8_t*,
                             const uint8_t*, ES_Sys*) {
  gSifCodecId = id;
  return id == 0x2101 ? &gJbig : nullptr;
}
const ES_BufferNeeds* SIF_ES_CodecGetNeeds(int32_t id) {
  return id == 0x2101 || id == 0x1000 ? &kSifCodec : nullptr;
}
void SIF_ES_CodecInitOps(ES_Codec*, const ES_SinkSpec*) {}
// Keeps next as it was passed, which lets the tests read the chain's links.
ES_Codec* SIF_ES_FilterCreate(int32_t id, int32_t, int32_t, int32_t, const int32_t*, int32_t,
                              const int32_t*, ES_Codec* next, ES_LineStore*, ES_Sys*) {
  if (id == gFailFilter || id > 0x3005) return nullptr;
  auto* f = new FakeFilter{};
  f->pub.ops.Destroy = DestroyFake;
  f->pub.next = next;
  f->id = id;
  gMade.push_back(f);
  return &f->pub;
}
const ES_BufferNeeds* SIF_ES_FilterGetNeeds(int32_t id) {
  if (id >= 0x3001 && id <= 0x3004) return &kSifFilter;
  return id == 0x3005 ? &kSifHalftone : nullptr;
}
void SIF_ES_FilterInitOps(ES_Codec*, const ES_SinkSpec*, int32_t) {}

namespace {

// A null row counts as a mismatch, so a missing row fails the expectation instead of being read.
bool SameNeeds(const ES_BufferNeeds* a, const ES_BufferNeeds& b) {
  return a != nullptr && std::memcmp(a, &b, sizeof b) == 0;
}

TEST(Codec2Registry, CreateNeedsAndFactorByCodecId) {
  struct Case {
    int32_t id;
    bool creates;
    const ES_BufferNeeds* needs;
    int32_t factor;
  };
  const ES_BufferNeeds alla2{1, 0, 1, 0, 32, 3, 1, 1};
  const ES_BufferNeeds null2{7, 0, 0, 0, 0, 0, 1, 1};
  const Case cases[] = {
      {0x1FFF, false, nullptr, 1},   {0x2000, true, &null2, 1}, {0x2001, true, &alla2, 2},
      {0x2002, true, &alla2, 2},    {0x2003, false, nullptr, -1}, {0x2050, false, nullptr, -1},
      {0x2101, true, &kSifCodec, 1},
  };
  alla2_test::Pool pool(16u << 20);
  alla2_test::Maps maps;
  const ES_BufferNeeds storeNeeds{1, 0, 4, 0, 32, 3, 1, 1};
  ES_LineStore* store = ES_LineStoreCreate(pool.sys(), 64, 4, 4, &storeNeeds);
  StreamWriterGroupDouble group(5);
  const int32_t format[4] = {ES_COLOR_KCMY, 4, 0, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The first word of both blocks starts as 1, so finding 5 there after the call shows that it
    // was written.
    ES_MatchParams a{{1, 8, 31, 31, 3, 31, 0}}, b{{1, 1, 31, 31, 3, 31, 0}};
    // Each round adds a reference to the store for the codec to take over. It must be given back
    // once per round, whether or not a codec was made.
    ES_Codec* codec = ES_Codec2Create(c.id, 5, 1, 8, 2, format, &a, 8, 2, format, &b,
                                      ES_LineStoreAddRef(store), group.group(), nullptr,
                                      maps.tag, maps.byte, pool.sys());
    EXPECT_EQ(codec != nullptr, c.creates);
    if (c.id == 0x2101) {
      EXPECT_EQ(codec, &gJbig);
    }
    if (c.id >= 0x2000 && c.id <= 0x2002 && codec != nullptr) {
      if (c.id != 0x2000) {
        EXPECT_EQ(a.word[0], 5);  // the plane mode goes into both blocks
        EXPECT_EQ(b.word[0], 5);
      }
      ES_CodecOps ops{};
      ES_SinkSpec spec{};
      spec.codecId = c.id;
      ES_Codec2InitOps(&ops, &spec);
      EXPECT_EQ(ops.Destroy, codec->ops.Destroy);  // the table the codec was made with
      // Destroy also gives up the codec's store reference, so this branch has no release of its
      // own.
      codec->ops.Destroy(codec);
    } else {
      // Here nobody took the reference over: creation gave null, or the id was 0x2101, whose
      // double ignores the store it is passed.
      ES_LineStoreRelease(store);
    }
    const ES_BufferNeeds* needs = ES_Codec2GetNeeds(c.id);
    if (c.needs == nullptr) {
      EXPECT_EQ(needs, nullptr);
    } else {
      EXPECT_TRUE(SameNeeds(needs, *c.needs));
    }
    EXPECT_EQ(ES_Codec2OutputFactor(c.id), c.factor);
  }
  EXPECT_TRUE(SameNeeds(ES_Codec2LookupNeeds(0x2002), *ES_Codec2LookupNeeds(0x2001)));
  EXPECT_EQ(ES_Decoder2GetNeeds(0x2001), nullptr);
  // Drops the reference the store was created with; those added in the loop are already gone.
  ES_LineStoreRelease(store);
}

TEST(Codec2Registry, ChainIsBuiltFromTheLastIdAndHeadedByTheFirst) {
  gMade.clear();
  ES_Codec codec{};
  // The zero ends the list. 0x3001 is made first and points at the codec, then 0x3003 is made
  // pointing at 0x3001 and becomes the head.
  const int32_t ids[16] = {0x3003, 0x3001, 0};
  const int32_t values[16] = {}, kinds[16] = {1, 1};
  const int32_t format[4] = {ES_COLOR_KCMY, 4, 0, 0};
  ES_Codec* head = ES_Filter2ChainCreate(&codec, ids, values, kinds, 8, 2, format, 8, 2, format,
                                         nullptr, nullptr);
  ASSERT_EQ(gMade.size(), 2u);
  EXPECT_EQ(gMade[0]->id, 0x3001);
  EXPECT_EQ(gMade[0]->pub.next, &codec);
  EXPECT_EQ(head, &gMade[1]->pub);
  EXPECT_EQ(gMade[1]->id, 0x3003);
  EXPECT_EQ(head->next, &gMade[0]->pub);
  for (FakeFilter* f : gMade) delete f;
  gMade.clear();
}

TEST(Codec2Registry, FailedChainReleasesTheFiltersAlreadyMade) {
  gMade.clear();
  gDestroyed.clear();
  ES_Codec codec{};
  const int32_t format[4] = {ES_COLOR_KCMY, 4, 0, 0};
  const int32_t values[16] = {}, kinds[16] = {1, 1, 1};
  const int32_t withOld[16] = {0x3001, 0x0005, 0};
  EXPECT_EQ(ES_Filter2ChainCreate(&codec, withOld, values, kinds, 8, 2, format, 8, 2, format,
                                  nullptr, nullptr),
            nullptr);
  EXPECT_TRUE(gMade.empty());  // an old-chain id fails before anything is made
  gFailFilter = 0x3002;
  // Built from the end, 0x3004 and 0x3003 exist when 0x3002 fails. They are released from the
  // newest down, hence 0x3003 before 0x3004, and the codec stays with the caller.
  const int32_t failing[16] = {0x3002, 0x3003, 0x3004, 0};
  EXPECT_EQ(ES_Filter2ChainCreate(&codec, failing, values, kinds, 8, 2, format, 8, 2, format,
                                  nullptr, nullptr),
            nullptr);
  // Cleared before the last call, so that only the null codec can make that one fail.
  gFailFilter = 0;
  EXPECT_EQ(gDestroyed, (std::vector<int32_t>{0x3003, 0x3004}));
  EXPECT_EQ(ES_Filter2ChainCreate(nullptr, failing, values, kinds, 8, 2, format, 8, 2, format,
                                  nullptr, nullptr),
            nullptr);
  for (FakeFilter* f : gMade) delete f;
  gMade.clear();
}

TEST(Codec2Registry, NeedsSum) {
  ES_BufferNeeds sum{};
  const int32_t none[16] = {};
  EXPECT_EQ(ES_Filter2SumNeeds(&sum, none, 0x2001), 1);
  EXPECT_TRUE(SameNeeds(&sum, ES_BufferNeeds{0, 0, 1, 0, 32, 3, 1, 1}));
  // The third field adds up to 1 + 1 + 1 + 0 from the filters and 1 from the codec, making 4; the
  // fourth gets its 1 from 0x3005. The first two fields stay 0 although the rows fill them, and
  // the last two stay 1 instead of being added. sum still holds the earlier result, so a call that
  // added to it would give 5 in the third field.
  const int32_t four[16] = {0x3001, 0x3002, 0x3003, 0x3005};
  EXPECT_EQ(ES_Filter2SumNeeds(&sum, four, 0x2001), 1);
  EXPECT_TRUE(SameNeeds(&sum, ES_BufferNeeds{0, 0, 4, 1, 32, 3, 1, 1}));
}

}  // namespace
