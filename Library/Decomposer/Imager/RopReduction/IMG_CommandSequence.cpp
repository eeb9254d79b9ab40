/*
 * Records the commands of one step together with the drawing attributes in force when it began,
 * and replays selected kinds of them to a filter. AddCommand appends a command, applies it to the
 * caller's running attributes and raises the counters, which Send and RemoveCommands lower again.
 * Send walks the list once, optionally through a converter chain, and may empty the step on the
 * way; SendAsClip wraps such a walk in a clip. The evaluator walks the same list from a copy of
 * the start attributes, so its state matches the command it stands on.
 */
#include "Library/Decomposer/Imager/RopReduction/IMG_CommandSequence.h"

#include <cstring>

#include "Library/Decomposer/Imager/IMG_CommandFilter.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_Command.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_CommandConverter.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_CommandList.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_RopSequence.h"
#include "rast/sys/IMG_Sys.h"

namespace {

template <typename T>
T* SeqNew(IMG_JobContext* job, const char* name, int line) {
  void* p = job != nullptr ? IMG_Sys_Alloc(job->services, sizeof(T)) : nullptr;
  if (p == nullptr) {
    IMG_ReportError(job, "Cannot allocate object %s file = %s line = %d\n", name, __FILE__, line);
    return nullptr;
  }
  std::memset(p, 0, sizeof(T));
  return static_cast<T*>(p);
}

int32_t ClipModeOf(const IMG_Command* c) {
  if (const auto* p = IMG_Command_As<IMG_CmdClipPath>(c, IMG_CODE_CLIP_PATH)) return p->mode;
  if (const auto* r = IMG_Command_As<IMG_CmdSetRectangleClip>(c, IMG_CODE_SET_RECTANGLE_CLIP))
    return r->mode;
  return 0;
}

// The counters move by one command in either direction.
void SeqCount(IMG_CommandSequence* s, const IMG_Command* c, int sign) {
  // Must run while the command is still held, because its size and mode are read. A mode 2
  // ClipPath of 40 bytes adds 40 to recordedBytes and 1 to clipPathReplaceCount, and the same call
  // with sign -1 takes both back.
  s->recordedBytes += sign * c->size;
  if (c->kind == IMG_CMD_DRAWING || c->kind == IMG_CMD_IMAGE) s->drawingCount += sign;
  if (c->code == IMG_CODE_DRAW_PATH) s->drawPathCount += sign;
  if (c->code == IMG_CODE_INIT_CLIP) s->initClipCount += sign;
  if (c->code == IMG_CODE_CLIP_PATH && ClipModeOf(c) == 2) s->clipPathReplaceCount += sign;
  if (c->code == IMG_CODE_SET_RECTANGLE_CLIP && ClipModeOf(c) == 2)
    s->rectangleClipReplaceCount += sign;
}

// A path command takes the kind of the command that consumes the path.
int EffectiveKind(const IMG_CommandListNode* n) {
  // Looks ahead for the first ClipPath or DrawPath, skipping other commands. In the order path,
  // ClipPath, DrawPath the path counts as clip. A DrawPath found first gives both the drawing and
  // the image bit, so a mask with either one selects the path.
  const IMG_Command* c = n->command;
  if (c->kind != IMG_CMD_PATH) return c->kind;
  for (const IMG_CommandListNode* m = n->next; m != nullptr; m = m->next) {
    if (m->command->code == IMG_CODE_CLIP_PATH) return IMG_CMD_CLIP;
    if (m->command->code == IMG_CODE_DRAW_PATH) return IMG_CMD_DRAWING | IMG_CMD_IMAGE;
  }
  return IMG_CMD_PATH;
}

int SendRop(IMG_CommandFilter* out, int32_t kind, int32_t rop) {
  if (out == nullptr || out->ops.SetRopMode == nullptr) return -1;
  return out->ops.SetRopMode(out, kind, rop) == 0 ? 0 : -1;
}

int CallOp(IMG_CommandFilter* out, int (*IMG_CommandFilterOps::*op)(IMG_CommandFilter*)) {
  if (out == nullptr || out->ops.*op == nullptr) return -1;
  return (out->ops.*op)(out) == 0 ? 0 : -1;
}

}  // namespace

