/*
 * Judges the commands of a recorded step one at a time and stops at the first failure. NewCheck
 * ties a compare callback to an evaluator over the judged sequence and, for two-step checks, to a
 * second evaluator over a reference sequence. IMG_CommandCheck_Evaluate steps through what has
 * been recorded, folds each command into the drawing attributes, then lets evaluate pass
 * non-drawing commands and send the rest to compare. The verdict stays in the check, so a later
 * call resumes where the former one ended. Return codes report whether judging worked; a failed
 * condition is a normal result with code 0.
 */
#include "Library/Decomposer/Imager/RopReduction/IMG_CommandCheck.h"

#include <cstring>

#include "Library/Decomposer/Imager/RopReduction/IMG_Command.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_CommandList.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_RopData.h"
#include "rast/sys/IMG_Sys.h"

namespace {

// Kinds are tested as bits, so one mask covers both drawings and images; the same mask tells the
// reference evaluator which commands to look for.
constexpr int kDrawingKinds = IMG_CMD_DRAWING | IMG_CMD_IMAGE;

bool IsDrawingKind(const IMG_Command* c) { return c != nullptr && (c->kind & kDrawingKinds) != 0; }

IMG_CommandCheckResult Pass(IMG_Command* c) { return IMG_CommandCheckResult{1, c, nullptr}; }
IMG_CommandCheckResult Fail(IMG_Command* c, const char* m) {
  return IMG_CommandCheckResult{0, c, m};
}

// Refuses while anyone still holds the check, so the count must be zero before the call. A
// finalize error only changes the return code: the other evaluator is still finalized and the
// memory is still freed, and the check must not be used again after either result.
int CheckDestroy(IMG_CommandCheck* k) {
  if (k == nullptr || k->job == nullptr || k->count > 0) return -1;
  int ret = IMG_CommandEvaluator_Finalize(&k->evaluator) == 0 ? 0 : -1;
  if (k->twoStep && IMG_CommandEvaluator_Finalize(&k->reference) != 0) ret = -1;
  IMG_Sys_Free(k->job->services, k);
  return ret;
}

// Two checks are equal when they would judge the same thing: same type, same parameters, and equal
// evaluators. Each parameter is compared only for the type that uses it. The answer goes to out;
// -1 means the comparison itself failed, and out then stays false if the pointers were valid.
int CheckEquals(const IMG_CommandCheck* a, const IMG_CommandCheck* b, bool* out) {
  if (a == nullptr || b == nullptr || out == nullptr) return -1;
  *out = false;
  if (a->type != b->type || a->twoStep != b->twoStep) return 0;
  if (a->type == IMG_CHECK_GRAPHICS_COLOR && a->argument != b->argument) return 0;
  if (a->type == IMG_CHECK_IMAGE_SHAPE_EQUALITY &&
      (a->classPair[0] != b->classPair[0] || a->classPair[1] != b->classPair[1]))
    return 0;
  bool same = false;
  if (IMG_CommandEvaluator_Equals(&a->evaluator, &b->evaluator, &same) != 0) return -1;
  // The reference is consulted only when the judged sides already match, so same holds the answer
  // of the last comparison made.
  if (same && a->twoStep &&
      IMG_CommandEvaluator_Equals(&a->reference, &b->reference, &same) != 0)
    return -1;
  *out = same;
  return 0;
}

int EvaluateSingle(IMG_CommandCheck* k, IMG_Command* c, IMG_CommandCheckResult* out) {
  if (!IsDrawingKind(c)) {
    *out = Pass(c);
    return 0;
  }
  return k->compare(k, c, nullptr, out);
}

// Pairs the nth drawing of the judged step with the nth drawing of the reference. Only a drawing
// moves the reference forward, so extra paint or attribute commands on either side do not upset
// the pairing. A null ref reaches compare when the reference yields no drawing, and the two-step
// compares treat that as a failed condition.
int EvaluateTwoStep(IMG_CommandCheck* k, IMG_Command* c, IMG_CommandCheckResult* out) {
  if (!IsDrawingKind(c)) {
    *out = Pass(c);
    return 0;
  }
  IMG_Command* ref = nullptr;
  if (IMG_CommandEvaluator_Next(&k->reference, kDrawingKinds, &ref) != 0) return -1;
  return k->compare(k, c, ref, out);
}

IMG_Command* SamePartner(IMG_CommandCheck*, IMG_Command* c) { return c; }

// The judged step may repeat a command of the reference step; it then
// shares that command, so the repeat costs no memory twice.
IMG_Command* EqualPartner(IMG_CommandCheck* k, IMG_Command* c) {
  if (!IsDrawingKind(c)) return c;
  const IMG_CommandEvaluator& r = k->reference;
  if (r.list == nullptr) return c;
  // Peeks at the reference's next drawing without moving its evaluator; EvaluateTwoStep makes the
  // actual move later. Before the first step the search begins at the head of the list, afterwards
  // behind the current position, and a started evaluator with no position has nothing to offer.
  for (IMG_CommandListNode* n = r.started ? (r.position != nullptr ? r.position->next : nullptr)
                                          : r.list->first;
       n != nullptr; n = n->next) {
    if (!IsDrawingKind(n->command)) continue;
    bool same = false;
    // Only the first drawing found is considered, since it is the one this command will be paired
    // with. A comparison error or a failed adoption just means no sharing: the command's own copy
    // is kept and judging goes on.
    if (IMG_Command_Equals(c, n->command, &same) != 0 || !same) return c;
    if (n->command == c || IMG_CommandEvaluator_Adopt(&k->evaluator, n->command) != 0) return c;
    return n->command;
  }
  return c;
}

// Looks at the clip state gathered in the attributes up to this drawing, not at the drawing
// itself. No clip command so far, or an init clip as the latest state, passes; a rectangle or path
// clip fails with its own message.
int CompareClipUsage(IMG_CommandCheck* k, IMG_Command* c, IMG_Command*,
                     IMG_CommandCheckResult* out) {
  uint16_t state = 0;
  if (IMG_DrawingAttribute_GetClipState(&k->evaluator.attributes, &state) != 0) return -1;
  if (state == 0 || state == IMG_CODE_INIT_CLIP)
    *out = Pass(c);
  else if (state == IMG_CODE_SET_RECTANGLE_CLIP)
    *out = Fail(c, "SetRectangleClip used");
  else if (state == IMG_CODE_CLIP_PATH)
    *out = Fail(c, "ClipPath used");
  else
    *out = Fail(c, "Unknown clip command used");
  return 0;
}

int CompareImageColor(IMG_CommandCheck* k, IMG_Command* c, IMG_Command*,
                      IMG_CommandCheckResult* out) {
  IMG_RopImageDesc d{};
  // A drawing or an image mask carries no pixels to judge: not black and
  // white as far as this step is concerned.
  if (IMG_RopData_DescribeImage(k->job, c, &d) != 0) {
    *out = Fail(c, "Image Color Not BW");
    return 0;
  }
  bool bw = false;
  // Unlike a command that cannot be described, which is a failed condition, an error while
  // examining the pixels makes the whole evaluation fail.
  if (IMG_RopData_IsBlackAndWhite(&d, &bw) != 0) return -1;
  *out = bw ? Pass(c) : Fail(c, "Image Color Not BW");
  return 0;
}

int CompareGraphicsColor(IMG_CommandCheck* k, IMG_Command* c, IMG_Command*,
                         IMG_CommandCheckResult* out) {
  const char* message =
      k->argument == 0 ? "Graphics Color Not Black" : "Graphics Color Not BW Pattern";
  // Images get this far because evaluate lets both drawing kinds through; they are not painted
  // with the current paint, so they fail before the attributes are asked.
  if (c->kind != IMG_CMD_DRAWING) {
    *out = Fail(c, message);
    return 0;
  }
  bool yes = false;
  const int ret = k->argument == 0
                      ? IMG_DrawingAttribute_IsPaintBlack(&k->evaluator.attributes, &yes)
                      : IMG_DrawingAttribute_IsPaintBWPattern(&k->evaluator.attributes, &yes);
  if (ret != 0) return -1;
  *out = yes ? Pass(c) : Fail(c, message);
  return 0;
}

int CompareGraphicsShape(IMG_CommandCheck*, IMG_Command* c, IMG_Command* ref,
                         IMG_CommandCheckResult* out) {
  bool same = false;
  // A comparison error counts as not equal, so this check never returns -1 for it. A missing
  // reference leaves same false and fails too.
  if (ref != nullptr && IMG_Command_Equals(c, ref, &same) != 0) same = false;
  *out = same ? Pass(c) : Fail(c, "Grapchis Shape Not Equal");
  return 0;
}

int CompareImageShape(IMG_CommandCheck* k, IMG_Command* c, IMG_Command* ref,
                      IMG_CommandCheckResult* out) {
  if (ref == nullptr) {
    *out = Fail(c, "Image Shape Command Size Not Equal");
    return 0;
  }
  IMG_RopImageDesc first{}, second{};
  // The reference is described first and the judged image second; the classes and classPair
  // entries below follow the same order.
  if (IMG_RopData_DescribeImage(k->job, ref, &first) != 0 ||
      IMG_RopData_DescribeImage(k->job, c, &second) != 0) {
    *out = Fail(c, "Image Shape Pixel Map Not Equal");
    return 0;
  }
  if (first.width != second.width || first.height != second.height) {
    *out = Fail(c, "Image Shape Size Not Equal");
    return 0;
  }
  bool ok = false;
  int classes[2] = {0, 0};
  if (IMG_RopData_ComparePixelMaps(&first, &second, &ok, classes) != 0) return -1;
  // Equal pixel maps are not enough: each image's class bits must also avoid the bits forbidden
  // for its side. With classPair[0] = 2, classes[0] = 1 gives 1 & 2 = 0 and passes, while
  // classes[0] = 3 gives 2 and fails. A classPair of zeros forbids nothing.
  ok = ok && (classes[0] & k->classPair[0]) == 0 && (classes[1] & k->classPair[1]) == 0;
  *out = ok ? Pass(c) : Fail(c, "Image Shape Pixel Map Not Equal");
  return 0;
}

// Works on the attributes of both evaluators, which Evaluate and EvaluateTwoStep have brought up
// to the paired commands. ref itself serves only to tell whether the reference still had a
// drawing.
int CompareEquality(IMG_CommandCheck* k, IMG_Command* c, IMG_Command* ref,
                    IMG_CommandCheckResult* out) {
  bool same = false;
  if (ref != nullptr &&
      IMG_DrawingAttribute_EqualDrawing(&k->evaluator.attributes, &k->reference.attributes,
                                        &same) != 0)
    return -1;
  *out = same ? Pass(c) : Fail(c, "Command Not Equal");
  return 0;
}

using Compare = int (*)(IMG_CommandCheck*, IMG_Command*, IMG_Command*, IMG_CommandCheckResult*);

// Builds a check with a count of one, owned by the caller. Type-specific fields stay zero and are
// filled in by the creation function afterwards, so they must be set before the check is compared
// or evaluated.
IMG_CommandCheck* NewCheck(IMG_JobContext* job, IMG_CommandSequence* s,
                           IMG_CommandSequence* reference, bool twoStep, int32_t type,
                           Compare compare, const char* name, int line) {
  if (job == nullptr || s == nullptr || (twoStep && reference == nullptr)) return nullptr;
  void* p = IMG_Sys_Alloc(job->services, sizeof(IMG_CommandCheck));
  if (p == nullptr) {
    IMG_ReportError(job, "Cannot allocate object %s file = %s line = %d\n", name, __FILE__, line);
    return nullptr;
  }
  std::memset(p, 0, sizeof(IMG_CommandCheck));
  auto* k = static_cast<IMG_CommandCheck*>(p);
  k->job = job;
  k->type = type;
  k->count = 1;
  // Starting from a passed result lets the loop in Evaluate run, and is also the answer for a step
  // with no commands.
  k->last = Pass(nullptr);
  k->compare = compare;
  k->twoStep = twoStep ? 1 : 0;
  k->equals = CheckEquals;
  k->destroy = CheckDestroy;
  k->evaluate = twoStep ? EvaluateTwoStep : EvaluateSingle;
  k->partner = SamePartner;
  bool ok = IMG_CommandEvaluator_Init(&k->evaluator, job, s) == 0;
  // Init is called before ok is tested, so the reference is set up even when the first evaluator
  // failed.
  if (twoStep) ok = IMG_CommandEvaluator_Init(&k->reference, job, reference) == 0 && ok;
  if (!ok) {
    // CheckDestroy rejects a positive count, so the initial reference is dropped by hand first.
    k->count = 0;
    CheckDestroy(k);
    return nullptr;
  }
  return k;
}

}  // namespace

