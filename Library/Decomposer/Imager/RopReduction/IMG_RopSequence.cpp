/*
 * Matches recorded drawing steps against tables of known raster-operation patterns and tracks each
 * possible match as a candidate. A candidate is created on a first step that fits its row, moves
 * along the row in AcceptRop, and has the checks of its current step evaluated in AcceptCommand.
 * Once its completion test holds, it keeps a copy of the drawing state and the last command, which
 * mark where the replacement ends. Reduce may then run once and hands over to the function for
 * that pattern length. Candidates can share sequences and checks, so they register on each
 * sequence and hold references to checks; Destroy undoes both.
 */
#include "Library/Decomposer/Imager/RopReduction/IMG_RopSequence.h"

#include <cstring>

#include "Library/Decomposer/Imager/RopReduction/IMG_Command.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_CommandCheck.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_CommandSequence.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_DrawingAttribute.h"
#include "rast/sys/IMG_Sys.h"

namespace {

// kind, rop, required, check A type/argument, check B type/argument, class, polarity
constexpr IMG_RopTemplateStep kNoDrawRows[2] = {
    {0, 11, 1, 0, -1, 0, -1, IMG_STEP_NO_OP, 2},
    {1, 0xAA, 1, 0, -1, 0, -1, IMG_STEP_NO_OP, 2},
};

// Check type 1 on kind 1 becomes an image colour check. The last column is the mask polarity,
// which the one-step reduction reads from here: 0 for the first three rows and 1 for 0xE2.
constexpr IMG_RopTemplateStep kOneStepRows[4] = {
    {1, 0x88, 1, 1, -1, 0, -1, IMG_STEP_PAINT, 0},
    {1, 0xBB, 1, 1, -1, 0, -1, IMG_STEP_PAINT, 0},
    {1, 0xB8, 1, 1, -1, 0, -1, IMG_STEP_PAINT, 0},
    {1, 0xE2, 1, 1, -1, 0, -1, IMG_STEP_PAINT, 1},
};

// The mask image is checked for its colours (1) and for its clip usage (5).
constexpr IMG_RopTemplateStep TwoStepMask(int32_t rop, int32_t polarity) {
  return {1, rop, 1, 1, -1, 5, -1, IMG_STEP_MASK, polarity};
}
// Check 4 with argument 0 compares the shape with template step 0, the mask. A paint needs no
// polarity, hence 2.
constexpr IMG_RopTemplateStep TwoStepPaint(int32_t rop) {
  return {1, rop, 1, 4, 0, 0, -1, IMG_STEP_PAINT, 2};
}
// Row r starts at entry 2 * r, and the same r selects the entry in kTwoStepClassPairs, so both
// tables must keep one order. Rows 0 and 1 both open with 0x88 and are told apart by their second
// step, 0x66 or 0xEE.
constexpr IMG_RopTemplateStep kTwoStepRows[4 * 2] = {
    TwoStepMask(0x88, 0), TwoStepPaint(0x66), TwoStepMask(0x88, 0), TwoStepPaint(0xEE),
    TwoStepMask(0xEE, 1), TwoStepPaint(0x88), TwoStepMask(0x22, 1), TwoStepPaint(0xEE),
};
// What the second image must not hold where the first is white, and where
// it is black.
constexpr int32_t kTwoStepClassPairs[4][2] = {{6, 0}, {6, 0}, {0, 5}, {0, 6}};

// The first paint carries no check; it serves as the reference for the repeat in the last step.
constexpr IMG_RopTemplateStep ThreeStepPaint(int32_t kind, int32_t rop) {
  return {kind, rop, 1, 0, -1, 0, -1, IMG_STEP_PAINT, 2};
}
// The third value, 0, makes this step optional, so AcceptRop may walk past it.
constexpr IMG_RopTemplateStep kThreeStepNoOp = {0, 11, 0, 0, -1, 0, -1, IMG_STEP_NO_OP, 2};
constexpr IMG_RopTemplateStep ThreeStepMask(int32_t kind, int32_t rop, int32_t check,
                                            int32_t stepClass, int32_t polarity) {
  return {kind, rop, 1, check, -1, 5, -1, stepClass, polarity};
}
// Check 3 with argument 0 demands that this step equals template step 0.
constexpr IMG_RopTemplateStep ThreeStepRepeat(int32_t kind, int32_t rop) {
  return {kind, rop, 1, 3, 0, 0, -1, IMG_STEP_PAINT, 2};
}
// Six rows of four steps. A first step of kind 0 with rop 7 fits rows 0, 1, 2 and 4, and kind 1
// with 0x66 fits rows 3 and 5. Rows 1 and 2 have the same operations and differ only in the colour
// check and class of the mask, so the checks decide between them.
constexpr IMG_RopTemplateStep kThreeStepRows[6 * 4] = {
    ThreeStepPaint(0, 7),    kThreeStepNoOp, ThreeStepMask(0, 13, 1, IMG_STEP_MASK, 2),
    ThreeStepRepeat(0, 7),   ThreeStepPaint(0, 7),    kThreeStepNoOp,
    ThreeStepMask(0, 9, 1, IMG_STEP_MASK, 2),          ThreeStepRepeat(0, 7),
    ThreeStepPaint(0, 7),    kThreeStepNoOp, ThreeStepMask(0, 9, 2, IMG_STEP_PATTERN_MASK, 2),
    ThreeStepRepeat(0, 7),   ThreeStepPaint(1, 0x66), kThreeStepNoOp,
    ThreeStepMask(0, 13, 1, IMG_STEP_MASK, 2),         ThreeStepRepeat(1, 0x66),
    ThreeStepPaint(0, 7),    kThreeStepNoOp, ThreeStepMask(1, 0x88, 1, IMG_STEP_MASK, 0),
    ThreeStepRepeat(0, 7),   ThreeStepPaint(1, 0x66), kThreeStepNoOp,
    ThreeStepMask(1, 0x88, 1, IMG_STEP_MASK, 0),       ThreeStepRepeat(1, 0x66),
};

// Step 2 must equal step 0, and step 3 must have the shape of step 1, the mask. The opening 0x66
// also fits two three-step rows, so candidates of both lengths can stand on one first step.
constexpr IMG_RopTemplateStep kFourStepRows[4] = {
    {1, 0x66, 1, 1, -1, 0, -1, IMG_STEP_PAINT, 1},
    {0, 13, 1, 1, -1, 5, -1, IMG_STEP_MASK, 2},
    {1, 0x66, 1, 3, 0, 0, -1, IMG_STEP_PAINT, 1},
    {0, 15, 1, 4, 1, 0, -1, IMG_STEP_PAINT, 2},
};

IMG_CommandSequence* ByClass(IMG_RopSequence* c, int32_t mask, int n) {
  IMG_CommandSequence* s = nullptr;
  return IMG_RopSequence_StepByClass(c, mask, n, &s) == 0 ? s : nullptr;
}

// Ends a pattern on the drawing that brings the later step level with the earlier one: after a
// mask of 3 drawings, the third paint drawing completes it. Zero against zero cannot match,
// because AcceptRop does not move past a step without drawings.
bool SameDrawingCount(IMG_CommandSequence* a, IMG_CommandSequence* b) {
  return a != nullptr && b != nullptr && a->drawingCount == b->drawingCount;
}

// With one step there is nothing to count against, so the pattern is complete when the step is
// closed.
int NoDrawComplete(IMG_RopSequence* c, bool* out) {
  IMG_CommandSequence* s = ByClass(c, IMG_STEP_NO_OP, 1);
  *out = s != nullptr && s->closed == 1;
  return 0;
}
int OneStepComplete(IMG_RopSequence* c, bool* out) {
  IMG_CommandSequence* s = ByClass(c, IMG_STEP_PAINT, 1);
  *out = s != nullptr && s->closed == 1;
  return 0;
}
int TwoStepComplete(IMG_RopSequence* c, bool* out) {
  *out = SameDrawingCount(ByClass(c, IMG_STEP_MASK, 1), ByClass(c, IMG_STEP_PAINT, 1));
  return 0;
}
// Compares the first paint with its repeat; the number of drawings in the mask plays no part.
int ThreeStepComplete(IMG_RopSequence* c, bool* out) {
  *out = SameDrawingCount(ByClass(c, IMG_STEP_PAINT, 1), ByClass(c, IMG_STEP_PAINT, 2));
  return 0;
}
// The third paint is the last template step, so this cannot hold before the whole row is matched.
int FourStepComplete(IMG_RopSequence* c, bool* out) {
  *out = SameDrawingCount(ByClass(c, IMG_STEP_MASK, 1), ByClass(c, IMG_STEP_PAINT, 3));
  return 0;
}

// Having no pair is a success with has set to false; -1 would make CreateCheck fail.
int NoClassPair(const IMG_RopSequence*, int32_t, int32_t out[2], bool* has) {
  out[0] = out[1] = 0;
  *has = false;
  return 0;
}
int TwoStepClassPair(const IMG_RopSequence*, int32_t row, int32_t out[2], bool* has) {
  if (row < 0 || row >= 4) return -1;
  out[0] = kTwoStepClassPairs[row][0];
  out[1] = kTwoStepClassPairs[row][1];
  *has = true;
  return 0;
}

int DestroyCandidate(IMG_RopSequence* c) {
  // The candidate's memory belongs to the job's services, so without a job it cannot be freed.
  if (c == nullptr || c->job == nullptr) return -1;
  int ret = 0;
  // A cancelled candidate was taken off the steps it shared, but may still
  // stand on steps of its own.
  for (int i = 0; i <= c->lastMatched && i < IMG_ROP_MAX_STEPS; ++i)
    if (c->matched[i].sequence != nullptr)
      IMG_CommandSequence_UnregisterCandidate(c->matched[i].sequence, c);
  // A failed release is remembered but does not stop the clean-up; the memory is freed in either
  // case.
  if (IMG_RopSequence_ReleaseChecks(c) != 0) ret = -1;
  if (c->snapshot != nullptr && IMG_DrawingAttribute_Destroy(c->snapshot) != 0) ret = -1;
  c->snapshot = nullptr;
  IMG_Sys_Free(c->job->services, c);
  return ret;
}

// What sets one pattern length apart. CreateOf copies the three functions into the candidate, and
// the name is used for the allocation error.
struct ClassOps {
  const char* name;
  const IMG_RopTemplateStep* table;
  // The table must hold stepsPerRow * rows entries, since rows are found by multiplication.
  int32_t stepsPerRow, rows;
  int (*reduce)(IMG_RopSequence*, IMG_CommandFilter*);
  int (*isComplete)(IMG_RopSequence*, bool*);
  int (*classPair)(const IMG_RopSequence*, int32_t, int32_t[2], bool*);
};

constexpr ClassOps kNoDrawClass{"IMG_RopSequence1StepNoDraw", kNoDrawRows, 1, 2,
                                IMG_RopSequence1StepNoDraw_Reduce, NoDrawComplete, NoClassPair};
constexpr ClassOps kOneStepClass{"IMG_RopSequence1Step", kOneStepRows, 1, 4,
                                 IMG_RopSequence1Step_Reduce, OneStepComplete, NoClassPair};
constexpr ClassOps kTwoStepClass{"IMG_RopSequence2Step", kTwoStepRows, 2, 4,
                                 IMG_RopSequence2Step_Reduce, TwoStepComplete, TwoStepClassPair};
// Four steps per row although the pattern is called three-step: the optional no-op takes one
// place.
constexpr ClassOps kThreeStepClass{"IMG_RopSequence3Step", kThreeStepRows, 4, 6,
                                   IMG_RopSequence3Step_Reduce, ThreeStepComplete, NoClassPair};
constexpr ClassOps kFourStepClass{"IMG_RopSequence4Step", kFourStepRows, 4, 1,
                                  IMG_RopSequence4Step_Reduce, FourStepComplete, NoClassPair};

IMG_RopSequence* CreateOf(const ClassOps& k, int32_t row, IMG_JobContext* job,
                          IMG_RopReducer* reducer, IMG_CommandSequence* first, int line) {
  if (job == nullptr || row < 0 || row >= k.rows) return nullptr;
  void* p = IMG_Sys_Alloc(job->services, sizeof(IMG_RopSequence));
  if (p == nullptr) {
    IMG_ReportError(job, "Cannot allocate object %s file = %s line = %d\n", k.name, __FILE__,
                    line);
    return nullptr;
  }
  // Zeroed memory gives null checks, sequences and snapshot, so a slot never filled is skipped on
  // release.
  std::memset(p, 0, sizeof(IMG_RopSequence));
  auto* c = static_cast<IMG_RopSequence*>(p);
  // These must be set before Init, which creates the first checks and so runs
  // IMG_RopSequence_IsValid over them.
  c->destroy = DestroyCandidate;
  c->reduce = k.reduce;
  c->isComplete = k.isComplete;
  c->classPair = k.classPair;
  // Row 2 of the three-step table, for example, starts at entry 2 * 4 = 8.
  if (IMG_RopSequence_Init(c, job, reducer, k.table + row * k.stepsPerRow, k.stepsPerRow, row,
                           first) != 0) {
    // Init has already taken back its registration and checks, so just the memory is left to free.
    IMG_Sys_Free(job->services, c);
    return nullptr;
  }
  return c;
}

int CreateAll(const ClassOps& k, IMG_RopSequence* (*create)(int32_t, IMG_JobContext*,
                                                             IMG_RopReducer*,
                                                             IMG_CommandSequence*),
              IMG_JobContext* job, IMG_RopReducer* reducer, IMG_CommandSequence* first,
              IMG_RopSequence** out, int room) {
  // Bad arguments give a count of 0, not -1; the return value is the number of candidates written
  // to out.
  if (job == nullptr || out == nullptr || room <= 0) return 0;
  int n = 0;
  for (int32_t row = 0; row < k.rows && n < room; ++row) {
    const IMG_RopTemplateStep& s = k.table[row * k.stepsPerRow];
    if (first == nullptr || s.kind != first->kind || s.rop != first->rop) continue;
    // A row whose candidate cannot be created is left out and the later rows are still tried, so
    // out has no gaps.
    if (IMG_RopSequence* c = create(row, job, reducer, first)) out[n++] = c;
  }
  return n;
}

const IMG_RopTemplateStep* TemplateOf(const IMG_RopSequence* c, int32_t index) {
  return index >= 0 && index < c->stepCount ? c->row + index : nullptr;
}

// Finds a step by its place in the template, which can differ from its place in matched. When the
// optional no-op was skipped, template step 2 sits in matched[1].
IMG_CommandSequence* MatchedAtTemplate(const IMG_RopSequence* c, int32_t templateIndex) {
  const IMG_RopTemplateStep* t = TemplateOf(c, templateIndex);
  for (int i = 0; t != nullptr && i <= c->lastMatched; ++i)
    if (c->matched[i].step == t) return c->matched[i].sequence;
  return nullptr;
}

// Null means failure to CreateChecks, so a missing reference step or an unknown type fails the
// whole step. Type 0 does not come here.
IMG_CommandCheck* CreateCheck(IMG_RopSequence* c, const IMG_RopTemplateStep* t, int32_t type,
                              int32_t argument, IMG_CommandSequence* s) {
  const bool binary = t->kind == 0;
  switch (type) {
    case 1:
      // The same check number means the colour of graphics for kind 0 and of an image for the
      // other kind.
      return binary ? IMG_CommandCheckGraphicsColor_Create(c->job, s, 0)
                    : IMG_CommandCheckImageColor_Create(c->job, s, 0);
    case 2: return IMG_CommandCheckGraphicsColor_Create(c->job, s, 1);
    case 3: {
      IMG_CommandSequence* ref = MatchedAtTemplate(c, argument);
      return ref != nullptr ? IMG_CommandCheckEquality_Create(c->job, s, ref) : nullptr;
    }
    case 4: {
      IMG_CommandSequence* ref = MatchedAtTemplate(c, argument);
      if (ref == nullptr) return nullptr;
      if (binary) return IMG_CommandCheckGraphicsShapeEquality_Create(c->job, s, ref);
      // The pair tells the shape comparison what the second image must not hold; two-step row 2,
      // for example, gives {0, 5}.
      int32_t pair[2] = {0, 0};
      bool has = false;
      if (c->classPair(c, c->rowIndex, pair, &has) != 0) return nullptr;
      return IMG_CommandCheckImageShapeEquality_Create(c->job, s, ref, pair);
    }
    case 5: return IMG_CommandCheckClipUsage_Create(c->job, s);
    default: return nullptr;
  }
}

// Status 0 means the candidate goes on, 1 that it is rejected for the reason in message, and 2
// that it is complete.
IMG_RopSequenceResult Result(int32_t status, const char* message = nullptr,
                             IMG_Command* command = nullptr) {
  return IMG_RopSequenceResult{status, message, command};
}

}  // namespace

