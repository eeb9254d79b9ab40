// One raster-operation step held back by the reducer: its raster operation,
// the drawing state when it began, its commands in order and the counters
// the candidates and the memory rule read.  A step can be replayed
// unchanged, sent through a converter chain or sent as a clip mask.  The
// evaluator walks a step while keeping the drawing state in force at each
// command.
#pragma once

#include <cstdint>

#include "Library/Decomposer/Imager/IMG_JobContext.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_DrawingAttribute.h"

struct IMG_Command;
struct IMG_CommandFilter;
struct IMG_CommandList;
struct IMG_CommandListNode;
struct IMG_CommandConverter;
struct IMG_CommandPredicate;
struct IMG_RopSequence;

constexpr int IMG_SEQUENCE_CANDIDATES = 4;
// Send masks: bit 1 sends the step's own raster operation first.
constexpr int IMG_SEND_ROP = 1;
constexpr int IMG_SEND_EVERY_KIND = 255;

struct IMG_CommandSequence {
  IMG_JobContext* job;
  int32_t kind;  // 0 binary, 1 ternary
  int32_t rop;
  uint8_t closed;
  int32_t drawingCount;  // drawing and image commands
  int32_t drawPathCount;
  int32_t clipPathReplaceCount;
  int32_t initClipCount;
  int32_t rectangleClipReplaceCount;
  int32_t recordedBytes;
  int32_t sharedBytes;
  IMG_CommandList* commands;
  IMG_DrawingAttribute start;
  IMG_RopSequence* candidates[IMG_SEQUENCE_CANDIDATES];
};

struct IMG_CommandSendRequest {
  int kindMask;
  int retainMask;  // no bit in common with kindMask: the walk consumes
  IMG_DrawingAttribute* attributes;  // kept current for the converter
  IMG_CommandConverter* converter;
  IMG_Command* stop;  // the walk ends after it; null: to the end
};

struct IMG_CommandSequenceStatistics {
  int32_t kind, rop;
  int32_t commands, drawings, attributes, clips;
  int64_t bytes, drawingBytes, attributeBytes, clipBytes;
};

IMG_CommandSequence* IMG_CommandSequence_Create(IMG_JobContext* job, int32_t kind, int32_t rop,
                                                const IMG_DrawingAttribute* start);
bool IMG_CommandSequence_IsValid(const IMG_CommandSequence* s);
int IMG_CommandSequence_Destroy(IMG_CommandSequence* s);
// Takes over the caller's reference unless it answers -1.
int IMG_CommandSequence_AddCommand(IMG_CommandSequence* s, IMG_Command* command,
                                   IMG_DrawingAttribute* current);
int IMG_CommandSequence_Close(IMG_CommandSequence* s);
int IMG_CommandSequence_SendRopMode(const IMG_CommandSequence* s, IMG_CommandFilter* out);
int IMG_CommandSequence_SendAttributes(const IMG_CommandSequence* s, IMG_CommandFilter* out,
                                       int kindMask);
int IMG_CommandSequence_Send(IMG_CommandSequence* s, IMG_CommandFilter* out,
                             const IMG_CommandSendRequest* request);
int IMG_CommandSequence_SendAsClip(IMG_CommandSequence* s, IMG_CommandFilter* out,
                                   int32_t polarity, int consume, int* restoreMask);
int IMG_CommandSequence_RemoveCommands(IMG_CommandSequence* s, int kindMask, IMG_Command* stop);
int IMG_CommandSequence_GetLastCommand(IMG_CommandSequence* s, IMG_Command** out);
// mode 0 fill, 1 stroke, 2 both; the slot a mode does not use is null.
int IMG_CommandSequence_GetPaint(IMG_CommandSequence* s, int32_t* mode, IMG_Command** fill,
                                 IMG_Command** stroke);
bool IMG_CommandSequence_ChangesClip(const IMG_CommandSequence* s);
int IMG_CommandSequence_CreateClipConverter(IMG_CommandSequence* paint, IMG_CommandSequence* mask,
                                            int32_t polarity, IMG_CommandConverter** out);
int IMG_CommandSequence_RegisterCandidate(IMG_CommandSequence* s, IMG_RopSequence* c);
int IMG_CommandSequence_UnregisterCandidate(IMG_CommandSequence* s, IMG_RopSequence* c);
int IMG_CommandSequence_CancelOthers(IMG_CommandSequence* s, IMG_RopSequence* c);
int IMG_CommandSequence_SetStartAttributes(IMG_CommandSequence* s, const IMG_DrawingAttribute* a);
int IMG_CommandSequence_AddSharedBytes(IMG_CommandSequence* s, const IMG_Command* command);
int IMG_CommandSequence_GetStatistics(const IMG_CommandSequence* s,
                                      IMG_CommandSequenceStatistics* out);
bool IMG_CommandSequence_Holds(const IMG_CommandSequence* s, const IMG_Command* command);

struct IMG_CommandEvaluator {
  IMG_JobContext* job;
  IMG_CommandSequence* sequence;
  IMG_CommandList* list;
  IMG_CommandListNode* position;  // null before the first step
  uint8_t started;
  IMG_DrawingAttribute attributes;
};

IMG_CommandEvaluator* IMG_CommandEvaluator_Create(IMG_JobContext* job, IMG_CommandSequence* s);
int IMG_CommandEvaluator_Init(IMG_CommandEvaluator* e, IMG_JobContext* job,
                              IMG_CommandSequence* s);
int IMG_CommandEvaluator_Finalize(IMG_CommandEvaluator* e);
int IMG_CommandEvaluator_Destroy(IMG_CommandEvaluator* e);
// Moves one command on without applying it (null at the end).
IMG_Command* IMG_CommandEvaluator_Step(IMG_CommandEvaluator* e);
// Moves on, applying every command reached, to the first whose kind has a
// bit of the mask; *out is null at the end.
int IMG_CommandEvaluator_Next(IMG_CommandEvaluator* e, int kindMask, IMG_Command** out);
int IMG_CommandEvaluator_NextDrawing(IMG_CommandEvaluator* e, IMG_Command** out);
IMG_Command* IMG_CommandEvaluator_Current(const IMG_CommandEvaluator* e);
IMG_Command* IMG_CommandEvaluator_Last(const IMG_CommandEvaluator* e);
bool IMG_CommandEvaluator_AtLast(const IMG_CommandEvaluator* e);
int IMG_CommandEvaluator_Find(IMG_CommandEvaluator* e, IMG_CommandPredicate* predicate,
                              int stopKinds, IMG_Command** out);
int IMG_CommandEvaluator_Adopt(IMG_CommandEvaluator* e, IMG_Command* command);
int IMG_CommandEvaluator_Equals(const IMG_CommandEvaluator* a, const IMG_CommandEvaluator* b,
                                bool* out);
bool IMG_Command_IsDrawingCode(uint16_t code);
