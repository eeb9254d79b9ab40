/*
 * Holds back drawing commands, grouped into steps that each begin with a raster-operation change,
 * while candidate patterns try to match them. Each new rop or command is recorded in the current
 * step first, then offered to the remaining candidates, and those that reject it are dropped. When
 * the longest remaining candidate is also the best complete one, it sends its replacement and any
 * leftover steps follow unchanged. When no candidate is left, memory runs short or a candidate
 * fails, the recorded steps are replayed as they came. The state result reports which happened: 0
 * for a reduction, 1 for giving up, 2 for still waiting.
 */
#include "Library/Decomposer/Imager/RopReduction/IMG_RopReducer.h"

#include <cstring>

#include "Library/Decomposer/Imager/RopReduction/IMG_Command.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_CommandCheck.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_CommandSequence.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_DrawingAttribute.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_RopSequence.h"
#include "rast/sys/IMG_Sys.h"

// Owns both attribute objects, the steps and the candidates; Destroy releases what is left. Steps
// fill slots 0 to currentStep, and a slot in that range turns null only when RemoveStep takes its
// sequence out.
struct IMG_RopReducer {
  IMG_JobContext* job;
  int32_t trace;
  IMG_DrawingAttribute* start;
  IMG_DrawingAttribute* current;
  // Zero-based index of the step being recorded. Rop traces print it plus one.
  int32_t currentStep;
  IMG_CommandSequence* steps[IMG_ROP_MAX_STEPS];
  IMG_RopSequence* candidates[IMG_ROP_MAX_STEPS];
};