bool IMG_RopTemplate_MatchesFirstStep(int32_t kind, int32_t rop, const IMG_RopTemplateStep* table,
                                      int32_t stepsPerRow, int32_t rows) {
  if (table == nullptr || stepsPerRow <= 0) return false;
  // Looks at the first step of each row only, so a match says that a pattern may begin, not that
  // it will be completed.
  for (int32_t r = 0; r < rows; ++r)
    if (table[r * stepsPerRow].kind == kind && table[r * stepsPerRow].rop == rop) return true;
  return false;
}

// The step and row counts here repeat those of the ClassOps entries above; when a table grows,
// both places must change.
bool IMG_RopSequence4Step_IsCandidateRop(int32_t kind, int32_t rop) {
  return IMG_RopTemplate_MatchesFirstStep(kind, rop, kFourStepRows, 4, 1);
}
bool IMG_RopSequence3Step_IsCandidateRop(int32_t kind, int32_t rop) {
  return IMG_RopTemplate_MatchesFirstStep(kind, rop, kThreeStepRows, 4, 6);
}
bool IMG_RopSequence2Step_IsCandidateRop(int32_t kind, int32_t rop) {
  return IMG_RopTemplate_MatchesFirstStep(kind, rop, kTwoStepRows, 2, 4);
}
bool IMG_RopSequence1Step_IsCandidateRop(int32_t kind, int32_t rop) {
  return IMG_RopTemplate_MatchesFirstStep(kind, rop, kOneStepRows, 1, 4);
}
bool IMG_RopSequence1StepNoDraw_IsCandidateRop(int32_t kind, int32_t rop) {
  return IMG_RopTemplate_MatchesFirstStep(kind, rop, kNoDrawRows, 1, 2);
}