IMG_CommandCheck* IMG_CommandCheckClipUsage_Create(IMG_JobContext* job, IMG_CommandSequence* s) {
  return NewCheck(job, s, nullptr, false, IMG_CHECK_CLIP_USAGE, CompareClipUsage,
                  "IMG_CommandCheckClipUsage", __LINE__);
}

IMG_CommandCheck* IMG_CommandCheckImageColor_Create(IMG_JobContext* job, IMG_CommandSequence* s,
                                                    int32_t flag) {
  if (flag != 0) return nullptr;
  return NewCheck(job, s, nullptr, false, IMG_CHECK_IMAGE_COLOR, CompareImageColor,
                  "IMG_CommandCheckImageColor", __LINE__);
}

IMG_CommandCheck* IMG_CommandCheckGraphicsColor_Create(IMG_JobContext* job,
                                                       IMG_CommandSequence* s, int32_t pattern) {
  if (pattern != 0 && pattern != 1) return nullptr;
  IMG_CommandCheck* k = NewCheck(job, s, nullptr, false, IMG_CHECK_GRAPHICS_COLOR,
                                 CompareGraphicsColor, "IMG_CommandCheckGraphicsColor", __LINE__);
  if (k != nullptr) k->argument = pattern;
  return k;
}

IMG_CommandCheck* IMG_CommandCheckEquality_Create(IMG_JobContext* job, IMG_CommandSequence* s,
                                                  IMG_CommandSequence* reference) {
  IMG_CommandCheck* k = NewCheck(job, s, reference, true, IMG_CHECK_EQUALITY, CompareEquality,
                                 "IMG_CommandCheckEquality", __LINE__);
  // Only this check replaces the default partner, so only here may a judged command be swapped for
  // the reference's equal one.
  if (k != nullptr) k->partner = EqualPartner;
  return k;
}