namespace {

constexpr const char* kTraceLine = "%4d:%s No.%d DrawingCommand 0x%x step %d rop (%d %3d)\n";
constexpr const char* kRopTraceLine = "%4d:%s No%d SetRopMode(%d %3d)\n";

bool ReducerUsable(const IMG_RopReducer* r) { return r != nullptr && r->job != nullptr; }

void DestroyCandidateAt(IMG_RopReducer* r, int i) {
  if (r->candidates[i] != nullptr) IMG_RopSequence_Destroy(r->candidates[i]);
  r->candidates[i] = nullptr;
}

// Cancelling and destroying are separate: ReduceWith has candidates marked first, and this sweep
// then frees them and clears their slots.
void DestroyCancelled(IMG_RopReducer* r) {
  for (int i = 0; i < IMG_ROP_MAX_STEPS; ++i)
    if (IMG_RopSequence_IsCancelled(r->candidates[i])) DestroyCandidateAt(r, i);
}

bool AnyCandidate(const IMG_RopReducer* r) {
  for (IMG_RopSequence* c : r->candidates)
    if (c != nullptr) return true;
  return false;
}

// Writes one trace line in pieces: the rop of each step, then the command counts, then the byte
// counts, then OK for result 0 or NG for anything else.
void StepLine(IMG_RopReducer* r, const IMG_CommandSequenceStatistics* stats, int n,
              const char* what, int result) {
  IMG_ReportError(r->job, "%4d:%dStep %s ", r->trace, n, what);
  IMG_ReportError(r->job, "(");
  for (int i = 0; i < n; ++i)
    IMG_ReportError(r->job, "%s%s %3d", i > 0 ? " - " : "", stats[i].kind == 1 ? "R3" : "R2",
                    stats[i].rop);
  IMG_ReportError(r->job, ") (");
  for (int i = 0; i < n; ++i) IMG_ReportError(r->job, "%6d ", stats[i].commands);
  IMG_ReportError(r->job, ") (");
  for (int i = 0; i < n; ++i) IMG_ReportError(r->job, "%8d ", static_cast<int>(stats[i].bytes));
  IMG_ReportError(r->job, ") -> %s\n", result != 0 ? "NG" : "OK");
}

// Sends a run of neighbouring steps. The full state goes out once, from the first step; later
// steps are sent without it and so depend on the run having no gap. A null slot inside the range
// therefore ends the replay with -1.
int ReplaySteps(IMG_RopReducer* r, int first, int last, IMG_CommandFilter* out) {
  IMG_CommandSequenceStatistics stats[IMG_ROP_MAX_STEPS]{};
  int n = 0;
  for (int i = first; i <= last; ++i)
    if (r->steps[i] != nullptr) IMG_CommandSequence_GetStatistics(r->steps[i], &stats[n++]);
  if (first < 0 || first > last || r->steps[first] == nullptr) return -1;
  int ret = IMG_CommandSequence_SendAttributes(r->steps[first], out, IMG_SEND_ALL_STATE);
  for (int i = first; ret == 0 && i <= last; ++i) {
    if (r->steps[i] == nullptr) {
      ret = -1;
      break;
    }
    const IMG_CommandSendRequest whole{IMG_SEND_EVERY_KIND, 0, nullptr, nullptr, nullptr};
    ret = IMG_CommandSequence_Send(r->steps[i], out, &whole);
  }
  StepLine(r, stats, n, "Cancelled", ret);
  return ret == 0 ? 0 : -1;
}

// Splits the surviving steps into unbroken runs. If steps 0, 2 and 3 of four are left, it replays
// 0 - 0 and 2 - 3, each with its own start state, because the removed step can no longer set the
// state for what follows it.
int ReplayRemaining(IMG_RopReducer* r, IMG_CommandFilter* out) {
  int ret = 0;
  for (int i = 0; i <= r->currentStep; ++i) {
    if (r->steps[i] == nullptr) continue;
    int j = i;
    while (j + 1 <= r->currentStep && r->steps[j + 1] != nullptr) ++j;
    IMG_ReportError(r->job, "%4d:Remained Steps %d - %d\n", r->trace, i, j);
    if (ReplaySteps(r, i, j, out) != 0) return -1;
    i = j;
  }
  return ret;
}

// The longest candidate is chosen only once it is also the best complete
// one: a shorter complete candidate waits while a longer one may still
// match.
int Choose(IMG_RopReducer* r, IMG_RopSequence** chosen) {
  *chosen = nullptr;
  IMG_RopSequence* longest = nullptr;
  // On equal step counts the earlier slot stays the longest, and a later candidate of the same
  // length is not chosen before that one is gone.
  for (IMG_RopSequence* c : r->candidates)
    if (c != nullptr && (longest == nullptr || c->stepCount > longest->stepCount)) longest = c;
  IMG_RopSequence* best = nullptr;
  for (IMG_RopSequence* c : r->candidates) {
    if (c == nullptr) continue;
    bool complete = false;
    if (IMG_RopSequence_UpdateComplete(c, &complete) != 0) return -1;
    if (complete && (best == nullptr || c->lastMatched > best->lastMatched)) best = c;
  }
  // Say a 4-step and a 2-step candidate remain and only the 2-step one is complete: nothing is
  // chosen. Once the 4-step one is dropped, the other is the longest and the next call picks it.
  if (best != nullptr && best == longest) *chosen = best;
  return 0;
}

// Carries out the chosen candidate. Other candidates sharing its steps are cancelled and freed
// before the replacement is sent; the chosen one goes after it, and then the steps still in their
// slots are replayed.
int ReduceWith(IMG_RopReducer* r, IMG_RopSequence* c, IMG_CommandFilter* out, int32_t* state) {
  IMG_CommandSequenceStatistics stats[IMG_ROP_MAX_STEPS]{};
  int n = 0;
  // The figures are gathered now because the trace line is printed only after the reduction, when
  // the steps may have been removed through RemoveStep.
  for (int i = 0; i <= c->lastMatched; ++i)
    if (IMG_CommandSequence* s = IMG_RopSequence_GetStepSequence(c, i))
      IMG_CommandSequence_GetStatistics(s, &stats[n++]);
  if (IMG_RopSequence_CancelSharers(c) != 0) return -1;
  DestroyCancelled(r);
  const int ret = IMG_RopSequence_Reduce(c, out);
  StepLine(r, stats, n, "Reduced  ", ret);
  if (ret != 0) {
    // What the replacement did not consume still goes out, unchanged.
    *state = 1;
    IMG_RopReducer_Flush(r, out);
    return -1;
  }
  IMG_RopSequence_Cancel(c);
  DestroyCancelled(r);
  return ReplayRemaining(r, out);
}

// An internal failure of a candidate or the choice must not lose drawing:
// everything recorded goes out unchanged.
int GiveUp(IMG_RopReducer* r, IMG_CommandFilter* out, int32_t* state) {
  *state = 1;
  return IMG_RopReducer_Flush(r, out);
}

// Common end of SetRopMode and AddCommand. With nothing chosen the drawing stays recorded, state
// is 2 and nothing is sent.
int ChooseAndReduce(IMG_RopReducer* r, IMG_CommandFilter* out, int32_t* state) {
  IMG_RopSequence* chosen = nullptr;
  if (Choose(r, &chosen) != 0) return GiveUp(r, out, state);
  if (chosen == nullptr) {
    *state = 2;
    return 0;
  }
  *state = 0;
  return ReduceWith(r, chosen, out, state);
}

// Byte limit for recorded drawing, a fixed share of the display list area: an area of 1000000
// allows about 372500. The clamp comes before the cast because converting a double outside the
// int32_t range is undefined.
int32_t Budget(const IMG_RopReducer* r) {
  const double limit = 0.3725 * static_cast<double>(IMG_Sys_GetDLAreaSize(r->job->services));
  return limit >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(limit);
}

int64_t RecordedBytes(const IMG_RopReducer* r) {
  int64_t total = 0;
  for (const IMG_CommandSequence* s : r->steps)
    if (s != nullptr) total += int64_t{s->recordedBytes} - s->sharedBytes;
  return total;
}

}  // namespace