// The create functions pass their own __LINE__, so an allocation error names the pattern's
// function and not CreateOf.
IMG_RopSequence* IMG_RopSequence1StepNoDraw_Create(int32_t row, IMG_JobContext* job,
                                                   IMG_RopReducer* reducer,
                                                   IMG_CommandSequence* first) {
  return CreateOf(kNoDrawClass, row, job, reducer, first, __LINE__);
}
IMG_RopSequence* IMG_RopSequence1Step_Create(int32_t row, IMG_JobContext* job,
                                             IMG_RopReducer* reducer, IMG_CommandSequence* first) {
  return CreateOf(kOneStepClass, row, job, reducer, first, __LINE__);
}
IMG_RopSequence* IMG_RopSequence2Step_Create(int32_t row, IMG_JobContext* job,
                                             IMG_RopReducer* reducer, IMG_CommandSequence* first) {
  return CreateOf(kTwoStepClass, row, job, reducer, first, __LINE__);
}
IMG_RopSequence* IMG_RopSequence3Step_Create(int32_t row, IMG_JobContext* job,
                                             IMG_RopReducer* reducer, IMG_CommandSequence* first) {
  return CreateOf(kThreeStepClass, row, job, reducer, first, __LINE__);
}
IMG_RopSequence* IMG_RopSequence4Step_Create(int32_t row, IMG_JobContext* job,
                                             IMG_RopReducer* reducer, IMG_CommandSequence* first) {
  return CreateOf(kFourStepClass, row, job, reducer, first, __LINE__);
}

