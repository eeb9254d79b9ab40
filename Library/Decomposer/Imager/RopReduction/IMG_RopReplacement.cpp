// The replacements a complete candidate emits: one plain drawing with the
// copy raster operation, its mask expressed as a clip or a mask image.
#include <cstring>

#include "Library/Decomposer/Imager/IMG_CommandFilter.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_Command.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_CommandConverter.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_CommandSequence.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_DrawingAttribute.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_RopSequence.h"

namespace {

constexpr int kPaintAndAttributes = IMG_CMD_PAINT | IMG_CMD_ATTRIBUTE;
constexpr int kReplacementKinds = IMG_CMD_PAINT | IMG_CMD_ATTRIBUTE | IMG_CMD_CLIP |
                                  IMG_CMD_DRAWING | IMG_CMD_IMAGE;  // 62
constexpr int kConsume = 0;

// Folds a failed lookup and an absent step into null, so callers have one thing to test. n counts
// from 1 among the matched steps of the class.
IMG_CommandSequence* StepOf(IMG_RopSequence* c, int32_t mask, int n) {
  IMG_CommandSequence* s = nullptr;
  return IMG_RopSequence_StepByClass(c, mask, n, &s) == 0 ? s : nullptr;
}

// A filter that lacks the operation counts as a failure, and a nonzero answer of whatever value
// comes back as -1.
int Op(IMG_CommandFilter* out, int (*IMG_CommandFilterOps::*op)(IMG_CommandFilter*)) {
  if (out == nullptr || out->ops.*op == nullptr) return -1;
  return (out->ops.*op)(out) == 0 ? 0 : -1;
}

// Sends a step through a converter chain with a copy of its start state.
int SendThrough(IMG_CommandSequence* s, IMG_CommandFilter* out, int kinds,
                IMG_CommandConverter* chain, IMG_Command* stop) {
  // The request carries a copy and not s->start itself. The copy is destroyed whether or not the
  // send worked, and a failed destroy turns a success into -1.
  IMG_DrawingAttribute* copy = IMG_DrawingAttribute_Copy(&s->start);
  if (copy == nullptr) return -1;
  const IMG_CommandSendRequest r{kinds, kConsume, copy, chain, stop};
  int ret = IMG_CommandSequence_Send(s, out, &r);
  if (IMG_DrawingAttribute_Destroy(copy) != 0) ret = -1;
  return ret;
}

// The paint a step draws with: its fill paint for fill, else its stroke.
IMG_Command* DrawnPaint(IMG_CommandSequence* s) {
  // Both paints start as null, so a mode whose paint was not filled in gives null, just as a
  // failed query does.
  int32_t mode = 0;
  IMG_Command* fill = nullptr;
  IMG_Command* stroke = nullptr;
  if (IMG_CommandSequence_GetPaint(s, &mode, &fill, &stroke) != 0) return nullptr;
  return mode == 0 ? fill : stroke;
}

// The mask clip of a replacement around the painting step's send.
int MaskedPaint(IMG_RopSequence* c, IMG_CommandSequence* mask, int32_t polarity,
                IMG_CommandSequence* paint, IMG_CommandConverter* chain, int paintKinds,
                IMG_CommandFilter* out) {
  // The paint's own clip goes out before the save, so the closing RestoreClip returns to that clip
  // without the mask.
  if (IMG_CommandSequence_SendAttributes(paint, out, IMG_CMD_CLIP) != 0 ||
      Op(out, &IMG_CommandFilterOps::SaveClip) != 0)
    return -1;
  int restore = 0;
  if (IMG_CommandSequence_SendAsClip(mask, out, polarity,
                                     IMG_CommandSequence_ChangesClip(paint) ? 0 : 1,
                                     &restore) != 0)
    return -1;
  if (IMG_CommandSequence_SendAttributes(paint, out, kPaintAndAttributes) != 0) return -1;
  // c->stop was noted when the candidate became complete; it keeps commands recorded after that
  // point out of the replacement.
  if (SendThrough(paint, out, paintKinds, chain, c->stop) != 0) return -1;
  // The mask is dropped only after it went out as a clip. Its slot in the candidate is null from
  // here on, so the pointer must not be used again.
  if (IMG_RopSequence_RemoveStep(c, mask) != 0) return -1;
  return Op(out, &IMG_CommandFilterOps::RestoreClip);
}

// Null is accepted because CreateClipConverter can succeed and still leave the chain null.
int Release(IMG_CommandConverter* chain) {
  return chain != nullptr && IMG_CommandConverter_Release(chain) != 0 ? -1 : 0;
}

}  // namespace

