// Candidate sequences: each follows one row of a template table of
// raster-operation steps, accepts or rejects the next raster operation and
// each recorded command through the checks of its current step, and once
// complete emits one replacement for the steps it matched.
#pragma once

#include <cstdint>

#include "Library/Decomposer/Imager/IMG_JobContext.h"

// Declares the state and operations of a candidate that matches recorded steps against one
// template row. A CreateCandidates function turns the first recorded step into candidates and
// stores them in an array supplied by the caller. AcceptRop then receives each further step,
// AcceptCommand judges a recorded command, and both report through IMG_RopSequenceResult. Function
// pointers in the sequence let a reducer hold candidates of different lengths through one pointer
// type. Candidates keep a pointer back to that reducer, which serves them with the current drawing
// state, shared checks and step removal.
struct IMG_Command;
struct IMG_CommandCheck;
struct IMG_CommandFilter;
struct IMG_CommandSequence;
struct IMG_DrawingAttribute;
struct IMG_RopReducer;

// Step classes.
constexpr int32_t IMG_STEP_PAINT = 1;
// Class values are single bits, so a classMask can name several at once: 2 | 4 = 6 covers both
// mask classes.
constexpr int32_t IMG_STEP_MASK = 2;
constexpr int32_t IMG_STEP_PATTERN_MASK = 4;
constexpr int32_t IMG_STEP_NO_OP = 8;
// Sizes the matched array in IMG_RopSequence, so a template row with a fifth step needs this
// raised first.
constexpr int IMG_ROP_MAX_STEPS = 4;

// One element of a template row. Tables that use positional initialisers depend on this field
// order.
struct IMG_RopTemplateStep {
  // Read together with rop: the filter tests log kind 1 with 0x88 as "R3 136" and kind 0 with 6 as
  // "R2   6", so a number alone does not identify an operation.
  int32_t kind;
  int32_t rop;
  int32_t required;
  // Each check is a type with its own argument; the A and B pairs correspond to the two slots of
  // IMG_RopSequence::checks.
  int32_t checkAType, checkAArgument;
  int32_t checkBType, checkBArgument;
  int32_t stepClass;
  int32_t polarity;  // 0 paints where the mask is black, 1 where white, 2 no mask
};

// Ties a template step to the recorded sequence that filled it, which allows lookup in both
// directions: FindStep goes from sequence to step, GetStepSequence from index to sequence.
struct IMG_RopMatchedStep {
  const IMG_RopTemplateStep* step;
  IMG_CommandSequence* sequence;
};

struct IMG_RopSequence {
  int (*destroy)(IMG_RopSequence* self);
  int (*reduce)(IMG_RopSequence* self, IMG_CommandFilter* out);
  int (*isComplete)(IMG_RopSequence* self, bool* out);
  // The return value is a status, so whether a pair exists is told separately through has; read
  // out only when has is true.
  int (*classPair)(const IMG_RopSequence* self, int32_t row, int32_t out[2], bool* has);
  IMG_JobContext* job;
  // Points at the first of stepCount consecutive steps, so step i is row[i]. The table has to
  // outlive the sequence.
  const IMG_RopTemplateStep* row;
  int32_t stepCount;
  int32_t rowIndex;
  int32_t lastMatched;
  uint8_t cancelled;
  uint8_t complete;
  // Fixed capacity: stepCount must not exceed four, and a two-step sequence has use for only the
  // first two entries.
  IMG_RopMatchedStep matched[IMG_ROP_MAX_STEPS];
  IMG_RopReducer* reducer;
  IMG_Command* stop;
  IMG_DrawingAttribute* snapshot;
  // A check may come from FindSharedCheck and so be in use by another candidate; let go of it
  // through ReleaseChecks.
  IMG_CommandCheck* checks[2];
};

// Keeps the verdict apart from the int the accept functions return: a rejection is an ordinary
// outcome, not a failed call.
struct IMG_RopSequenceResult {
  int32_t status;  // 0 go on, 1 rejected, 2 complete
  const char* message;
  IMG_Command* command;
};

// The table is flat, so row r begins at table[r * stepsPerRow]. With two steps per row and three
// rows, the first steps are elements 0, 2 and 4.
bool IMG_RopTemplate_MatchesFirstStep(int32_t kind, int32_t rop, const IMG_RopTemplateStep* table,
                                      int32_t stepsPerRow, int32_t rows);
bool IMG_RopSequence4Step_IsCandidateRop(int32_t kind, int32_t rop);
bool IMG_RopSequence3Step_IsCandidateRop(int32_t kind, int32_t rop);
bool IMG_RopSequence2Step_IsCandidateRop(int32_t kind, int32_t rop);
bool IMG_RopSequence1Step_IsCandidateRop(int32_t kind, int32_t rop);
bool IMG_RopSequence1StepNoDraw_IsCandidateRop(int32_t kind, int32_t rop);

using IMG_RopCandidateCreator = int (*)(IMG_JobContext* job, IMG_RopReducer* reducer,
                                        IMG_CommandSequence* first, IMG_RopSequence** out,
                                        int room);