// Writes at most room candidates to out and returns how many; the caller owns them and ends them
// with IMG_RopSequence_Destroy.
int IMG_RopSequence4Step_CreateCandidates(IMG_JobContext* job, IMG_RopReducer* reducer,
                                          IMG_CommandSequence* first, IMG_RopSequence** out,
                                          int room) {
  return CreateAll(kFourStepClass, IMG_RopSequence4Step_Create, job, reducer, first, out, room);
}
int IMG_RopSequence3Step_CreateCandidates(IMG_JobContext* job, IMG_RopReducer* reducer,
                                          IMG_CommandSequence* first, IMG_RopSequence** out,
                                          int room) {
  return CreateAll(kThreeStepClass, IMG_RopSequence3Step_Create, job, reducer, first, out, room);
}
int IMG_RopSequence2Step_CreateCandidates(IMG_JobContext* job, IMG_RopReducer* reducer,
                                          IMG_CommandSequence* first, IMG_RopSequence** out,
                                          int room) {
  return CreateAll(kTwoStepClass, IMG_RopSequence2Step_Create, job, reducer, first, out, room);
}
int IMG_RopSequence1Step_CreateCandidates(IMG_JobContext* job, IMG_RopReducer* reducer,
                                          IMG_CommandSequence* first, IMG_RopSequence** out,
                                          int room) {
  return CreateAll(kOneStepClass, IMG_RopSequence1Step_Create, job, reducer, first, out, room);
}
int IMG_RopSequence1StepNoDraw_CreateCandidates(IMG_JobContext* job, IMG_RopReducer* reducer,
                                                IMG_CommandSequence* first,
                                                IMG_RopSequence** out, int room) {
  return CreateAll(kNoDrawClass, IMG_RopSequence1StepNoDraw_Create, job, reducer, first, out,
                   room);
}