// Decides by code, whereas the counters go by kind. NextDrawing, and GetPaint through it, stop
// only on codes listed here, so a new drawing command needs an entry.
bool IMG_Command_IsDrawingCode(uint16_t code) {
  switch (code) {
    case IMG_CODE_DRAW_PATH:
    case IMG_CODE_DRAW_SCANLINE:
    case IMG_CODE_DRAW_LINE:
    case IMG_CODE_DRAW_RECTANGLE:
    case IMG_CODE_DRAW_RECTANGLE_SET:
    case IMG_CODE_CIRCLE:
    case IMG_CODE_ELLIPSE:
    case IMG_CODE_BEZIER:
    case IMG_CODE_ROUND_RECTANGLE:
    case IMG_CODE_DRAW_IMAGE_MASK:
    case IMG_CODE_DRAW_IMAGE: return true;
    default: return false;
  }
}

bool IMG_CommandSequence_IsValid(const IMG_CommandSequence* s) {
  return s != nullptr && s->job != nullptr && (s->kind == 0 || s->kind == 1) &&
         s->commands != nullptr && s->closed <= 1 && s->drawingCount >= 0 &&
         s->drawPathCount >= 0 && s->clipPathReplaceCount >= 0 && s->initClipCount >= 0 &&
         s->rectangleClipReplaceCount >= 0 && s->recordedBytes >= 0 && s->sharedBytes >= 0;
}

IMG_CommandSequence* IMG_CommandSequence_Create(IMG_JobContext* job, int32_t kind, int32_t rop,
                                                const IMG_DrawingAttribute* start) {
  if (job == nullptr || start == nullptr || (kind != 0 && kind != 1)) return nullptr;
  auto* s = SeqNew<IMG_CommandSequence>(job, "IMG_CommandSequence", __LINE__);
  if (s == nullptr) return nullptr;
  s->job = job;
  s->kind = kind;
  s->rop = rop;
  if (IMG_DrawingAttribute_InitCopy(&s->start, start) != 0 ||
      (s->commands = IMG_CommandList_Create(job)) == nullptr) {
    s->start.job = job;
    IMG_DrawingAttribute_Clear(&s->start);
    IMG_Sys_Free(job->services, s);
    return nullptr;
  }
  return s;
}

// Checks only the pointers it needs instead of calling IsValid, so a step with inconsistent
// counters can still be freed. Commands are released here because the list never does that itself.
int IMG_CommandSequence_Destroy(IMG_CommandSequence* s) {
  if (s == nullptr || s->job == nullptr || s->commands == nullptr) return -1;
  int ret = 0;
  IMG_CommandListIterator it;
  IMG_CommandListIterator_Init(&it, s->job, s->commands);
  for (IMG_CommandListIterator_Start(&it); !IMG_CommandListIterator_AtEnd(&it);
       IMG_CommandListIterator_Next(&it)) {
    IMG_Command* c = IMG_CommandListIterator_Get(&it);
    IMG_CommandListIterator_Remove(&it);
    if (c != nullptr && IMG_Command_Release(c) != 0) ret = -1;
  }
  if (IMG_CommandList_Destroy(s->commands) != 0) ret = -1;
  if (IMG_DrawingAttribute_Clear(&s->start) != 0) ret = -1;
  IMG_Sys_Free(s->job->services, s);
  return ret;
}

// On success the step owns the caller's reference and current reflects the command; on failure the
// caller still owns it. Kinds outside the switch are refused before anything changes.
int IMG_CommandSequence_AddCommand(IMG_CommandSequence* s, IMG_Command* c,
                                   IMG_DrawingAttribute* current) {
  if (!IMG_CommandSequence_IsValid(s) || !IMG_Command_IsValid(c) || current == nullptr) return -1;
  switch (c->kind) {
    case IMG_CMD_PAINT:
    case IMG_CMD_ATTRIBUTE:
    case IMG_CMD_CLIP:
    case IMG_CMD_DRAWING:
    case IMG_CMD_IMAGE:
    case IMG_CMD_PATH: break;
    default: return -1;
  }
  if (IMG_CommandList_Append(s->commands, c) != 0) return -1;
  if (IMG_DrawingAttribute_Apply(current, c) != 0) {
    // Take the command back out: the caller still owns it.
    IMG_CommandListIterator it;
    IMG_CommandListIterator_Init(&it, s->job, s->commands);
    for (IMG_CommandListIterator_Start(&it); !IMG_CommandListIterator_AtEnd(&it);
         IMG_CommandListIterator_Next(&it))
      if (it.current != nullptr && it.current == s->commands->last) {
        IMG_CommandListIterator_Remove(&it);
        break;
      }
    return -1;
  }
  SeqCount(s, c, 1);
  return 0;
}