bool IMG_RopReducer_IsCandidateRop(int32_t kind, int32_t rop) {
  return IMG_RopSequence4Step_IsCandidateRop(kind, rop) ||
         IMG_RopSequence3Step_IsCandidateRop(kind, rop) ||
         IMG_RopSequence2Step_IsCandidateRop(kind, rop) ||
         IMG_RopSequence1Step_IsCandidateRop(kind, rop) ||
         IMG_RopSequence1StepNoDraw_IsCandidateRop(kind, rop);
}

// Takes over start on every path, including those that return null, so the caller must not destroy
// it afterwards. Null is also the result when no candidate fits the first rop, not just when
// memory runs out.
IMG_RopReducer* IMG_RopReducer_Create(IMG_JobContext* job, IMG_DrawingAttribute* start,
                                      int32_t traceNumber, int32_t kind, int32_t rop) {
  if (job == nullptr || start == nullptr) {
    if (start != nullptr) IMG_DrawingAttribute_Destroy(start);
    return nullptr;
  }
  void* p = IMG_Sys_Alloc(job->services, sizeof(IMG_RopReducer));
  if (p == nullptr) {
    IMG_ReportError(job, "Cannot allocate object %s file = %s line = %d\n", "IMG_RopReducer",
                    __FILE__, __LINE__);
    IMG_DrawingAttribute_Destroy(start);
    return nullptr;
  }
  // Zeroed slots are what let IMG_RopReducer_Destroy clean up an object that was only partly
  // built.
  std::memset(p, 0, sizeof(IMG_RopReducer));
  auto* r = static_cast<IMG_RopReducer*>(p);
  r->job = job;
  r->trace = traceNumber;
  r->start = start;
  bool ok = (r->current = IMG_DrawingAttribute_Copy(start)) != nullptr &&
            (r->steps[0] = IMG_CommandSequence_Create(job, kind, rop, r->current)) != nullptr;
  // Longer patterns come first and so get the lower slots, which Choose prefers on ties.
  const IMG_RopCandidateCreator creators[5] = {
      IMG_RopSequence4Step_CreateCandidates, IMG_RopSequence3Step_CreateCandidates,
      IMG_RopSequence2Step_CreateCandidates, IMG_RopSequence1Step_CreateCandidates,
      IMG_RopSequence1StepNoDraw_CreateCandidates};
  for (int k = 0; ok && k < 5; ++k) {
    IMG_RopSequence* made[5] = {};
    const int n = creators[k](job, r, r->steps[0], made, 5);
    for (int i = 0; i < n; ++i) {
      int slot = 0;
      while (slot < IMG_ROP_MAX_STEPS && r->candidates[slot] != nullptr) ++slot;
      // Without a free slot the creation fails, but the inner loop runs on so that the rest of
      // this batch is destroyed too and not leaked.
      if (slot == IMG_ROP_MAX_STEPS) {
        ok = false;
        IMG_RopSequence_Destroy(made[i]);
      } else {
        r->candidates[slot] = made[i];
      }
    }
  }
  if (ok && AnyCandidate(r)) return r;
  IMG_RopReducer_Destroy(r);
  return nullptr;
}

