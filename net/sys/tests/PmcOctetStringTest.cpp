// The byte string and the pointer list against plain reference models.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>

#include "net/sys/PmcOctetString.h"
#include "net/sys/PmcString.h"

namespace pmc {
namespace {

// The tests apply the same edits to the code under test and to a standard container and compare
// the two as they go, so a failure shows at the step where they part. The byte string and the
// character string are held against std::string, the pointer list against std::deque. The list's
// release callback counts into a global, which lets the test check when an element is freed as
// well as the order. That counter outlives a test, so it is set to zero before the list is made.
TEST(PmcOctetString, AppendsAndComparesLikeAStdString) {
  IPmcOctetString* s = pmc_create_octet_string(nullptr);
  IPmcOctetString* other = pmc_create_octet_string(nullptr);
  ASSERT_EQ(other->assign_text("xyz"), 0);
  std::string model;
  const struct {
    int op;  // 0 append bytes, 1 append text, 2 append string, 3 assign, 4 append itself
    const char* text;
  } steps[] = {{0, "ab"}, {1, "c"}, {0, ""}, {1, nullptr}, {2, nullptr}, {4, nullptr}, {3, ""}, {1, "abc"}};
  // The model goes through "ab", "abc", two steps with no change, "abcxyz", "abcxyzabcxyz" and
  // empty to "abc", the value that the checks after the loop start from.
  for (const auto& st : steps) {
    const std::string t = st.text == nullptr ? "" : st.text;
    switch (st.op) {
      case 0: ASSERT_EQ(s->append(reinterpret_cast<const uint8_t*>(t.data()), static_cast<uint32_t>(t.size())), 0);
              model += t; break;
      case 1: ASSERT_EQ(s->append_text(st.text), 0); model += t; break;
      case 2: ASSERT_EQ(s->append_string(other), 0); model += "xyz"; break;
      case 3: ASSERT_EQ(s->assign(nullptr, 0), 0); model.clear(); break;
      // Source and destination are one object here, so the append must not read its bytes from a
      // block that growing has already given up.
      case 4: ASSERT_EQ(s->append_string(s), 0); model += model; break;
    }
    ASSERT_EQ(s->length(), model.size());
    // An empty string has no data block, yet text() must still return a real pointer, since the
    // next line builds a std::string from it.
    EXPECT_EQ(s->data() == nullptr, model.empty());
    EXPECT_EQ(std::string(s->text()), model);
    if (s->data() != nullptr) {
      EXPECT_EQ(s->data()[s->length()], 0) << "no terminating zero";
    }
  }
  EXPECT_TRUE(s->equals_text("abc"));
  EXPECT_FALSE(s->equals_text("abcd"));
  EXPECT_FALSE(s->equals_text(nullptr));
  EXPECT_FALSE(s->equals(reinterpret_cast<const uint8_t*>("abc"), 0));
  EXPECT_FALSE(s->equals_string(nullptr));
  EXPECT_FALSE(s->equals_string(other));
  IPmcOctetString* copy = nullptr;
  ASSERT_EQ(s->clone(&copy), 0);
  EXPECT_TRUE(copy->equals_string(s));
  ASSERT_EQ(copy->assign(nullptr, 0), 0);
  EXPECT_TRUE(copy->equals(nullptr, 0));
  copy->release();
  other->release();
  s->release();
}

int released = 0;
void count_release(void* p) {
  ++released;
  delete static_cast<int*>(p);
}

TEST(PmcPtrList, FollowsADequeModelAndDropsWhatItPops) {
  released = 0;
  IPmcPtrList* list = pmc_create_ptr_list(count_release, nullptr);
  IPmcPtrListIterator* it = list->create_iterator(nullptr);
  EXPECT_EQ(it->current(), nullptr);
  it->release();
  EXPECT_EQ(list->pop_front(), 0);
  // A null from current() marks the end of the list, so a null element could not be told from it.
  EXPECT_EQ(list->push_back(nullptr), -2);
  std::deque<int> model;
  std::mt19937 rng(7);
  int next = 0, popped = 0;
  for (int step = 0; step < 400; ++step) {
    switch (rng() % 4) {
      case 0: ASSERT_EQ(list->push_front(new int(next)), 0); model.push_front(next++); break;
      case 1: ASSERT_EQ(list->push_back(new int(next)), 0); model.push_back(next++); break;
      // The pop is made even when the model is empty; the list must then change nothing and
      // release nothing.
      case 2: list->pop_front(); if (!model.empty()) { model.pop_front(); ++popped; } break;
      case 3: list->pop_back(); if (!model.empty()) { model.pop_back(); ++popped; } break;
    }
    ASSERT_EQ(list->count(), model.size());
    ASSERT_EQ(released, popped);
  }
  it = list->create_iterator(nullptr);
  for (int v : model) {
    ASSERT_NE(it->current(), nullptr);
    EXPECT_EQ(*static_cast<int*>(it->current()), v);
    it->advance();
  }
  EXPECT_EQ(it->current(), nullptr);
  it->advance();
  EXPECT_EQ(it->current(), nullptr);
  it->reset();
  if (!model.empty()) {
    EXPECT_EQ(*static_cast<int*>(it->current()), model.front());
  }
  it->release();
  list->release();
  // Releasing the list frees what is still in it, so popped and remaining elements together make
  // up the count.
  EXPECT_EQ(released, popped + static_cast<int>(model.size()));
}

}  // namespace
}  // namespace pmc