IMG_CommandCheck* IMG_CommandCheckImageShapeEquality_Create(IMG_JobContext* job,
                                                            IMG_CommandSequence* s,
                                                            IMG_CommandSequence* reference,
                                                            const int32_t classPair[2]) {
  if (classPair == nullptr) return nullptr;
  IMG_CommandCheck* k =
      NewCheck(job, s, reference, true, IMG_CHECK_IMAGE_SHAPE_EQUALITY, CompareImageShape,
               "IMG_CommandCheckImageShapeEquality", __LINE__);
  if (k != nullptr) {
    k->classPair[0] = classPair[0];
    k->classPair[1] = classPair[1];
  }
  return k;
}

IMG_CommandCheck* IMG_CommandCheckGraphicsShapeEquality_Create(IMG_JobContext* job,
                                                               IMG_CommandSequence* s,
                                                               IMG_CommandSequence* reference) {
  return NewCheck(job, s, reference, true, IMG_CHECK_GRAPHICS_SHAPE_EQUALITY,
                  CompareGraphicsShape, "IMG_CommandCheckGraphicsShapeEquality", __LINE__);
}

int IMG_CommandCheck_Evaluate(IMG_CommandCheck* k, IMG_CommandCheckResult* out) {
  if (k == nullptr || k->job == nullptr || k->evaluate == nullptr || k->compare == nullptr ||
      out == nullptr || k->evaluator.list == nullptr)
    return -1;
  // Every command recorded since the last look is judged in turn; a check
  // shared by several candidates answers the later ones from its memory.
  while (k->last.passed && !IMG_CommandEvaluator_AtLast(&k->evaluator)) {
    // A null step although the evaluator is not at its end is an error. Once a command has failed,
    // the loop is not entered again and every later call returns that same failure.
    IMG_Command* c = IMG_CommandEvaluator_Step(&k->evaluator);
    if (c == nullptr) return -1;
    if (k->twoStep) c = k->partner(k, c);
    // The attributes take the evaluator's current command rather than c, and only after partner
    // has run, because adoption may have replaced it. They must be updated before evaluate, since
    // the compares read them.
    if (IMG_DrawingAttribute_Apply(&k->evaluator.attributes, IMG_CommandEvaluator_Current(
                                                                 &k->evaluator)) != 0)
      return -1;
    IMG_CommandCheckResult r{};
    if (k->evaluate(k, c, &r) != 0) return -1;
    k->last = r;
  }
  *out = k->last;
  return 0;
}

int IMG_CommandCheck_Release(IMG_CommandCheck* k) {
  if (k == nullptr || k->count <= 0 || k->destroy == nullptr) return -1;
  if (--k->count > 0) return 0;
  return k->destroy(k);
}

// The slot owns one reference. Storing the same check again changes nothing, and a null k empties
// the slot. The return value reports only the release of the old check; the new one is in place
// either way.
int IMG_CommandCheck_Hold(IMG_CommandCheck** slot, IMG_CommandCheck* k) {
  if (slot == nullptr) return -1;
  if (*slot == k) return 0;
  if (k != nullptr) ++k->count;
  IMG_CommandCheck* old = *slot;
  *slot = k;
  return old != nullptr ? IMG_CommandCheck_Release(old) : 0;
}

int IMG_CommandCheck_Equals(const IMG_CommandCheck* a, const IMG_CommandCheck* b, bool* out) {
  if (a == nullptr || a->equals == nullptr) return -1;
  return a->equals(a, b, out);
}