// One raster operation can begin several rows, hence an array of results; room is the number of
// entries the caller has left in it. The signature has to stay that of IMG_RopCandidateCreator.
int IMG_RopSequence4Step_CreateCandidates(IMG_JobContext*, IMG_RopReducer*, IMG_CommandSequence*,
                                          IMG_RopSequence**, int room);
int IMG_RopSequence3Step_CreateCandidates(IMG_JobContext*, IMG_RopReducer*, IMG_CommandSequence*,
                                          IMG_RopSequence**, int room);
int IMG_RopSequence2Step_CreateCandidates(IMG_JobContext*, IMG_RopReducer*, IMG_CommandSequence*,
                                          IMG_RopSequence**, int room);
int IMG_RopSequence1Step_CreateCandidates(IMG_JobContext*, IMG_RopReducer*, IMG_CommandSequence*,
                                          IMG_RopSequence**, int room);
int IMG_RopSequence1StepNoDraw_CreateCandidates(IMG_JobContext*, IMG_RopReducer*,
                                                IMG_CommandSequence*, IMG_RopSequence**,
                                                int room);
// There is no status to return here, so the pointer is all a caller has to tell success from
// failure.
IMG_RopSequence* IMG_RopSequence1StepNoDraw_Create(int32_t row, IMG_JobContext*, IMG_RopReducer*,
                                                   IMG_CommandSequence*);
IMG_RopSequence* IMG_RopSequence1Step_Create(int32_t row, IMG_JobContext*, IMG_RopReducer*,
                                             IMG_CommandSequence*);
IMG_RopSequence* IMG_RopSequence2Step_Create(int32_t row, IMG_JobContext*, IMG_RopReducer*,
                                             IMG_CommandSequence*);
IMG_RopSequence* IMG_RopSequence3Step_Create(int32_t row, IMG_JobContext*, IMG_RopReducer*,
                                             IMG_CommandSequence*);
IMG_RopSequence* IMG_RopSequence4Step_Create(int32_t row, IMG_JobContext*, IMG_RopReducer*,
                                             IMG_CommandSequence*);
int IMG_RopSequence_Init(IMG_RopSequence* c, IMG_JobContext* job, IMG_RopReducer* reducer,
                         const IMG_RopTemplateStep* row, int32_t stepCount, int32_t rowIndex,
                         IMG_CommandSequence* first);
bool IMG_RopSequence_IsValid(const IMG_RopSequence* c);
int IMG_RopSequence_AcceptRop(IMG_RopSequence* c, IMG_CommandSequence* next,
                              IMG_RopSequenceResult* out);
// Takes no command argument: the command to judge must already be reachable through the sequence,
// so record it before calling.
int IMG_RopSequence_AcceptCommand(IMG_RopSequence* c, IMG_RopSequenceResult* out);
int IMG_RopSequence_CheckComplete(IMG_RopSequence* c, IMG_RopSequenceResult* out);
int IMG_RopSequence_UpdateComplete(IMG_RopSequence* c, bool* out);
int IMG_RopSequence_CancelSharers(IMG_RopSequence* c);
int IMG_RopSequence_Cancel(IMG_RopSequence* c);
bool IMG_RopSequence_IsCancelled(const IMG_RopSequence* c);
int IMG_RopSequence_Reduce(IMG_RopSequence* c, IMG_CommandFilter* out);
int IMG_RopSequence_Destroy(IMG_RopSequence* c);
// classMask may combine several IMG_STEP_ bits, and n selects among the steps that match it.
int IMG_RopSequence_StepByClass(IMG_RopSequence* c, int32_t classMask, int n,
                                IMG_CommandSequence** out);
const IMG_RopTemplateStep* IMG_RopSequence_FindStep(const IMG_RopSequence* c,
                                                    const IMG_CommandSequence* s);
int IMG_RopSequence_RemoveStep(IMG_RopSequence* c, IMG_CommandSequence* s);
IMG_CommandSequence* IMG_RopSequence_GetStepSequence(const IMG_RopSequence* c, int index);
int IMG_RopSequence_CreateChecks(IMG_RopSequence* c);
int IMG_RopSequence_ReleaseChecks(IMG_RopSequence* c);

// Reduce operations, one per class.
int IMG_RopSequence1StepNoDraw_Reduce(IMG_RopSequence* c, IMG_CommandFilter* out);
int IMG_RopSequence1Step_Reduce(IMG_RopSequence* c, IMG_CommandFilter* out);
int IMG_RopSequence2Step_Reduce(IMG_RopSequence* c, IMG_CommandFilter* out);
int IMG_RopSequence3Step_Reduce(IMG_RopSequence* c, IMG_CommandFilter* out);
int IMG_RopSequence4Step_Reduce(IMG_RopSequence* c, IMG_CommandFilter* out);

// Services of the reducer for its candidates.
int IMG_RopReducer_RemoveStep(IMG_RopReducer* reducer, IMG_CommandSequence* s);
// The state is read-only for candidates and belongs to the reducer.
const IMG_DrawingAttribute* IMG_RopReducer_CurrentState(const IMG_RopReducer* reducer);
int IMG_RopReducer_FindSharedCheck(IMG_RopReducer* reducer, const IMG_CommandCheck* check,
                                   IMG_CommandCheck** out);