bool IMG_RopSequence_IsValid(const IMG_RopSequence* c) {
  if (c == nullptr || c->job == nullptr || c->destroy == nullptr || c->reduce == nullptr ||
      c->isComplete == nullptr || c->classPair == nullptr || c->reducer == nullptr ||
      c->row == nullptr)
    return false;
  // Also rejects a stepCount of 0, since lastMatched can then not lie below it.
  if (c->lastMatched < 0 || c->lastMatched >= c->stepCount || c->lastMatched >= IMG_ROP_MAX_STEPS)
    return false;
  // The template step must be present, but a null sequence is allowed: RemoveStep leaves one
  // behind during a reduction.
  for (int i = 0; i <= c->lastMatched; ++i)
    if (c->matched[i].step == nullptr) return false;
  return true;
}

int IMG_RopSequence_Init(IMG_RopSequence* c, IMG_JobContext* job, IMG_RopReducer* reducer,
                         const IMG_RopTemplateStep* row, int32_t stepCount, int32_t rowIndex,
                         IMG_CommandSequence* first) {
  if (c == nullptr || job == nullptr || reducer == nullptr || row == nullptr ||
      !IMG_CommandSequence_IsValid(first) || stepCount <= 0 || stepCount > IMG_ROP_MAX_STEPS)
    return -1;
  // The table match is repeated here because the single create functions can be called without
  // CreateAll.
  if (first->kind != row[0].kind || first->rop != row[0].rop) return -1;
  c->job = job;
  c->reducer = reducer;
  c->row = row;
  c->stepCount = stepCount;
  c->rowIndex = rowIndex;
  c->lastMatched = 0;
  c->cancelled = c->complete = 0;
  c->snapshot = nullptr;
  c->stop = nullptr;
  c->checks[0] = c->checks[1] = nullptr;
  c->matched[0] = IMG_RopMatchedStep{row, first};
  if (IMG_CommandSequence_RegisterCandidate(first, c) != 0) return -1;
  if (IMG_RopSequence_CreateChecks(c) != 0) {
    // The first check may exist when the second fails, so both slots are released before the
    // registration is taken back.
    IMG_RopSequence_ReleaseChecks(c);
    IMG_CommandSequence_UnregisterCandidate(first, c);
    return -1;
  }
  return 0;
}

