// The reduction filter's three states over a scripted reducer: idle calls
// pass on as they came, a reduction holds calls back until it ends, an
// unrecordable call or the end of the page empties it first, and a
// reduction that emitted its replacement re-arms with the raster operation
// still in force.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "Library/Decomposer/Imager/IMG_CommandFilterRopReduction.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_Command.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_DrawingAttribute.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_RopReducer.h"
#include "Library/Decomposer/Imager/RopReduction/tests/RopTestSupport.h"

namespace {

// What the scripted reducer does and saw.
struct Script {
  std::vector<std::pair<int32_t, int32_t>> candidates;
  std::deque<int32_t> addStates;  // out states of AddCommand in turn; 2 when empty
  int32_t ropState = 2;
  std::vector<std::string> events;
  int live = 0;
};
Script g_script;

}  // namespace

struct IMG_RopReducer {
  IMG_JobContext* job;
  IMG_DrawingAttribute* start;
  int32_t kind, rop;
  std::vector<IMG_Command*> held;
};

namespace {

// Replays the step unchanged, as a cancelled reduction does.
int Replay(IMG_RopReducer* r, IMG_CommandFilter* out) {
  int ret = out->ops.SetRopMode(out, r->kind, r->rop);
  for (IMG_Command* c : r->held) {
    if (IMG_Command_Send(c, out, 0) != 0) ret = -1;
    IMG_Command_Release(c);
  }
  r->held.clear();
  return ret;
}

}  // namespace

bool IMG_RopReducer_IsCandidateRop(int32_t kind, int32_t rop) {
  for (const auto& c : g_script.candidates)
    if (c.first == kind && c.second == rop) return true;
  return false;
}

IMG_RopReducer* IMG_RopReducer_Create(IMG_JobContext* job, IMG_DrawingAttribute* start, int32_t,
                                      int32_t kind, int32_t rop) {
  g_script.events.push_back("Create " + std::to_string(kind) + " " + std::to_string(rop));
  ++g_script.live;
  return new IMG_RopReducer{job, start, kind, rop, {}};
}

int IMG_RopReducer_SetRopMode(IMG_RopReducer* r, int32_t kind, int32_t rop,
                              IMG_CommandFilter* out, int32_t* state) {
  g_script.events.push_back("SetRopMode " + std::to_string(kind) + " " + std::to_string(rop));
  *state = g_script.ropState;
  return *state == 1 ? Replay(r, out) : 0;
}

int IMG_RopReducer_AddCommand(IMG_RopReducer* r, IMG_Command* c, IMG_CommandFilter* out,
                              int32_t* state) {
  r->held.push_back(c);
  *state = 2;
  if (!g_script.addStates.empty()) {
    *state = g_script.addStates.front();
    g_script.addStates.pop_front();
  }
  if (*state == 1) return Replay(r, out);
  if (*state == 0) {
    // The replacement: one plain drawing for everything held.
    for (IMG_Command* h : r->held) IMG_Command_Release(h);
    r->held.clear();
    return out->ops.DrawRectangle(out, IMG_Point{0, 0}, IMG_Point{9, 9}, 1);
  }
  return 0;
}

int IMG_RopReducer_Finish(IMG_RopReducer* r, IMG_CommandFilter* out) {
  g_script.events.push_back("Finish");
  return Replay(r, out);
}

int IMG_RopReducer_Flush(IMG_RopReducer* r, IMG_CommandFilter* out) {
  g_script.events.push_back("Flush");
  return Replay(r, out);
}

int IMG_RopReducer_Destroy(IMG_RopReducer* r) {
  for (IMG_Command* c : r->held) IMG_Command_Release(c);
  IMG_DrawingAttribute_Destroy(r->start);
  delete r;
  --g_script.live;
  return 0;
}

