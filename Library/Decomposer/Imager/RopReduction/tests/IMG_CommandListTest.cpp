// Command lists and storages: pooled nodes, removal while walking,
// equality, and the clip storage's restarts and matrices.
#include <gtest/gtest.h>

#include <vector>

#include "Library/Decomposer/Imager/RopReduction/IMG_Command.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_CommandList.h"
#include "Library/Decomposer/Imager/RopReduction/tests/RopTestSupport.h"

namespace {

using roptest::Allocs;

// Follows the chain of pools, not the nodes, so the result shows allocation growth independently
// of how many commands are in the list.
int PoolCount(const IMG_CommandList* l) {
  int n = 0;
  for (const IMG_CommandListItemPool* p = l->pools; p != nullptr; p = p->next) ++n;
  return n;
}

// The cast is valid only for commands laid out as IMG_CmdValue, such as the draw mode, fill rule
// and cap style commands used here. Nodes are followed directly so that no iterator is started on
// the list.
std::vector<int32_t> Values(IMG_CommandList* l) {
  std::vector<int32_t> v;
  for (IMG_CommandListNode* n = l->first; n != nullptr; n = n->next)
    v.push_back(reinterpret_cast<IMG_CmdValue*>(n->command)->value);
  return v;
}

// Gives up the references that came with creating the commands, which destroying a list does not
// do in these tests. The nodes keep their stale pointers afterwards, so nothing but
// IMG_CommandList_Destroy may follow.
void ReleaseAll(IMG_CommandList* l) {
  for (IMG_CommandListNode* n = l->first; n != nullptr; n = n->next) IMG_Command_Release(n->command);
}

// Values 0 to 127 fill the first pool exactly and the 129th command, value 128, opens the second.
// Emptying the list leaves both pools in place until the list is destroyed.
TEST(CommandList, NodesComeInPoolsOf128AndRemovalNeverShrinksThem) {
  roptest::Job job;
  IMG_CommandList* l = IMG_CommandList_Create(job.context());
  for (int i = 0; i < 128; ++i)
    ASSERT_EQ(IMG_CommandList_Append(l, IMG_Command_SetDrawMode_Create(job.context(), i)), 0);
  EXPECT_EQ(PoolCount(l), 1);
  ASSERT_EQ(IMG_CommandList_Append(l, IMG_Command_SetDrawMode_Create(job.context(), 128)), 0);
  EXPECT_EQ(PoolCount(l), 2);
  IMG_CommandListIterator it;
  IMG_CommandListIterator_Init(&it, job.context(), l);
  for (IMG_CommandListIterator_Start(&it); !IMG_CommandListIterator_AtEnd(&it);
       IMG_CommandListIterator_Next(&it)) {
    // Releasing before removing works because Remove deals with the node and does not need the
    // command; the next test uses the opposite order.
    IMG_Command_Release(IMG_CommandListIterator_Get(&it));
    IMG_CommandListIterator_Remove(&it);
  }
  EXPECT_EQ(l->count, 0);
  EXPECT_EQ(l->first, nullptr);
  EXPECT_EQ(l->last, nullptr);
  EXPECT_EQ(PoolCount(l), 2);
  EXPECT_EQ(IMG_CommandList_Destroy(l), 0);
}

// The cases cover the first, middle and last node, two neighbours, everything, and both ends.
// Whatever is removed, the walk must still visit 0 to 4 once each: after 1 is taken out, Next must
// reach 2, and once 2 is gone as well, 0 must link to 3.
TEST(CommandList, RemovingWhileWalkingKeepsTheWalkAndTheLinks) {
  // Which values to remove, and what must remain.
  struct Case {
    std::vector<int32_t> remove;
    std::vector<int32_t> remain;
  };
  const Case cases[] = {
      {{0}, {1, 2, 3, 4}},
      {{2}, {0, 1, 3, 4}},
      {{4}, {0, 1, 2, 3}},
      {{1, 2}, {0, 3, 4}},
      {{0, 1, 2, 3, 4}, {}},
      {{0, 4}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    roptest::Job job;
    IMG_CommandList* l = IMG_CommandList_Create(job.context());
    for (int i = 0; i < 5; ++i)
      IMG_CommandList_Append(l, IMG_Command_SetDrawMode_Create(job.context(), i));
    IMG_CommandListIterator it;
    IMG_CommandListIterator_Init(&it, job.context(), l);
    std::vector<int32_t> visited;
    for (IMG_CommandListIterator_Start(&it); !IMG_CommandListIterator_AtEnd(&it);
         IMG_CommandListIterator_Next(&it)) {
      // Fetched before the removal, because the command is still needed for its release once its
      // node has left the list.
      IMG_Command* cmd = IMG_CommandListIterator_Get(&it);
      const int32_t v = reinterpret_cast<IMG_CmdValue*>(cmd)->value;
      visited.push_back(v);
      for (int32_t r : c.remove)
        if (r == v) {
          IMG_CommandListIterator_Remove(&it);
          IMG_Command_Release(cmd);
        }
    }
    EXPECT_EQ(visited, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(Values(l), c.remain);
    EXPECT_EQ(l->count, int32_t(c.remain.size()));
    IMG_Command* last = nullptr;
    // The last pointer has to follow removals at the tail: without 4 it must give 3, and for an
    // emptied list it must be null.
    IMG_CommandList_GetLast(l, &last);
    if (c.remain.empty())
      EXPECT_EQ(last, nullptr);
    else
      EXPECT_EQ(reinterpret_cast<IMG_CmdValue*>(last)->value, c.remain.back());
    // Appending after removals links behind the new last node.
    IMG_CommandList_Append(l, IMG_Command_SetDrawMode_Create(job.context(), 9));
    std::vector<int32_t> after = c.remain;
    after.push_back(9);
    EXPECT_EQ(Values(l), after);
    ReleaseAll(l);
    IMG_CommandList_Destroy(l);
  }
}

#ifndef NDEBUG
// Starting b while a is still walking makes a's Remove abort with a message containing "walker".
// The death statement runs in a child process, so the list here still holds its command and is
// cleaned up as usual. The test is built only where NDEBUG is not defined.
TEST(CommandListDeathTest, ASecondWalkerOnOneListIsCaught) {
  roptest::Job job;
  IMG_CommandList* l = IMG_CommandList_Create(job.context());
  IMG_CommandList_Append(l, IMG_Command_SetDrawMode_Create(job.context(), 1));
  IMG_CommandListIterator a, b;
  IMG_CommandListIterator_Init(&a, job.context(), l);
  IMG_CommandListIterator_Init(&b, job.context(), l);
  IMG_CommandListIterator_Start(&a);
  IMG_CommandListIterator_Start(&b);
  EXPECT_DEATH(IMG_CommandListIterator_Remove(&a), "walker");
  ReleaseAll(l);
  IMG_CommandList_Destroy(l);
}
#endif

TEST(CommandList, EqualityComparesCommandsInStep) {
  roptest::Job job;
  IMG_JobContext* j = job.context();
  const auto make = [&](std::vector<int32_t> v) {
    IMG_CommandList* l = IMG_CommandList_Create(j);
    for (int32_t x : v) IMG_CommandList_Append(l, IMG_Command_SetFillRule_Create(j, x));
    return l;
  };
  // The pair {1} and {1, 1} agrees as far as the shorter list goes, so it shows that a difference
  // in length alone makes lists unequal.
  struct Case {
    std::vector<int32_t> a, b;
    bool equal;
  };
  const Case cases[] = {
      {{}, {}, true}, {{1, 2}, {1, 2}, true}, {{1, 2}, {1, 3}, false}, {{1}, {1, 1}, false}};
  for (const Case& c : cases) {
    IMG_CommandList* a = make(c.a);
    IMG_CommandList* b = make(c.b);
    // Starts as the wrong answer, so the test passes only if Equals really writes its result.
    bool same = !c.equal;
    ASSERT_EQ(IMG_CommandList_Equals(a, b, &same), 0);
    EXPECT_EQ(same, c.equal);
    ReleaseAll(a);
    ReleaseAll(b);
    IMG_CommandList_Destroy(a);
    IMG_CommandList_Destroy(b);
  }
}

// The range includes its start and excludes its end, and a null end node means the end of the
// list. From value 2 the predicate is offered 2 and then 3, which matches, so two offers are
// counted.
TEST(CommandList, FindOffersTheRangeToThePredicate) {
  roptest::Job job;
  IMG_JobContext* j = job.context();
  IMG_CommandList* l = IMG_CommandList_Create(j);
  for (int i = 0; i < 6; ++i) IMG_CommandList_Append(l, IMG_Command_SetCapStyle_Create(j, i));
  // The test function is a plain function pointer and cannot capture, so the counter lives in a
  // derived struct that the callback reaches by casting the predicate back.
  struct Odd : IMG_CommandPredicate {
    int offered = 0;
  } odd;
  odd.job = j;
  odd.test = [](IMG_CommandPredicate* p, IMG_Command* c, bool* out) {
    ++static_cast<Odd*>(p)->offered;
    *out = reinterpret_cast<IMG_CmdValue*>(c)->value % 2 == 1;
    return 0;
  };
  IMG_CommandListPosition found{};
  const IMG_CommandListPosition start{l, l->first->next->next};  // value 2
  ASSERT_EQ(IMG_CommandList_Find(start, IMG_CommandListPosition{l, nullptr}, &odd, &found), 0);
  ASSERT_NE(found.node, nullptr);
  EXPECT_EQ(reinterpret_cast<IMG_CmdValue*>(found.node->command)->value, 3);
  EXPECT_EQ(odd.offered, 2);
  // With the node of value 3 as the end, only 2 is offered and nothing matches; found must then be
  // reset to a null node although it held a match before.
  ASSERT_EQ(IMG_CommandList_Find(start, IMG_CommandListPosition{l, found.node}, &odd, &found), 0);
  EXPECT_EQ(found.node, nullptr);
  ReleaseAll(l);
  IMG_CommandList_Destroy(l);
}

// Member order matters: the job must exist before the identity matrix, and both before the clip
// storage. The destructor body runs before the members are destroyed, so storage and matrix are
// gone before the job.
struct ClipFixture {
  roptest::Job job;
  IMG_JobContext* j = job.context();
  IMG_Command* identity = IMG_Command_SetMatrix_Create(j, IMG_Matrix{1, 0, 0, 1, 0, 0});
  IMG_CurrentClipStorage* clip = IMG_CurrentClipStorage_Create(j, identity);
  ~ClipFixture() {
    IMG_CurrentClipStorage_Destroy(clip);
    IMG_Command_Release(identity);
  }
  // The caller receives a reference and must release it, even after the command was handed to the
  // storage.
  IMG_Command* Rect(int32_t mode) {
    return IMG_Command_SetRectangleClip_Create(j, mode, IMG_Point{0, 0}, IMG_Point{5, 5});
  }
  int Count() { return clip->clipCommands->list->count; }
};

// Mode 1 appends, so the same command sent twice counts as two. Mode 3 returns -1 and leaves the
// count at 2. Mode 2 starts over and leaves itself as the single entry.
TEST(ClipStorage, ModesRestartAppendOrAreRefused) {
  ClipFixture f;
  IMG_Command* r1 = f.Rect(1);
  IMG_Command* r2 = f.Rect(2);
  IMG_Command* r3 = f.Rect(3);
  EXPECT_EQ(IMG_CurrentClipStorage_SetRectangleClip(f.clip, r1), 0);
  EXPECT_EQ(IMG_CurrentClipStorage_SetRectangleClip(f.clip, r1), 0);
  EXPECT_EQ(f.Count(), 2);
  EXPECT_EQ(IMG_CurrentClipStorage_SetRectangleClip(f.clip, r3), -1);
  EXPECT_EQ(f.Count(), 2);
  EXPECT_EQ(IMG_CurrentClipStorage_SetRectangleClip(f.clip, r2), 0);
  EXPECT_EQ(f.Count(), 1);
  EXPECT_EQ(f.clip->clipCommands->list->first->command, r2);
  for (IMG_Command* c : {r1, r2, r3}) IMG_Command_Release(c);
}

// The matrix named same is a separate object with the identity's values, so skipping it shows that
// matrices are compared by content, not by pointer.
TEST(ClipStorage, MatricesAreRecordedOnlyWhenTheyChange) {
  ClipFixture f;
  IMG_Command* same = IMG_Command_SetMatrix_Create(f.j, IMG_Matrix{1, 0, 0, 1, 0, 0});
  IMG_Command* scaled = IMG_Command_SetMatrix_Create(f.j, IMG_Matrix{2, 0, 0, 2, 0, 0});
  EXPECT_EQ(IMG_CurrentClipStorage_SetMatrix(f.clip, same), 0);
  EXPECT_EQ(f.Count(), 0);
  EXPECT_EQ(IMG_CurrentClipStorage_SetMatrix(f.clip, scaled), 0);
  EXPECT_EQ(f.Count(), 1);
  EXPECT_EQ(f.clip->currentMatrix, scaled);
  // A restart makes the scaled matrix the base of the new clip.
  IMG_Command* init = IMG_Command_InitClip_Create(f.j);
  EXPECT_EQ(IMG_CurrentClipStorage_InitClip(f.clip, init), 0);
  EXPECT_EQ(f.clip->baseMatrix, scaled);
  // Still one entry, but a different one: the scaled matrix moved out of the list to become the
  // base, and the InitClip command took its place.
  EXPECT_EQ(f.Count(), 1);
  roptest::StateFilter* out = roptest::CreateStateFilter(f.j);
  // Sending begins with the base matrix and then goes through the list, so the receiver has the
  // right matrix before the clip restarts.
  EXPECT_EQ(IMG_CurrentClipStorage_Send(f.clip, roptest::Head(out)), 0);
  EXPECT_EQ(out->calls, (std::vector<std::string>{"SetMatrix 2 0 0 2 0 0", "InitClip"}));
  roptest::DestroyStateFilter(out);
  for (IMG_Command* c : {same, scaled, init}) IMG_Command_Release(c);
}

// A refused mode must leave the path usable, while an accepted one takes it over: two path
// commands and the clip command make three entries. After the success the test neither reads nor
// destroys the path.
TEST(ClipStorage, ClipPathConsumesThePath) {
  ClipFixture f;
  IMG_PathCommandStorage* path = IMG_PathCommandStorage_Create(f.j);
  IMG_Command* move = IMG_Command_MovePoint_Create(f.j, IMG_Point{1, 1});
  IMG_Command* rect = IMG_Command_AddRectanglePath_Create(f.j, IMG_Point{4, 4});
  IMG_PathCommandStorage_Append(path, move);
  IMG_PathCommandStorage_Append(path, rect);
  IMG_Command* refused = IMG_Command_ClipPath_Create(f.j, 4);
  EXPECT_EQ(IMG_CurrentClipStorage_ClipPath(f.clip, refused, path), -1);
  EXPECT_EQ(path->list->count, 2);  // left alone
  IMG_Command* clip = IMG_Command_ClipPath_Create(f.j, 1);
  EXPECT_EQ(IMG_CurrentClipStorage_ClipPath(f.clip, clip, path), 0);
  EXPECT_EQ(f.Count(), 3);
  EXPECT_EQ(move->count, 2);  // the clip's reference and the test's
  for (IMG_Command* c : {move, rect, refused, clip}) IMG_Command_Release(c);
}

// Makes a later allocation fail on each round, from n = 0 upwards, until a copy gets through
// without a failure. Every failed round must return null, leave the same live blocks and put the
// shared commands' reference counts back.
TEST(PathStorage, CopiesShareCommandsAndFailuresLeaveNothing) {
  roptest::Job job;
  IMG_JobContext* j = job.context();
  IMG_PathCommandStorage* s = IMG_PathCommandStorage_Create(j);
  for (int i = 0; i < 3; ++i) {
    IMG_Command* c = IMG_Command_MovePoint_Create(j, IMG_Point{float(i), 0});
    IMG_PathCommandStorage_Append(s, c);
    // Append took its own reference, so the storage is now the sole holder; that is the count of 1
    // expected after a failed copy.
    IMG_Command_Release(c);
  }
  // Keeps the block addresses rather than their number, so a leak offset by a wrongly freed block
  // would still show.
  const std::set<void*> before = Allocs().live;
  for (long n = 0;; ++n) {
    Allocs().Reset(n);
    IMG_PathCommandStorage* copy = IMG_PathCommandStorage_Copy(s);
    // Switches the forced failure off before the checks, so it can affect only the copy.
    Allocs().Reset(-1);
    if (copy == nullptr) {
      EXPECT_EQ(Allocs().live, before);
      EXPECT_EQ(s->list->first->command->count, 1);
      continue;
    }
    bool same = false;
    EXPECT_EQ(IMG_PathCommandStorage_Equals(s, copy, &same), 0);
    EXPECT_TRUE(same);
    // One reference for the source and one for the copy: the commands are shared, not duplicated.
    EXPECT_EQ(s->list->first->command->count, 2);
    IMG_PathCommandStorage_Destroy(copy);
    break;
  }
  EXPECT_EQ(Allocs().live, before);
  IMG_PathCommandStorage_Destroy(s);
}

}  // namespace