// Fills the slots for the step at lastMatched. They must be empty on entry, or the references in
// them would be lost.
int IMG_RopSequence_CreateChecks(IMG_RopSequence* c) {
  if (!IMG_RopSequence_IsValid(c)) return -1;
  const IMG_RopMatchedStep& m = c->matched[c->lastMatched];
  const int32_t types[2] = {m.step->checkAType, m.step->checkBType};
  const int32_t args[2] = {m.step->checkAArgument, m.step->checkBArgument};
  for (int i = 0; i < 2; ++i) {
    if (types[i] == 0) continue;
    IMG_CommandCheck* k = CreateCheck(c, m.step, types[i], args[i], m.sequence);
    if (k == nullptr) return -1;
    IMG_CommandCheck* shared = nullptr;
    // Candidates on the same steps often need the same check, so the new one serves as a search
    // key and is kept only if the reducer finds no equal one.
    if (IMG_RopReducer_FindSharedCheck(c->reducer, k, &shared) != 0) {
      IMG_CommandCheck_Release(k);
      return -1;
    }
    if (shared != nullptr) {
      IMG_CommandCheck_Release(k);
      if (IMG_CommandCheck_Hold(&c->checks[i], shared) != 0) return -1;
    } else {
      // The reference from creation moves into the slot; ReleaseChecks gives it up.
      c->checks[i] = k;
    }
  }
  return 0;
}

int IMG_RopSequence_ReleaseChecks(IMG_RopSequence* c) {
  if (c == nullptr) return -1;
  int ret = 0;
  // Holding null drops the slot's reference. The loop goes on after a failure so that the other
  // slot is not left behind.
  for (IMG_CommandCheck*& k : c->checks)
    if (k != nullptr && IMG_CommandCheck_Hold(&k, nullptr) != 0) ret = -1;
  return ret;
}

int IMG_RopSequence_UpdateComplete(IMG_RopSequence* c, bool* out) {
  if (!IMG_RopSequence_IsValid(c) || out == nullptr) return -1;
  // Completion stays once reached, so later commands move neither the snapshot nor the stop.
  if (c->complete) {
    *out = true;
    return 0;
  }
  bool done = false;
  if (c->isComplete(c, &done) != 0) return -1;
  if (done) {
    const IMG_DrawingAttribute* current = IMG_RopReducer_CurrentState(c->reducer);
    IMG_DrawingAttribute* snapshot = current != nullptr ? IMG_DrawingAttribute_Copy(current) : nullptr;
    if (snapshot == nullptr) return -1;
    IMG_Command* last = nullptr;
    if (IMG_CommandSequence_GetLastCommand(c->matched[c->lastMatched].sequence, &last) != 0) {
      IMG_DrawingAttribute_Destroy(snapshot);
      return -1;
    }
    // The three fields are set together after both lookups worked; a failure leaves the candidate
    // incomplete with no snapshot to free.
    c->snapshot = snapshot;
    c->stop = last;
    c->complete = 1;
  }
  *out = done;
  return 0;
}