namespace {

struct Chain {
  roptest::Job job;
  std::FILE* log = std::tmpfile();
  roptest::StateFilter* next;
  IMG_CommandFilter* head;
  explicit Chain(std::vector<std::pair<int32_t, int32_t>> candidates = {{1, 0x88}}) {
    g_script = Script{};
    g_script.candidates = std::move(candidates);
    job.context()->logStream = log;
    next = roptest::CreateStateFilter(job.context());
    head = IMG_CommandFilterRopReduction_Create(job.context(), 0, roptest::Head(next));
  }
  ~Chain() {
    head->ops.Destroy(head);
    roptest::DestroyStateFilter(next);
    std::fclose(log);
    EXPECT_EQ(g_script.live, 0);
  }
  std::string Log() {
    std::fflush(log);
    std::rewind(log);
    std::string s;
    for (int c; (c = std::fgetc(log)) != EOF;) s += char(c);
    return s;
  }
  std::vector<std::string>& Calls() { return next->calls; }
};

const uint8_t kBlack[3] = {0, 0, 0};

TEST(RopReductionFilter, IdleCallsPassOnAsTheyCame) {
  Chain c;
  roptest::StateFilter* direct = roptest::CreateStateFilter(c.job.context());
  const IMG_Point p{1, 2}, q{3, 4};
  const std::vector<IMG_Point> line = {{0, 0}, {5, 5}};
  for (IMG_CommandFilter* f : {c.head, roptest::Head(direct)}) {
    ASSERT_EQ(f->ops.SetRopMode(f, 0, 13), 0);
    ASSERT_EQ(f->ops.SetSolidColor(f, 2, 0, kBlack), 0);
    ASSERT_EQ(f->ops.SetMatrix(f, 2, 0, 0, 2, 1, 1), 0);
    ASSERT_EQ(f->ops.MovePoint(f, p), 0);
    ASSERT_EQ(f->ops.AddLinePath(f, line.data(), 2), 0);
    ASSERT_EQ(f->ops.ClosePath(f), 0);
    ASSERT_EQ(f->ops.DrawPath(f), 0);
    ASSERT_EQ(f->ops.DrawRectangle(f, p, q, 0), 0);
    ASSERT_EQ(f->ops.SetRectangleClip(f, 2, p, q), 0);
    ASSERT_EQ(f->ops.SaveClip(f), 0);
    ASSERT_EQ(f->ops.SetRopMode(f, 0, 6), 0);
  }
  EXPECT_EQ(c.Calls(), direct->calls);
  EXPECT_EQ(c.Log(), "   1:R2   6 Unsupported\n");
  roptest::DestroyStateFilter(direct);
}

TEST(RopReductionFilter, AReductionHoldsCallsUntilAnUnrecordableCall) {
  Chain c;
  IMG_CommandFilter* f = c.head;
  ASSERT_EQ(f->ops.SetRopMode(f, 1, 0x88), 0);
  ASSERT_EQ(f->ops.SetSolidColor(f, 0, 0, kBlack), 0);
  ASSERT_EQ(f->ops.DrawRectangle(f, IMG_Point{1, 1}, IMG_Point{2, 2}, 1), 0);
  EXPECT_TRUE(c.Calls().empty());
  ASSERT_EQ(f->ops.SaveClip(f), 0);
  EXPECT_EQ(c.Calls(), (std::vector<std::string>{"SetRopMode 1 136", "SetSolidColor 0 0 000000",
                                                 "DrawRectangle 1 1 2 2 1", "SaveClip"}));
  EXPECT_EQ(g_script.events, (std::vector<std::string>{"Create 1 136", "Flush"}));
  EXPECT_EQ(c.Log(), "   1:SaveClip unsupported\n");
  // Idle again: the next call passes at once.
  ASSERT_EQ(f->ops.DrawRectangle(f, IMG_Point{1, 1}, IMG_Point{2, 2}, 1), 0);
  EXPECT_EQ(c.Calls().size(), 5u);
}

TEST(RopReductionFilter, ShowPageFinishesTheReductionFirst) {
  Chain c;
  IMG_CommandFilter* f = c.head;
  ASSERT_EQ(f->ops.SetRopMode(f, 1, 0x88), 0);
  ASSERT_EQ(f->ops.DrawCircle(f, IMG_Point{5, 5}, 2, 0, 360, 0), 0);
  ASSERT_EQ(f->ops.ShowPage(f), 0);
  EXPECT_EQ(g_script.events, (std::vector<std::string>{"Create 1 136", "Finish"}));
  EXPECT_EQ(c.Calls(), (std::vector<std::string>{"SetRopMode 1 136", "DrawCircle 5 5 2 0 360 0",
                                                 "ShowPage"}));
}

TEST(RopReductionFilter, AReplacementReArmsWithTheRasterOperationInForce) {
  Chain c;
  IMG_CommandFilter* f = c.head;
  g_script.addStates = {2, 0};
  ASSERT_EQ(f->ops.SetRopMode(f, 1, 0x88), 0);
  ASSERT_EQ(f->ops.SetSolidColor(f, 0, 0, kBlack), 0);
  ASSERT_EQ(f->ops.DrawRectangle(f, IMG_Point{1, 1}, IMG_Point{2, 2}, 1), 0);
  EXPECT_EQ(c.Calls(), (std::vector<std::string>{"DrawRectangle 0 0 9 9 1"}));
  // The next recordable call opens a new reduction and is held.
  ASSERT_EQ(f->ops.SetSolidColor(f, 0, 0, kBlack), 0);
  EXPECT_EQ(g_script.events, (std::vector<std::string>{"Create 1 136", "Create 1 136"}));
  EXPECT_EQ(c.Calls().size(), 1u);
  // A replay ends in idle: later calls pass straight on.
  g_script.addStates = {1};
  ASSERT_EQ(f->ops.DrawRectangle(f, IMG_Point{3, 3}, IMG_Point{4, 4}, 1), 0);
  ASSERT_EQ(f->ops.SetLineWidth(f, 2), 0);
  EXPECT_EQ(c.Calls(),
            (std::vector<std::string>{"DrawRectangle 0 0 9 9 1", "SetRopMode 1 136",
                                      "SetSolidColor 0 0 000000", "DrawRectangle 3 3 4 4 1",
                                      "SetLineWidth 2"}));
  EXPECT_EQ(g_script.events.size(), 2u);
}

TEST(RopReductionFilter, ARasterOperationThatEndsTheReductionStillReachesThePage) {
  Chain c;
  IMG_CommandFilter* f = c.head;
  ASSERT_EQ(f->ops.SetRopMode(f, 1, 0x88), 0);
  ASSERT_EQ(f->ops.DrawRectangle(f, IMG_Point{1, 1}, IMG_Point{2, 2}, 1), 0);
  g_script.ropState = 2;
  ASSERT_EQ(f->ops.SetRopMode(f, 1, 0x88), 0);  // the next step: still held
  EXPECT_TRUE(c.Calls().empty());
  g_script.ropState = 1;
  ASSERT_EQ(f->ops.SetRopMode(f, 0, 13), 0);
  EXPECT_EQ(c.Calls(), (std::vector<std::string>{"SetRopMode 1 136", "DrawRectangle 1 1 2 2 1",
                                                 "SetRopMode 0 13"}));
}

TEST(RopReductionFilter, OpeningOverAPathDiscardsTheDownstreamPath) {
  Chain c;
  IMG_CommandFilter* f = c.head;
  ASSERT_EQ(f->ops.MovePoint(f, IMG_Point{1, 1}), 0);
  ASSERT_EQ(f->ops.SetRopMode(f, 1, 0x88), 0);
  EXPECT_EQ(c.Log(), "StartRopReduction currentPath != NULL\n");
  EXPECT_EQ(c.Calls(), (std::vector<std::string>{"MovePoint 1 1", "InitPath"}));
  // The reduction's start state still knows the path it must replay.
  ASSERT_EQ(f->ops.Flush(f), 0);
}

TEST(RopReductionFilter, ImagesFromFilesOrWithMasksAreNotRecorded) {
  Chain c;
  IMG_CommandFilter* f = c.head;
  IMG_ImageRecord r{};
  r.width = r.height = 1;
  r.imageSize = 1;
  const uint8_t pixel = 0;
  ASSERT_EQ(f->ops.SetRopMode(f, 1, 0x88), 0);
  EXPECT_EQ(f->ops.DrawImage(f, &r, nullptr, nullptr, &pixel, "file"), -1);
  ASSERT_EQ(f->ops.DrawImage(f, &r, nullptr, nullptr, nullptr, "file"), 0);
  EXPECT_EQ(c.Log(), "   1:DrawImage unsupported\n");
  EXPECT_EQ(g_script.events, (std::vector<std::string>{"Create 1 136", "Flush"}));
  ASSERT_EQ(c.Calls().size(), 2u);
  EXPECT_EQ(c.Calls()[0], "SetRopMode 1 136");
}

}  // namespace