// Ends the current step and opens one for the new rop. A candidate answering with status 1 merely
// drops out; a nonzero return is an internal failure and makes the whole recording go out
// unchanged.
int IMG_RopReducer_SetRopMode(IMG_RopReducer* r, int32_t kind, int32_t rop,
                              IMG_CommandFilter* out, int32_t* state) {
  if (!ReducerUsable(r) || state == nullptr || out == nullptr) return -1;
  IMG_CommandSequence_Close(r->steps[r->currentStep]);
  if (r->currentStep + 1 >= IMG_ROP_MAX_STEPS) return GiveUp(r, out, state);
  IMG_CommandSequence* next = r->current != nullptr
                                  ? IMG_CommandSequence_Create(r->job, kind, rop, r->current)
                                  : nullptr;
  if (next == nullptr) {
    // The index has not advanced yet, so plus 2 gives the one-based number of the step that could
    // not be made.
    IMG_ReportError(r->job, kRopTraceLine, r->trace, "No Memory", r->currentStep + 2, kind, rop);
    return GiveUp(r, out, state);
  }
  // The index moves only once the step exists. Otherwise a flush after a failed creation would
  // find a null slot at its end and take the recording for a broken one.
  r->steps[++r->currentStep] = next;
  for (int i = 0; i < IMG_ROP_MAX_STEPS; ++i) {
    if (r->candidates[i] == nullptr) continue;
    IMG_RopSequenceResult res{};
    if (IMG_RopSequence_AcceptRop(r->candidates[i], next, &res) != 0) return GiveUp(r, out, state);
    if (res.status == 1) {
      IMG_ReportError(r->job, kRopTraceLine, r->trace, res.message, r->currentStep + 1, kind, rop);
      DestroyCandidateAt(r, i);
    }
  }
  if (!AnyCandidate(r)) return GiveUp(r, out, state);
  // Choosing again is needed even if nobody matched more, since dropping a longer candidate can
  // make a waiting shorter one the longest.
  return ChooseAndReduce(r, out, state);
}

// Expects a started step and a live state object, so it returns -1 after a flush. Past the checks
// the command belongs to this call: it ends up in the step, or is sent and released here.
int IMG_RopReducer_AddCommand(IMG_RopReducer* r, IMG_Command* command, IMG_CommandFilter* out,
                              int32_t* state) {
  if (!ReducerUsable(r) || state == nullptr || out == nullptr || !IMG_Command_IsValid(command) ||
      r->steps[r->currentStep] == nullptr || r->current == nullptr)
    return -1;
  IMG_CommandSequence* step = r->steps[r->currentStep];
  // Copied before the command is handed over, so the traces below do not have to touch it again.
  const uint16_t code = command->code;
  if (IMG_CommandSequence_AddCommand(step, command, r->current) != 0) {
    IMG_ReportError(r->job, kTraceLine, r->trace, "No Memory", step->drawingCount, code,
                    r->currentStep, step->kind, step->rop);
    *state = 1;
    // The recorded steps go out before the command that did not fit, which keeps the drawing
    // order. The command is sent and released even if the flush fails.
    const int flushed = IMG_RopReducer_Flush(r, out);
    int ret = IMG_Command_Send(command, out, 1) == 0 ? 0 : -1;
    if (IMG_Command_Release(command) != 0) ret = -1;
    return flushed == 0 ? ret : -1;
  }
  const char* message = nullptr;
  // The command is already part of the step at this point, so giving up over the budget replays it
  // along with the others. Reaching the limit exactly counts as over.
  if (RecordedBytes(r) >= Budget(r)) {
    message = "No Memory";
  } else {
    for (int i = 0; i < IMG_ROP_MAX_STEPS; ++i) {
      if (r->candidates[i] == nullptr) continue;
      IMG_RopSequenceResult res{};
      if (IMG_RopSequence_AcceptCommand(r->candidates[i], &res) != 0) return GiveUp(r, out, state);
      if (res.status == 1) {
        IMG_ReportError(r->job, kTraceLine, r->trace, res.message, step->drawingCount,
                        res.command != nullptr ? res.command->code : code, r->currentStep,
                        step->kind, step->rop);
        DestroyCandidateAt(r, i);
      }
    }
    if (AnyCandidate(r)) return ChooseAndReduce(r, out, state);
    message = "No Candidate";
  }
  IMG_ReportError(r->job, kTraceLine, r->trace, message, step->drawingCount, code, r->currentStep,
                  step->kind, step->rop);
  return GiveUp(r, out, state);
}