int IMG_RopSequence_AcceptRop(IMG_RopSequence* c, IMG_CommandSequence* next,
                              IMG_RopSequenceResult* out) {
  if (!IMG_RopSequence_IsValid(c) || !IMG_CommandSequence_IsValid(next) || out == nullptr)
    return -1;
  // The checks belong to the step that ends here and must go before CreateChecks fills the slots
  // for the next one.
  if (IMG_RopSequence_ReleaseChecks(c) != 0) return -1;
  bool complete = false;
  // Asked before the walk, so a candidate whose closed step completes it answers 2 instead of
  // being rejected for an operation it does not need.
  if (IMG_RopSequence_UpdateComplete(c, &complete) != 0) return -1;
  if (complete) {
    *out = Result(2);
    return 0;
  }
  const IMG_RopMatchedStep& current = c->matched[c->lastMatched];
  // A step must have drawn something before the pattern may move on; this also keeps the drawing
  // counts compared at completion above zero.
  if (current.sequence == nullptr || current.sequence->drawingCount == 0) {
    *out = Result(1, "No Drawing Command");
    return 0;
  }
  // The matched steps carry their template steps, so the walk over the row
  // starts right after the current one.
  const int32_t at = static_cast<int32_t>(current.step - c->row);
  const IMG_RopTemplateStep* found = nullptr;
  // Optional steps may be passed over, but the first required one that does not fit ends the walk.
  // From three-step template step 0, a mask operation skips the no-op at 1 and matches at 2, while
  // a mismatch at 2 never reaches 3.
  for (int32_t j = at + 1; j < c->stepCount; ++j) {
    const IMG_RopTemplateStep* t = c->row + j;
    if (t->kind == next->kind && t->rop == next->rop) {
      found = t;
      break;
    }
    if (t->required) break;
  }
  if (found == nullptr || c->lastMatched + 1 >= IMG_ROP_MAX_STEPS) {
    *out = Result(1, "Unsupported");
    return 0;
  }
  // Registered before lastMatched moves, so a failed registration leaves the matched steps as they
  // were.
  if (IMG_CommandSequence_RegisterCandidate(next, c) != 0) return -1;
  c->matched[++c->lastMatched] = IMG_RopMatchedStep{found, next};
  // Has to follow the advance, because CreateChecks works on the step at lastMatched.
  if (IMG_RopSequence_CreateChecks(c) != 0) return -1;
  *out = Result(0);
  return 0;
}

int IMG_RopSequence_AcceptCommand(IMG_RopSequence* c, IMG_RopSequenceResult* out) {
  if (!IMG_RopSequence_IsValid(c) || out == nullptr) return -1;
  if (c->complete) {
    *out = Result(2);
    return 0;
  }
  // The first failing check decides, and its message and command go back with the rejection.
  for (IMG_CommandCheck* k : c->checks) {
    if (k == nullptr) continue;
    IMG_CommandCheckResult r{};
    if (IMG_CommandCheck_Evaluate(k, &r) != 0) return -1;
    if (!r.passed) {
      *out = Result(1, r.message, r.command);
      return 0;
    }
  }
  bool complete = false;
  // A command that completes the pattern still gets 0 as its answer; the next AcceptCommand or
  // AcceptRop reports 2.
  if (IMG_RopSequence_UpdateComplete(c, &complete) != 0) return -1;
  *out = Result(0);
  return 0;
}

// The last question when no further step will come: what is not complete now is rejected.
int IMG_RopSequence_CheckComplete(IMG_RopSequence* c, IMG_RopSequenceResult* out) {
  if (!IMG_RopSequence_IsValid(c) || out == nullptr) return -1;
  if (IMG_RopSequence_ReleaseChecks(c) != 0) return -1;
  bool complete = false;
  if (IMG_RopSequence_UpdateComplete(c, &complete) != 0) return -1;
  *out = complete ? Result(2) : Result(1, "Unsupported");
  return 0;
}