int IMG_CommandSequence_Close(IMG_CommandSequence* s) {
  if (!IMG_CommandSequence_IsValid(s)) return -1;
  s->closed = 1;
  return 0;
}

// Sends a fixed mode chosen by kind, not the recorded rop; Send with IMG_SEND_ROP gives the
// recorded one.
int IMG_CommandSequence_SendRopMode(const IMG_CommandSequence* s, IMG_CommandFilter* out) {
  if (!IMG_CommandSequence_IsValid(s)) return -1;
  return s->kind == 1 ? SendRop(out, 1, 0xCC) : SendRop(out, 0, 13);
}

int IMG_CommandSequence_SendAttributes(const IMG_CommandSequence* s, IMG_CommandFilter* out,
                                       int kindMask) {
  if (!IMG_CommandSequence_IsValid(s) || out == nullptr) return -1;
  return IMG_DrawingAttribute_Send(&s->start, kindMask, out) == 0 ? 0 : -1;
}

// Sends the commands whose effective kind is in kindMask, in order, up to and including stop, or
// to the end when stop is null. The first failure ends the walk, with earlier commands already
// sent and, when consuming, already gone from the step.
int IMG_CommandSequence_Send(IMG_CommandSequence* s, IMG_CommandFilter* out,
                             const IMG_CommandSendRequest* r) {
  if (!IMG_CommandSequence_IsValid(s) || out == nullptr || r == nullptr) return -1;
  if (r->converter != nullptr && r->attributes == nullptr) return -1;
  if ((r->kindMask & IMG_SEND_ROP) && SendRop(out, s->kind, s->rop) != 0) return -1;
  // A path built before the step began reaches the output only when the
  // command that consumes it is sent.
  for (IMG_CommandListNode* n = s->commands->first; n != nullptr; n = n->next) {
    // Only the first of these three commands decides. An InitPath means the step builds its own
    // path; a DrawPath or ClipPath first means it uses the path it inherited, which is sent if
    // that command's kind is wanted. The start matrix follows, so the recorded commands begin
    // under it whatever the path commands set.
    const uint16_t code = n->command->code;
    if (code != IMG_CODE_CLIP_PATH && code != IMG_CODE_DRAW_PATH && code != IMG_CODE_INIT_PATH)
      continue;
    const bool draws = code == IMG_CODE_DRAW_PATH && (r->kindMask & (IMG_CMD_DRAWING | IMG_CMD_IMAGE));
    const bool clips = code == IMG_CODE_CLIP_PATH && (r->kindMask & IMG_CMD_CLIP);
    if (draws || clips) {
      if (IMG_DrawingAttribute_Send(&s->start, IMG_CMD_PATH, out) != 0) return -1;
      if (s->start.matrix != nullptr && IMG_Command_Send(s->start.matrix, out, 0) != 0) return -1;
    }
    break;
  }
  // Decided once for the whole walk: one bit shared by kindMask and retainMask keeps the step
  // intact. When consuming, each command walked over is removed and released, including those
  // whose kind is not sent.
  const bool consume = (r->kindMask & r->retainMask) == 0;
  IMG_CommandListIterator it;
  IMG_CommandListIterator_Init(&it, s->job, s->commands);
  for (IMG_CommandListIterator_Start(&it); !IMG_CommandListIterator_AtEnd(&it);
       IMG_CommandListIterator_Next(&it)) {
    IMG_Command* c = IMG_CommandListIterator_Get(&it);
    // Must come before Remove, which sets it.current to null.
    const int kind = EffectiveKind(it.current);
    if (consume) {
      IMG_CommandListIterator_Remove(&it);
      SeqCount(s, c, -1);
    }
    int ret = 0;
    if (kind & r->kindMask) {
      ret = r->converter != nullptr
                ? IMG_CommandConverter_ConvertAndSend(r->converter, r->attributes, c, out,
                                                      consume ? 1 : 0)
                : IMG_Command_Send(c, out, consume ? 1 : 0);
    }
    // The command is already off the list, so its reference is dropped even when sending failed.
    if (consume && IMG_Command_Release(c) != 0) ret = -1;
    if (ret != 0) return -1;
    // Only the address is compared, as c may have been released above.
    if (c == r->stop) break;
  }
  if (r->converter != nullptr && IMG_CommandConverter_Finish(r->converter, out) != 0) return -1;
  return 0;
}