// Nothing is sent: deleting the recorded commands of the no-op step is the whole reduction.
int IMG_RopSequence1StepNoDraw_Reduce(IMG_RopSequence* c, IMG_CommandFilter*) {
  IMG_CommandSequence* s = StepOf(c, IMG_STEP_NO_OP, 1);
  if (s == nullptr) return -1;
  return IMG_CommandSequence_RemoveCommands(s, IMG_SEND_EVERY_KIND, nullptr);
}

int IMG_RopSequence1Step_Reduce(IMG_RopSequence* c, IMG_CommandFilter* out) {
  IMG_CommandSequence* s = StepOf(c, IMG_STEP_PAINT, 1);
  const IMG_RopTemplateStep* t = IMG_RopSequence_FindStep(c, s);
  // FindStep answers null for a null step, so the order of these tests does not matter. Polarity 2
  // means the row fixes none, and the converter below needs 0 or 1.
  if (s == nullptr || t == nullptr || t->kind != 1 || t->polarity == 2) return -1;
  static const uint8_t kBlack[3] = {0, 0, 0}, kWhite[3] = {255, 255, 255};
  const uint8_t* colour = nullptr;
  // 0x88 and 0xBB paint a fixed colour, black and white. 0xB8 and 0xE2 leave colour null, which
  // also sets the converter's colour flag to 0; their rows differ in polarity, 0 against 1.
  switch (t->rop) {
    case 0x88: colour = kBlack; break;
    case 0xBB: colour = kWhite; break;
    case 0xB8:
    case 0xE2: break;
    default: return -1;
  }
  if (IMG_CommandSequence_SendRopMode(s, out) != 0) return -1;
  IMG_CommandConverter* toMask = IMG_CommandConverterDiToDm_Create(
      c->job, t->polarity, colour != nullptr ? 1 : 0, 0, colour, 1);
  if (toMask == nullptr) return -1;
  // No stop is needed, since a one-step candidate is complete only once its step is closed.
  int ret = SendThrough(s, out, kReplacementKinds, toMask, nullptr);
  return Release(toMask) == 0 ? ret : -1;
}

int IMG_RopSequence2Step_Reduce(IMG_RopSequence* c, IMG_CommandFilter* out) {
  IMG_CommandSequence* mask = StepOf(c, IMG_STEP_MASK, 1);
  IMG_CommandSequence* paint = StepOf(c, IMG_STEP_PAINT, 1);
  const IMG_RopTemplateStep* mt = IMG_RopSequence_FindStep(c, mask);
  if (mask == nullptr || paint == nullptr || mt == nullptr || mt->polarity == 2) return -1;
  IMG_CommandConverter* clip = nullptr;
  // The clip converter may stay null; MaskedPaint then sends the paint with no chain.
  if (IMG_CommandSequence_CreateClipConverter(paint, mask, mt->polarity, &clip) != 0) return -1;
  int ret = IMG_CommandSequence_SendRopMode(paint, out);
  if (ret == 0) ret = MaskedPaint(c, mask, mt->polarity, paint, clip, kReplacementKinds, out);
  return Release(clip) == 0 ? ret : -1;
}