// Cancels the other candidates on each step this one matched, carrying on after a failure so the
// rest are still reached.
int IMG_RopSequence_CancelSharers(IMG_RopSequence* c) {
  if (!IMG_RopSequence_IsValid(c)) return -1;
  int ret = 0;
  for (int i = 0; i <= c->lastMatched; ++i)
    if (c->matched[i].sequence != nullptr &&
        IMG_CommandSequence_CancelOthers(c->matched[i].sequence, c) != 0)
      ret = -1;
  return ret;
}

// Sets the flag and nothing more; registrations, checks and memory stay until Destroy.
int IMG_RopSequence_Cancel(IMG_RopSequence* c) {
  if (c == nullptr) return -1;
  c->cancelled = 1;
  return 0;
}

bool IMG_RopSequence_IsCancelled(const IMG_RopSequence* c) { return c != nullptr && c->cancelled; }

int IMG_RopSequence_Reduce(IMG_RopSequence* c, IMG_CommandFilter* out) {
  // The snapshot is cleared below, so a second call on the same candidate fails here.
  if (!IMG_RopSequence_IsValid(c) || out == nullptr || !c->complete || c->cancelled ||
      c->snapshot == nullptr)
    return -1;
  // Checks were made over the step sequences, which the reduction is about to remove, so they go
  // first.
  if (IMG_RopSequence_ReleaseChecks(c) != 0) return -1;
  int ret = c->reduce(c, out) == 0 ? 0 : -1;
  // What the last step recorded after the replacement was cut starts from
  // the state at that cut.  A step the replacement left whole keeps its own
  // start: the state at the cut lies after its commands.
  IMG_CommandSequence* last = c->matched[c->lastMatched].sequence;
  // A null last step was itself removed, and then there is no start state to set.
  if (ret == 0 && last != nullptr && !IMG_CommandSequence_Holds(last, c->stop) &&
      IMG_CommandSequence_SetStartAttributes(last, c->snapshot) != 0)
    ret = -1;
  // Given up after a failed reduction too, so a failure cannot be retried.
  if (IMG_DrawingAttribute_Destroy(c->snapshot) != 0) ret = -1;
  c->snapshot = nullptr;
  return ret;
}

int IMG_RopSequence_Destroy(IMG_RopSequence* c) {
  if (c == nullptr || c->destroy == nullptr) return -1;
  return c->destroy(c);
}

// An absent step is a success with a null result; -1 is kept for bad arguments. Removed steps
// still count, so the second paint stays number 2 after the first one is removed.
int IMG_RopSequence_StepByClass(IMG_RopSequence* c, int32_t classMask, int n,
                                IMG_CommandSequence** out) {
  if (!IMG_RopSequence_IsValid(c) || out == nullptr || n < 1) return -1;
  *out = nullptr;
  int seen = 0;
  for (int i = 0; i <= c->lastMatched; ++i)
    if ((c->matched[i].step->stepClass & classMask) != 0 && ++seen == n) {
      *out = c->matched[i].sequence;
      return 0;
    }
  return 0;
}

// The result points into the constant tables and stays usable after the step itself is removed.
const IMG_RopTemplateStep* IMG_RopSequence_FindStep(const IMG_RopSequence* c,
                                                    const IMG_CommandSequence* s) {
  if (!IMG_RopSequence_IsValid(c) || s == nullptr) return nullptr;
  for (int i = 0; i <= c->lastMatched; ++i)
    if (c->matched[i].sequence == s) return c->matched[i].step;
  return nullptr;
}

int IMG_RopSequence_RemoveStep(IMG_RopSequence* c, IMG_CommandSequence* s) {
  if (!IMG_RopSequence_IsValid(c) || s == nullptr) return -1;
  for (int i = 0; i <= c->lastMatched; ++i)
    if (c->matched[i].sequence == s) {
      // The link is cut on both sides before the reducer drops the sequence, so Destroy will not
      // touch it again. A sequence that is not in this candidate gives -1.
      IMG_CommandSequence_UnregisterCandidate(s, c);
      c->matched[i].sequence = nullptr;
      return IMG_RopReducer_RemoveStep(c->reducer, s);
    }
  return -1;
}

// The index counts matched steps, not template steps, and a removed step gives null just as a bad
// index does.
IMG_CommandSequence* IMG_RopSequence_GetStepSequence(const IMG_RopSequence* c, int index) {
  if (!IMG_RopSequence_IsValid(c) || index < 0 || index > c->lastMatched) return nullptr;
  return c->matched[index].sequence;
}