// Replays the step's drawings between StartClip and EndClip so that they define a clip, with the
// start attributes sent ahead of StartClip. For kind 1 a converter turns images into image masks,
// and only then is the polarity checked.
int IMG_CommandSequence_SendAsClip(IMG_CommandSequence* s, IMG_CommandFilter* out,
                                   int32_t polarity, int consume, int* restoreMask) {
  if (!IMG_CommandSequence_IsValid(s) || out == nullptr || restoreMask == nullptr) return -1;
  if (s->kind == 1 && (polarity != 0 && polarity != 1)) return -1;
  IMG_CommandConverter* converter = nullptr;
  if (s->kind == 1 &&
      (converter = IMG_CommandConverterDiToDm_Create(s->job, polarity, 0, 0, nullptr, 1)) ==
          nullptr)
    return -1;
  IMG_DrawingAttribute* copy = IMG_DrawingAttribute_Copy(&s->start);
  int ret = copy != nullptr ? 0 : -1;
  if (ret == 0 && IMG_DrawingAttribute_Send(&s->start, IMG_CMD_ATTRIBUTE, out) != 0) ret = -1;
  if (ret == 0 && CallOp(out, &IMG_CommandFilterOps::StartClip) != 0) ret = -1;
  if (ret == 0) {
    const IMG_CommandSendRequest r{IMG_CMD_ATTRIBUTE | IMG_CMD_DRAWING | IMG_CMD_IMAGE,
                                   consume ? 203 : 255, copy, converter, nullptr};
    if (IMG_CommandSequence_Send(s, out, &r) != 0) ret = -1;
    if (ret == 0 && CallOp(out, &IMG_CommandFilterOps::EndClip) != 0) ret = -1;
  }
  if (copy != nullptr && IMG_DrawingAttribute_Destroy(copy) != 0) ret = -1;
  if (converter != nullptr && IMG_CommandConverter_Release(converter) != 0) ret = -1;
  *restoreMask = IMG_CMD_ATTRIBUTE;
  return ret;
}

// Matches the command's own kind, unlike Send: a path command goes only when the mask has the path
// bit, even if the DrawPath after it is removed. A null stop means the whole list. A failed
// release is remembered while the walk goes on.
int IMG_CommandSequence_RemoveCommands(IMG_CommandSequence* s, int kindMask, IMG_Command* stop) {
  if (!IMG_CommandSequence_IsValid(s)) return -1;
  int ret = 0;
  IMG_CommandListIterator it;
  IMG_CommandListIterator_Init(&it, s->job, s->commands);
  for (IMG_CommandListIterator_Start(&it); !IMG_CommandListIterator_AtEnd(&it);
       IMG_CommandListIterator_Next(&it)) {
    IMG_Command* c = IMG_CommandListIterator_Get(&it);
    if (c->kind & kindMask) {
      IMG_CommandListIterator_Remove(&it);
      SeqCount(s, c, -1);
      if (IMG_Command_Release(c) != 0) ret = -1;
    }
    if (c == stop) break;
  }
  return ret;
}

int IMG_CommandSequence_GetLastCommand(IMG_CommandSequence* s, IMG_Command** out) {
  if (!IMG_CommandSequence_IsValid(s) || out == nullptr) return -1;
  *out = s->commands->last != nullptr ? s->commands->last->command : nullptr;
  return 0;
}

bool IMG_CommandSequence_Holds(const IMG_CommandSequence* s, const IMG_Command* c) {
  if (s == nullptr || s->commands == nullptr || c == nullptr) return false;
  for (const IMG_CommandListNode* n = s->commands->first; n != nullptr; n = n->next)
    if (n->command == c) return true;
  return false;
}