// No more input will come, so waiting ends: candidates that are not complete are dropped, and the
// recording is either reduced or flushed.
int IMG_RopReducer_Finish(IMG_RopReducer* r, IMG_CommandFilter* out) {
  if (!ReducerUsable(r) || out == nullptr) return -1;
  int32_t state = 1;
  if (r->steps[r->currentStep] != nullptr) IMG_CommandSequence_Close(r->steps[r->currentStep]);
  for (int i = 0; i < IMG_ROP_MAX_STEPS; ++i) {
    if (r->candidates[i] == nullptr) continue;
    IMG_RopSequenceResult res{};
    if (IMG_RopSequence_CheckComplete(r->candidates[i], &res) != 0)
      return GiveUp(r, out, &state);
    if (res.status == 1) DestroyCandidateAt(r, i);
  }
  IMG_RopSequence* chosen = nullptr;
  if (AnyCandidate(r) && Choose(r, &chosen) != 0) return GiveUp(r, out, &state);
  if (chosen == nullptr) return IMG_RopReducer_Flush(r, out);
  return ReduceWith(r, chosen, out, &state);
}

// Ends matching and sends the recording unchanged. The state objects go first, so AddCommand
// refuses further input. The steps stay in their slots until Destroy, so a second call would send
// the same drawing again.
int IMG_RopReducer_Flush(IMG_RopReducer* r, IMG_CommandFilter* out) {
  if (!ReducerUsable(r) || out == nullptr) return -1;
  if (r->current != nullptr) IMG_DrawingAttribute_Destroy(r->current);
  if (r->start != nullptr) IMG_DrawingAttribute_Destroy(r->start);
  r->current = r->start = nullptr;
  for (int i = 0; i < IMG_ROP_MAX_STEPS; ++i) DestroyCandidateAt(r, i);
  bool whole = true;
  for (int i = 0; i <= r->currentStep; ++i) whole = whole && r->steps[i] != nullptr;
  // After a replacement that failed half-way only some steps are left;
  // each run of them still goes out from its own start state.
  if (!whole) return ReplayRemaining(r, out);
  return ReplaySteps(r, 0, r->currentStep, out);
}

// Candidates are destroyed before the steps they were built on. A failure is remembered in the
// result but does not stop the cleanup, so the reducer is gone even when this returns -1.
int IMG_RopReducer_Destroy(IMG_RopReducer* r) {
  if (!ReducerUsable(r)) return -1;
  int ret = 0;
  for (int i = 0; i < IMG_ROP_MAX_STEPS; ++i) DestroyCandidateAt(r, i);
  for (IMG_CommandSequence*& s : r->steps) {
    if (s != nullptr && IMG_CommandSequence_Destroy(s) != 0) ret = -1;
    s = nullptr;
  }
  if (r->current != nullptr && IMG_DrawingAttribute_Destroy(r->current) != 0) ret = -1;
  if (r->start != nullptr && IMG_DrawingAttribute_Destroy(r->start) != 0) ret = -1;
  IMG_Sys_Free(r->job->services, r);
  return ret;
}

int IMG_RopReducer_RemoveStep(IMG_RopReducer* r, IMG_CommandSequence* s) {
  if (!ReducerUsable(r) || s == nullptr) return -1;
  for (IMG_CommandSequence*& slot : r->steps)
    if (slot == s) {
      // The slot is cleared before the sequence is destroyed, leaving no dangling pointer behind.
      // The other steps keep their index, so the gap stays visible to ReplayRemaining. A sequence
      // found in no slot gives -1.
      slot = nullptr;
      return IMG_CommandSequence_Destroy(s) == 0 ? 0 : -1;
    }
  return -1;
}

// The result is borrowed and lasts no longer than the next flush or destroy; after a flush it is
// null.
const IMG_DrawingAttribute* IMG_RopReducer_CurrentState(const IMG_RopReducer* r) {
  return ReducerUsable(r) ? r->current : nullptr;
}

// Looks through the candidates' checks for an equal one other than the check itself. Finding none
// is not an error: it returns 0 with a null result. No reference is added here for the check
// handed out.
int IMG_RopReducer_FindSharedCheck(IMG_RopReducer* r, const IMG_CommandCheck* check,
                                   IMG_CommandCheck** out) {
  if (!ReducerUsable(r) || check == nullptr || out == nullptr) return -1;
  *out = nullptr;
  for (IMG_RopSequence* c : r->candidates) {
    if (c == nullptr) continue;
    for (IMG_CommandCheck* k : c->checks) {
      if (k == nullptr || k == check) continue;
      bool same = false;
      if (IMG_CommandCheck_Equals(k, check, &same) != 0) return -1;
      if (same) {
        *out = k;
        return 0;
      }
    }
  }
  return 0;
}
