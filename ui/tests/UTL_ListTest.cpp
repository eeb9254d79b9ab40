// The interface's list: index order against push order, the wild second
// key in the finder's own argument order, and the text pairs.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "ui/UTL_List.h"

namespace {

// Exercises a keyed list of caller-owned payloads and, in a separate test, a pair of texts held in
// global memory. Each list test gets a fresh list from SetUp and gives it back in TearDown.
// Payloads are addresses of the fixture's ints, so results are compared by identity, and Walk
// turns the iteration into a vector so that one check covers both content and order.
class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list_ = UTL_ListNew();
    ASSERT_NE(nullptr, list_);
  }
  void TearDown() override { UTL_ListFree(&list_); }
  std::vector<int*> Walk() {
    std::vector<int*> seen;
    LISTNODE* it = nullptr;
    // The cursor is both input and output of the next call. A null payload ends the loop, which
    // works because pushing null is refused.
    for (void* p = UTL_ListFirst(list_, &it); p != nullptr; p = UTL_ListNext(it, &it)) seen.push_back(static_cast<int*>(p));
    return seen;
  }
  LIST* list_ = nullptr;
  int a_ = 1, b_ = 2, c_ = 3, d_ = 4;
};

TEST_F(ListTest, IndexesCountFromTheOldestAndIterationFromTheNewest) {
  ASSERT_EQ(1, UTL_ListPush(list_, 10, 0, &a_));
  ASSERT_EQ(1, UTL_ListPush(list_, 11, 0, &b_));
  ASSERT_EQ(1, UTL_ListPush(list_, 12, 0, &c_));
  EXPECT_EQ(3, UTL_ListCount(list_));
  EXPECT_EQ(&a_, UTL_ListNth(list_, 0));
  EXPECT_EQ(&b_, UTL_ListNth(list_, 1));
  EXPECT_EQ(&c_, UTL_ListNth(list_, 2));
  EXPECT_EQ(nullptr, UTL_ListNth(list_, 3));
  EXPECT_EQ((std::vector<int*>{&c_, &b_, &a_}), Walk());

  // Inserting at the count would be an append: refused.
  EXPECT_EQ(0, UTL_ListInsertNth(list_, 3, 13, 0, &d_));
  // The new node takes index 1 and pushes b_ to 2 and c_ to 3; the walk runs from the highest
  // index down.
  ASSERT_EQ(1, UTL_ListInsertNth(list_, 1, 13, 0, &d_));
  EXPECT_EQ((std::vector<int*>{&c_, &b_, &d_, &a_}), Walk());
  EXPECT_EQ(&d_, UTL_ListNth(list_, 1));
  ASSERT_EQ(1, UTL_ListRemoveNth(list_, 0));
  EXPECT_EQ((std::vector<int*>{&c_, &b_, &d_}), Walk());
  EXPECT_EQ(0, UTL_ListRemoveNth(list_, 3));
  EXPECT_EQ(3, UTL_ListCount(list_));
}

TEST_F(ListTest, KeysAreWholeWordsAndTheWildSecondKeyMatchesAny) {
  ASSERT_EQ(1, UTL_ListPush(list_, 0x10000, 7, &a_));
  ASSERT_EQ(1, UTL_ListPush(list_, 5, 7, &b_));
  ASSERT_EQ(1, UTL_ListPush(list_, 5, 8, &c_));
  // The low 16 bits of 0x10000 are zero, so a key cut to 16 bits would match here.
  EXPECT_EQ(nullptr, UTL_ListFind(list_, 0, kUtlAnyKey));
  EXPECT_EQ(&a_, UTL_ListFind(list_, 0x10000, 7));

  // The finder takes the second key before the key.
  LISTNODE* previous = nullptr;
  // The search meets c_ (5, 8) first, then b_ (5, 7), so previous ends on c_'s node.
  LISTNODE* node = UTL_ListFindNode(list_, &previous, 7, 5);
  ASSERT_NE(nullptr, node);
  EXPECT_EQ(&b_, node->payload);
  ASSERT_NE(nullptr, previous);
  EXPECT_EQ(&c_, previous->payload);
  EXPECT_EQ(nullptr, UTL_ListFindNode(list_, &previous, 5, 7));
  // A failed search clears previous, which still held c_'s node.
  EXPECT_EQ(nullptr, previous);
  // Any second key: the newest node of the key.
  node = UTL_ListFindNode(list_, &previous, kUtlAnyKey, 5);
  ASSERT_NE(nullptr, node);
  EXPECT_EQ(&c_, node->payload);
  EXPECT_EQ(nullptr, previous);

  EXPECT_EQ(1, UTL_ListRemove(list_, 5, 7));
  EXPECT_EQ(0, UTL_ListRemove(list_, 5, 7));
  EXPECT_EQ((std::vector<int*>{&c_, &a_}), Walk());
}

TEST_F(ListTest, NullListsAndPayloadsAreRefused) {
  EXPECT_EQ(0, UTL_ListPush(nullptr, 1, 0, &a_));
  EXPECT_EQ(0, UTL_ListPush(list_, 1, 0, nullptr));
  EXPECT_EQ(-1, UTL_ListCount(nullptr));
  // A non-null start shows that an empty list overwrites the cursor; it is never dereferenced.
  LISTNODE* it = reinterpret_cast<LISTNODE*>(1);
  EXPECT_EQ(nullptr, UTL_ListFirst(list_, &it));
  EXPECT_EQ(nullptr, it);
  // Index 0 equals the count of an empty list, so this too is refused as an append.
  EXPECT_EQ(0, UTL_ListInsertNth(list_, 0, 1, 0, &a_));
  EXPECT_EQ(0, UTL_ListFree(nullptr));
  LIST* other = UTL_ListNew();
  ASSERT_EQ(1, UTL_ListPush(other, 1, 0, &a_));
  EXPECT_EQ(1, UTL_ListFree(&other));
  EXPECT_EQ(nullptr, other);
}

char16_t* Text(const char16_t* s) {
  // The extra unit is the terminator, copied along with the text.
  const size_t n = std::char_traits<char16_t>::length(s) + 1;
  auto* t = static_cast<char16_t*>(GlobalAlloc(GPTR, n * sizeof(char16_t)));
  std::char_traits<char16_t>::copy(t, s, n);
  return t;
}

TEST(TextPairTest, GetAndFree) {
  // GPTR zero-fills the block, so text[1] is null without being set.
  auto* pair = static_cast<TEXTPAIR*>(GlobalAlloc(GPTR, sizeof(TEXTPAIR)));
  pair->text[0] = Text(u"first");
  int status = -1;
  EXPECT_EQ(std::u16string(u"first"), UTL_PairGet(pair, 0, &status));
  EXPECT_EQ(0, status);
  EXPECT_EQ(nullptr, UTL_PairGet(pair, 1, &status));
  EXPECT_EQ(0, status);
  // Only an index past the pair reports status 1; an empty slot or a null pair gives null with
  // status 0.
  EXPECT_EQ(nullptr, UTL_PairGet(pair, 2, &status));
  EXPECT_EQ(1, status);
  EXPECT_EQ(nullptr, UTL_PairGet(nullptr, 0, &status));
  EXPECT_EQ(0, status);
  EXPECT_EQ(1, UTL_PairFree(&pair));
  EXPECT_EQ(nullptr, pair);
  EXPECT_EQ(0, UTL_PairFree(nullptr));
}

}  // namespace