// Finds the paints in force at the step's first drawing command, or after the last command when
// there is none. The pointers are lent: they stay good only while the step keeps the commands or
// start attributes that hold them.
int IMG_CommandSequence_GetPaint(IMG_CommandSequence* s, int32_t* mode, IMG_Command** fill,
                                 IMG_Command** stroke) {
  if (!IMG_CommandSequence_IsValid(s) || mode == nullptr || fill == nullptr || stroke == nullptr)
    return -1;
  IMG_CommandEvaluator e;
  if (IMG_CommandEvaluator_Init(&e, s->job, s) != 0) {
    IMG_CommandEvaluator_Finalize(&e);
    return -1;
  }
  IMG_Command* drawing = nullptr;
  int ret = IMG_CommandEvaluator_NextDrawing(&e, &drawing);
  IMG_Command* f = nullptr;
  IMG_Command* k = nullptr;
  if (ret == 0 && (IMG_DrawingAttribute_GetDrawMode(&e.attributes, mode) != 0 ||
                   IMG_DrawingAttribute_GetPaint(&e.attributes, 0, &f) != 0 ||
                   IMG_DrawingAttribute_GetPaint(&e.attributes, 1, &k) != 0))
    ret = -1;
  // The references go with the evaluator's state; the step itself holds the
  // paints it recorded and the start state the others.
  if (ret == 0) {
    *fill = *mode == 0 || *mode == 2 ? f : nullptr;
    *stroke = *mode == 1 || *mode == 2 ? k : nullptr;
    // Mode 0 leaves only a fill paint, 1 only a stroke paint and 2 both. A paint held by neither
    // the step nor its start state could lose its last holder at Finalize, so it is withheld and
    // the call fails.
    if (*fill != nullptr && !IMG_CommandSequence_Holds(s, *fill) && *fill != s->start.fillPaint)
      *fill = nullptr, ret = -1;
    if (*stroke != nullptr && !IMG_CommandSequence_Holds(s, *stroke) &&
        *stroke != s->start.strokePaint)
      *stroke = nullptr, ret = -1;
  }
  IMG_CommandEvaluator_Finalize(&e);
  return ret;
}

// Clips of mode 1 are not counted, as they add to the clip in force instead of replacing it.
bool IMG_CommandSequence_ChangesClip(const IMG_CommandSequence* s) {
  return s != nullptr && (s->initClipCount > 0 || s->clipPathReplaceCount > 0 ||
                          s->rectangleClipReplaceCount > 0);
}

// A result of 0 with a null converter is normal: a step that does not replace the clip needs none.
// Callers must tell that from -1.
int IMG_CommandSequence_CreateClipConverter(IMG_CommandSequence* paint, IMG_CommandSequence* mask,
                                            int32_t polarity, IMG_CommandConverter** out) {
  if (!IMG_CommandSequence_IsValid(paint) || !IMG_CommandSequence_IsValid(mask) || out == nullptr)
    return -1;
  *out = nullptr;
  if (!IMG_CommandSequence_ChangesClip(paint)) return 0;
  *out = IMG_CommandConverterIc_Create(paint->job, mask, polarity);
  return *out != nullptr ? 0 : -1;
}

int IMG_CommandSequence_RegisterCandidate(IMG_CommandSequence* s, IMG_RopSequence* c) {
  if (!IMG_CommandSequence_IsValid(s) || c == nullptr) return -1;
  for (IMG_RopSequence*& slot : s->candidates)
    if (slot == nullptr) {
      slot = c;
      return 0;
    }
  return -1;
}

int IMG_CommandSequence_UnregisterCandidate(IMG_CommandSequence* s, IMG_RopSequence* c) {
  if (!IMG_CommandSequence_IsValid(s) || c == nullptr) return -1;
  for (IMG_RopSequence*& slot : s->candidates)
    if (slot == c) {
      slot = nullptr;
      return 0;
    }
  return -1;
}

// Cancels each registered candidate but c and empties its slot even if cancelling failed. If c is
// not registered itself, all of them are cancelled.
int IMG_CommandSequence_CancelOthers(IMG_CommandSequence* s, IMG_RopSequence* c) {
  if (!IMG_CommandSequence_IsValid(s) || c == nullptr) return -1;
  int ret = 0;
  for (IMG_RopSequence*& slot : s->candidates)
    if (slot != nullptr && slot != c) {
      if (IMG_RopSequence_Cancel(slot) != 0) ret = -1;
      slot = nullptr;
    }
  return ret;
}

// The new state is copied before the old one is cleared, so a failure keeps the old attributes and
// a may even be s->start itself.
int IMG_CommandSequence_SetStartAttributes(IMG_CommandSequence* s, const IMG_DrawingAttribute* a) {
  if (!IMG_CommandSequence_IsValid(s) || !IMG_DrawingAttribute_IsValid(a)) return -1;
  IMG_DrawingAttribute fresh{};
  if (IMG_DrawingAttribute_InitCopy(&fresh, a) != 0) {
    fresh.job = s->job;
    IMG_DrawingAttribute_Clear(&fresh);
    return -1;
  }
  IMG_DrawingAttribute_Clear(&s->start);
  // The plain struct copy hands fresh's references to the step, so fresh must not be cleared
  // afterwards.
  s->start = fresh;
  return 0;
}