namespace pmc {
namespace {

// The capacity counts the terminating zero: 63 characters fit in 64 bytes, while 64 need 65 and
// get 128. From 1024 characters on the block is exact, 1024 + 1 = 1025.
TEST(PmcString, CapacityGrowsInStepsAndEditsLikeAStdString) {
  const struct {
    size_t length;
    size_t capacity;
  } steps[] = {{0, 0}, {1, 64}, {63, 64}, {64, 128}, {127, 128}, {255, 256}, {256, 512},
               {1023, 1024}, {1024, 1025}, {2000, 2001}};
  for (const auto& c : steps) {
    CPmcString s;
    s.assign(std::string(c.length, 'x').c_str());
    EXPECT_EQ(s.capacity(), c.capacity) << c.length;
    EXPECT_EQ(s.size(), c.length);
  }
  // Growing one character at a time keeps to the steps.
  CPmcString g;
  std::string model;
  for (int i = 0; i < 1100; ++i) {
    g += static_cast<char>('a' + i % 26);
    model += static_cast<char>('a' + i % 26);
    ASSERT_EQ(g.capacity(), CPmcString::capacity_for(model.size()));
  }
  EXPECT_EQ(std::string(g.c_str()), model);

  CPmcString s;
  EXPECT_STREQ(s.c_str(), "");
  EXPECT_EQ(s.find('.'), CPmcString::npos);
  s = "1.3.6.1";
  s.append(".2", 2);
  s += "";
  EXPECT_EQ(s.find('.'), 1u);
  EXPECT_EQ(s.find('.', 2), 3u);
  s.erase(0, 4);
  EXPECT_STREQ(s.c_str(), "6.1.2");
  // The count is cut to what is left: from position 3 of "6.1.2" only two characters go.
  s.erase(3, 100);
  EXPECT_STREQ(s.c_str(), "6.1");
  s.append(s.data(), s.size());  // its own bytes
  EXPECT_STREQ(s.c_str(), "6.16.1");
  EXPECT_LT(s.compare("6.2"), 0);
  EXPECT_GT(s.compare("6.1"), 0);
  EXPECT_TRUE(s == "6.16.1");
  // Without a count the erase runs to the end, and the emptied string must fall back to capacity
  // 0.
  s.erase(0);
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.capacity(), 0u);
}

}  // namespace
}  // namespace pmc
