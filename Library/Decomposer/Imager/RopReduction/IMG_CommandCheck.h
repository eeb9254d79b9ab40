// Conditions that make a template step safe to reduce: the image is black
// and white, the paint is black, the shape repeats an earlier step, no clip
// is in force.  A check walks its step's commands as they are recorded and
// judges each drawing; checks that would judge the same thing are shared
// between candidates through their reference count.
#pragma once

#include <cstdint>

#include "Library/Decomposer/Imager/IMG_JobContext.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_CommandSequence.h"

struct IMG_Command;

constexpr int32_t IMG_CHECK_GRAPHICS_COLOR = 1;
constexpr int32_t IMG_CHECK_IMAGE_COLOR = 2;
constexpr int32_t IMG_CHECK_GRAPHICS_SHAPE_EQUALITY = 3;
constexpr int32_t IMG_CHECK_IMAGE_SHAPE_EQUALITY = 4;
constexpr int32_t IMG_CHECK_EQUALITY = 5;
constexpr int32_t IMG_CHECK_CLIP_USAGE = 6;

struct IMG_CommandCheckResult {
  int passed;
  IMG_Command* command;
  const char* message;  // static
};

struct IMG_CommandCheck {
  int (*equals)(const IMG_CommandCheck* self, const IMG_CommandCheck* other, bool* out);
  int (*destroy)(IMG_CommandCheck* self);
  int (*evaluate)(IMG_CommandCheck* self, IMG_Command* command, IMG_CommandCheckResult* out);
  IMG_JobContext* job;
  IMG_CommandEvaluator evaluator;
  IMG_CommandCheckResult last;
  int32_t type;
  int32_t count;
  int (*compare)(IMG_CommandCheck* self, IMG_Command* command, IMG_Command* reference,
                 IMG_CommandCheckResult* out);
  IMG_Command* (*partner)(IMG_CommandCheck* self, IMG_Command* command);
  uint8_t twoStep;
  IMG_CommandEvaluator reference;
  int32_t argument;      // GraphicsColor: 0 black, 1 black-and-white pattern
  int32_t classPair[2];  // ImageShapeEquality
};

IMG_CommandCheck* IMG_CommandCheckClipUsage_Create(IMG_JobContext* job, IMG_CommandSequence* s);
IMG_CommandCheck* IMG_CommandCheckImageColor_Create(IMG_JobContext* job, IMG_CommandSequence* s,
                                                    int32_t flag);
IMG_CommandCheck* IMG_CommandCheckGraphicsColor_Create(IMG_JobContext* job,
                                                       IMG_CommandSequence* s, int32_t pattern);
IMG_CommandCheck* IMG_CommandCheckEquality_Create(IMG_JobContext* job, IMG_CommandSequence* s,
                                                  IMG_CommandSequence* reference);
IMG_CommandCheck* IMG_CommandCheckImageShapeEquality_Create(IMG_JobContext* job,
                                                            IMG_CommandSequence* s,
                                                            IMG_CommandSequence* reference,
                                                            const int32_t classPair[2]);
IMG_CommandCheck* IMG_CommandCheckGraphicsShapeEquality_Create(IMG_JobContext* job,
                                                               IMG_CommandSequence* s,
                                                               IMG_CommandSequence* reference);
int IMG_CommandCheck_Evaluate(IMG_CommandCheck* check, IMG_CommandCheckResult* out);
int IMG_CommandCheck_Release(IMG_CommandCheck* check);
int IMG_CommandCheck_Hold(IMG_CommandCheck** slot, IMG_CommandCheck* check);
int IMG_CommandCheck_Equals(const IMG_CommandCheck* a, const IMG_CommandCheck* b, bool* out);