int IMG_RopSequence3Step_Reduce(IMG_RopSequence* c, IMG_CommandFilter* out) {
  // All steps are looked up before the first removal, because a removed step keeps its place in
  // the count but yields null.
  IMG_CommandSequence* paint1 = StepOf(c, IMG_STEP_PAINT, 1);
  IMG_CommandSequence* paint2 = StepOf(c, IMG_STEP_PAINT, 2);
  IMG_CommandSequence* noOp = StepOf(c, IMG_STEP_NO_OP, 1);
  IMG_CommandSequence* mask = StepOf(c, IMG_STEP_MASK | IMG_STEP_PATTERN_MASK, 1);
  const IMG_RopTemplateStep* mt = IMG_RopSequence_FindStep(c, mask);
  // noOp is left out of this test because the template marks that step as optional.
  if (paint1 == nullptr || paint2 == nullptr || mask == nullptr || mt == nullptr) return -1;
  // A mask of kind 1 needs a polarity from its row; masks of kind 0 carry 2 and pass.
  if (mask->kind == 1 && mt->polarity == 2) return -1;
  IMG_CommandConverter* chain = nullptr;
  if (IMG_CommandSequence_CreateClipConverter(paint2, mask, mt->polarity, &chain) != 0) return -1;
  // For a pattern mask the paint the mask was drawn with has to reach the image too, so a second
  // converter is added behind the clip converter or stands alone.
  if (mt->stepClass == IMG_STEP_PATTERN_MASK) {
    IMG_Command* pattern = DrawnPaint(mask);
    IMG_CommandConverter* toPattern =
        pattern != nullptr ? IMG_CommandConverterScToPm_Create(c->job, pattern, 0) : nullptr;
    if (toPattern == nullptr) {
      Release(chain);
      return -1;
    }
    if (chain == nullptr) {
      chain = toPattern;
    } else {
      const int appended = IMG_CommandConverter_Append(chain, toPattern);
      // The local reference is given up whether or not the append worked, which leaves chain as
      // the one thing to release.
      Release(toPattern);
      if (appended != 0) {
        Release(chain);
        return -1;
      }
    }
  }
  // The rop mode comes from the first paint, so it must be sent before that step is removed.
  int ret = IMG_CommandSequence_SendRopMode(paint1, out);
  if (ret == 0) ret = IMG_RopSequence_RemoveStep(c, paint1);
  if (ret == 0 && noOp != nullptr) ret = IMG_RopSequence_RemoveStep(c, noOp);
  // The mask's attributes go first; MaskedPaint then sends those of the second paint over them.
  if (ret == 0) ret = IMG_CommandSequence_SendAttributes(mask, out, kPaintAndAttributes);
  if (ret == 0) ret = MaskedPaint(c, mask, mt->polarity, paint2, chain, kReplacementKinds, out);
  return Release(chain) == 0 ? ret : -1;
}

int IMG_RopSequence4Step_Reduce(IMG_RopSequence* c, IMG_CommandFilter* out) {
  IMG_CommandSequence* paint1 = StepOf(c, IMG_STEP_PAINT, 1);
  IMG_CommandSequence* paint2 = StepOf(c, IMG_STEP_PAINT, 2);
  IMG_CommandSequence* paint3 = StepOf(c, IMG_STEP_PAINT, 3);
  IMG_CommandSequence* mask = StepOf(c, IMG_STEP_MASK, 1);
  const IMG_RopTemplateStep* mt = IMG_RopSequence_FindStep(c, mask);
  if (paint1 == nullptr || paint2 == nullptr || paint3 == nullptr || mask == nullptr ||
      mt == nullptr)
    return -1;
  // The last paint supplies just its colour, so anything but a solid colour ends the reduction
  // before output begins.
  const auto* solid = IMG_Command_As<IMG_CmdSolidColor>(DrawnPaint(paint3), IMG_CODE_SET_SOLID_COLOR);
  if (solid == nullptr) return -1;
  IMG_CommandConverter* chain = nullptr;
  if (IMG_CommandSequence_CreateClipConverter(paint2, mask, mt->polarity, &chain) != 0) return -1;
  IMG_CommandConverter* recolour =
      IMG_CommandConverterDiColor_Create(c->job, solid->format, solid->colour, 0);
  if (recolour == nullptr) {
    Release(chain);
    return -1;
  }
  if (chain == nullptr) {
    chain = recolour;
  } else {
    const int appended = IMG_CommandConverter_Append(chain, recolour);
    Release(recolour);
    if (appended != 0) {
      Release(chain);
      return -1;
    }
  }
  int ret = IMG_CommandSequence_SendRopMode(paint1, out);
  if (ret == 0) ret = IMG_RopSequence_RemoveStep(c, paint1);
  if (ret == 0)
    ret = IMG_CommandSequence_SendAttributes(mask, out, kPaintAndAttributes | IMG_CMD_CLIP);
  // The rop mode was already sent from paint1, so it is the one kind held back here.
  if (ret == 0)
    ret = MaskedPaint(c, mask, mt->polarity, paint2, chain, IMG_SEND_EVERY_KIND & ~IMG_SEND_ROP,
                      out);
  // paint3 is not removed: it still holds c->stop, and IMG_RopSequence_Reduce therefore leaves its
  // start state alone.
  if (ret == 0) ret = IMG_RopSequence_RemoveStep(c, paint2);
  return Release(chain) == 0 ? ret : -1;
}
