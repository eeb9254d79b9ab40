// Teardown of an older-chain stage list: every stage goes, and the first
// refusal among them is the chain's answer.
#include <gtest/gtest.h>

#include <vector>

#include "Library/Decomposer/EdgeSink/Factory/ES_SinkFactory.h"

namespace {

// Builds chains of hand-made stages whose destroy operation logs the stage's id and answers a
// preset code, then tears them down through ES_ChainDestroy. The codec is the first member, which
// lets the operation turn the codec pointer it receives back into its record. The shared log shows
// which stages were destroyed and in what order.
struct Stage {
  ES_Codec codec;
  int answer;
  std::vector<int>* destroyed;
  int id;
};

int DestroyStage(ES_Codec* c) {
  auto* s = reinterpret_cast<Stage*>(c);
  s->destroyed->push_back(s->id);
  return s->answer;
}

TEST(EsChain, DestroyTakesEveryStageAndPassesUpTheFirstRefusal) {
  struct Case {
    std::vector<int> answers;
    // In {0, 3, 5, 0} the answer must be 3, not the later 5, and ids 0 to 3 must still all be
    // logged.
    int want;
  } cases[] = {{{0, 0, 0}, 0}, {{0, 3, 5, 0}, 3}, {{-1}, -1}, {{0, 0, 2}, 2}};
  for (const Case& c : cases) {
    std::vector<int> destroyed;
    // Sized once up front, so the next pointers into its elements stay valid.
    std::vector<Stage> stages(c.answers.size());
    for (size_t i = 0; i < stages.size(); ++i) {
      stages[i] = Stage{};
      stages[i].codec.ops.Destroy = DestroyStage;
      stages[i].codec.next = i + 1 < stages.size() ? &stages[i + 1].codec : nullptr;
      stages[i].answer = c.answers[i];
      stages[i].destroyed = &destroyed;
      stages[i].id = static_cast<int>(i);
    }
    EXPECT_EQ(ES_ChainDestroy(&stages[0].codec), c.want);
    ASSERT_EQ(destroyed.size(), stages.size());
    for (size_t i = 0; i < destroyed.size(); ++i) EXPECT_EQ(destroyed[i], static_cast<int>(i));
  }
  EXPECT_EQ(ES_ChainDestroy(nullptr), 0);
}

}  // namespace