int IMG_CommandSequence_AddSharedBytes(IMG_CommandSequence* s, const IMG_Command* c) {
  if (!IMG_CommandSequence_IsValid(s) || !IMG_Command_IsValid(c)) return -1;
  s->sharedBytes += c->size;
  return 0;
}

// Counts afresh from the list instead of using the running counters. Path commands enter only the
// totals: one of 20 bytes and a drawing of 30 give 2 commands, 50 bytes, 1 drawing and 30 drawing
// bytes.
int IMG_CommandSequence_GetStatistics(const IMG_CommandSequence* s,
                                      IMG_CommandSequenceStatistics* out) {
  if (!IMG_CommandSequence_IsValid(s) || out == nullptr) return -1;
  *out = IMG_CommandSequenceStatistics{};
  out->kind = s->kind;
  out->rop = s->rop;
  for (const IMG_CommandListNode* n = s->commands->first; n != nullptr; n = n->next) {
    const IMG_Command* c = n->command;
    ++out->commands;
    out->bytes += c->size;
    if (c->kind == IMG_CMD_DRAWING || c->kind == IMG_CMD_IMAGE) {
      ++out->drawings;
      out->drawingBytes += c->size;
    } else if (c->kind == IMG_CMD_PAINT || c->kind == IMG_CMD_ATTRIBUTE) {
      ++out->attributes;
      out->attributeBytes += c->size;
    } else if (c->kind == IMG_CMD_CLIP) {
      ++out->clips;
      out->clipBytes += c->size;
    }
  }
  return 0;
}

// ---- evaluator ---------------------------------------------------------------

int IMG_CommandEvaluator_Init(IMG_CommandEvaluator* e, IMG_JobContext* job,
                              IMG_CommandSequence* s) {
  if (e == nullptr) return -1;
  // Zeroing and storing the job first lets callers run Finalize after any failure here that had a
  // job.
  std::memset(static_cast<void*>(e), 0, sizeof *e);
  e->job = job;
  e->attributes.job = job;
  if (job == nullptr || !IMG_CommandSequence_IsValid(s)) return -1;
  e->sequence = s;
  e->list = s->commands;
  return IMG_DrawingAttribute_InitCopy(&e->attributes, &s->start) == 0 ? 0 : -1;
}

IMG_CommandEvaluator* IMG_CommandEvaluator_Create(IMG_JobContext* job, IMG_CommandSequence* s) {
  auto* e = SeqNew<IMG_CommandEvaluator>(job, "IMG_CommandEvaluator", __LINE__);
  if (e == nullptr) return nullptr;
  if (IMG_CommandEvaluator_Init(e, job, s) != 0) {
    IMG_CommandEvaluator_Finalize(e);
    IMG_Sys_Free(job->services, e);
    return nullptr;
  }
  return e;
}

int IMG_CommandEvaluator_Finalize(IMG_CommandEvaluator* e) {
  if (e == nullptr || e->attributes.job == nullptr) return -1;
  return IMG_DrawingAttribute_Clear(&e->attributes);
}

int IMG_CommandEvaluator_Destroy(IMG_CommandEvaluator* e) {
  if (e == nullptr || e->job == nullptr) return -1;
  const int ret = IMG_CommandEvaluator_Finalize(e);
  IMG_Sys_Free(e->job->services, e);
  return ret;
}

// Moves the position without applying the command; Next and NextDrawing do that. At the end it
// returns null and stays on the last node, so a command appended later can still be reached.
IMG_Command* IMG_CommandEvaluator_Step(IMG_CommandEvaluator* e) {
  if (e == nullptr || e->list == nullptr) return nullptr;
  IMG_CommandListNode* n = e->started ? (e->position != nullptr ? e->position->next : nullptr)
                                      : e->list->first;
  if (n == nullptr) return nullptr;
  e->started = 1;
  e->position = n;
  return n->command;
}

// Applies each command it passes, the returned one included, so the attributes are those in force
// just after it. Reaching the end gives 0 with a null out.
int IMG_CommandEvaluator_Next(IMG_CommandEvaluator* e, int kindMask, IMG_Command** out) {
  if (e == nullptr || e->list == nullptr || out == nullptr) return -1;
  *out = nullptr;
  while (!IMG_CommandEvaluator_AtLast(e)) {
    IMG_Command* c = IMG_CommandEvaluator_Step(e);
    if (c == nullptr) break;
    if (IMG_DrawingAttribute_Apply(&e->attributes, c) != 0) return -1;
    if (c->kind & kindMask) {
      *out = c;
      break;
    }
  }
  return 0;
}

int IMG_CommandEvaluator_NextDrawing(IMG_CommandEvaluator* e, IMG_Command** out) {
  if (e == nullptr || e->list == nullptr || out == nullptr) return -1;
  *out = nullptr;
  while (!IMG_CommandEvaluator_AtLast(e)) {
    IMG_Command* c = IMG_CommandEvaluator_Step(e);
    if (c == nullptr) break;
    if (IMG_DrawingAttribute_Apply(&e->attributes, c) != 0) return -1;
    if (IMG_Command_IsDrawingCode(c->code)) {
      *out = c;
      break;
    }
  }
  return 0;
}

IMG_Command* IMG_CommandEvaluator_Current(const IMG_CommandEvaluator* e) {
  return e != nullptr && e->position != nullptr ? e->position->command : nullptr;
}

IMG_Command* IMG_CommandEvaluator_Last(const IMG_CommandEvaluator* e) {
  return e != nullptr && e->list != nullptr && e->list->last != nullptr ? e->list->last->command
                                                                        : nullptr;
}

// Before the first Step this is true only for an empty list; afterwards it is true when no node
// follows. With one command it is false, then true after Step. A missing evaluator counts as at
// its end, which stops the loops.
bool IMG_CommandEvaluator_AtLast(const IMG_CommandEvaluator* e) {
  if (e == nullptr || e->list == nullptr) return true;
  if (!e->started) return e->list->first == nullptr;
  return e->position == nullptr || e->position->next == nullptr;
}

// Looks ahead without moving or applying commands, starting with the one the evaluator stands on.
// A command of a stop kind is still tested before it ends the search, and no match gives 0 with a
// null out.
int IMG_CommandEvaluator_Find(IMG_CommandEvaluator* e, IMG_CommandPredicate* predicate,
                              int stopKinds, IMG_Command** out) {
  if (e == nullptr || e->list == nullptr || predicate == nullptr || predicate->test == nullptr ||
      out == nullptr)
    return -1;
  *out = nullptr;
  for (IMG_CommandListNode* n = e->started ? e->position : e->list->first; n != nullptr;
       n = n->next) {
    bool yes = false;
    if (predicate->test(predicate, n->command, &yes) != 0) return -1;
    if (yes) {
      *out = n->command;
      return 0;
    }
    if (n->command->kind & stopKinds) return 0;
  }
  return 0;
}

// Puts c in place of the command at the current position, taking its own reference first so that a
// failed retain changes nothing. The kind counters are not adjusted, so c must count the same way
// as the command it replaces.
int IMG_CommandEvaluator_Adopt(IMG_CommandEvaluator* e, IMG_Command* c) {
  if (e == nullptr || e->position == nullptr || !IMG_Command_IsValid(c)) return -1;
  IMG_Command* held = nullptr;
  if (IMG_Command_Retain(&held, c) != 0) return -1;
  IMG_Command* old = IMG_CommandList_Replace(IMG_CommandListPosition{e->list, e->position}, held);
  if (old == nullptr) {
    IMG_Command_Release(held);
    return -1;
  }
  // Replacing 48 bytes by 40 lowers recordedBytes by 8, and the call below then raises sharedBytes
  // by 40. The old command is released only after its size has been read here.
  e->sequence->recordedBytes += held->size - old->size;
  // The step now shares the earlier step's command: what it frees no
  // longer counts against the budget.
  IMG_CommandSequence_AddSharedBytes(e->sequence, held);
  return IMG_Command_Release(old) == 0 ? 0 : -1;
}

// Compares the attribute states, not the positions. Evaluators on different lists are unequal,
// which is an answer and not an error.
int IMG_CommandEvaluator_Equals(const IMG_CommandEvaluator* a, const IMG_CommandEvaluator* b,
                                bool* out) {
  if (a == nullptr || b == nullptr || out == nullptr) return -1;
  *out = false;
  if (a->list != b->list) return 0;
  return IMG_DrawingAttribute_SameCommands(&a->attributes, &b->attributes, out) == 0 ? 0 : -1;
}
