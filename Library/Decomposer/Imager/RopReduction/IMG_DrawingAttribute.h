// The drawing state the next filter would have while calls are held back:
// paints, stroke attributes, matrix, the path being built and the clip, each
// as a reference on the command that set it.  The reduction filter keeps one
// working object; reductions, steps and complete candidates keep snapshots,
// which also remember the path the last DrawPath consumed and the clip.
#pragma once

#include <cstdint>

#include "Library/Decomposer/Imager/IMG_JobContext.h"

struct IMG_Command;
struct IMG_CommandFilter;
struct IMG_PathCommandStorage;
struct IMG_CurrentClipStorage;

struct IMG_DrawingAttribute {
  IMG_JobContext* job;
  uint8_t snapshot;    // 0 working object, 1 snapshot
  uint16_t clipState;  // 0, or the code of the last clip command applied
  IMG_Command* fillRule;
  IMG_Command* drawMode;
  IMG_Command* fillPaint;
  IMG_Command* strokePaint;
  IMG_Command* capStyle;
  IMG_Command* joinStyle;
  IMG_Command* miterLimit;
  IMG_Command* strokeWidth;
  IMG_Command* lineStyle;
  IMG_Command* matrix;
  IMG_Command* currentDrawing;            // kind 16 or 32
  IMG_PathCommandStorage* currentPath;
  IMG_PathCommandStorage* lastDrawnPath;  // snapshots only
  IMG_CurrentClipStorage* clip;           // snapshots only
};

// Kind masks for Send.
constexpr int IMG_SEND_ALL_STATE = 79;  // paints, attributes, clip and path

bool IMG_DrawingAttribute_IsValid(const IMG_DrawingAttribute* a);
// A working object that takes over the caller's ten references (on null
// the caller keeps them).
IMG_DrawingAttribute* IMG_DrawingAttribute_Create(IMG_JobContext* job, IMG_Command* fillRule,
                                                  IMG_Command* drawMode, IMG_Command* fillPaint,
                                                  IMG_Command* strokePaint, IMG_Command* capStyle,
                                                  IMG_Command* joinStyle, IMG_Command* miterLimit,
                                                  IMG_Command* strokeWidth,
                                                  IMG_Command* lineStyle, IMG_Command* matrix);
// The working object of the chain's start state, from ten default commands.
IMG_DrawingAttribute* IMG_DrawingAttribute_CreateDefault(IMG_JobContext* job);
// record must hold no clip storage (a cleared or zeroed record); on -1 it
// holds what was copied so far and must be cleared.
int IMG_DrawingAttribute_InitCopy(IMG_DrawingAttribute* record, const IMG_DrawingAttribute* source);
IMG_DrawingAttribute* IMG_DrawingAttribute_Copy(const IMG_DrawingAttribute* source);
int IMG_DrawingAttribute_Clear(IMG_DrawingAttribute* a);
int IMG_DrawingAttribute_Destroy(IMG_DrawingAttribute* a);
int IMG_DrawingAttribute_Apply(IMG_DrawingAttribute* a, IMG_Command* command);
int IMG_DrawingAttribute_Send(const IMG_DrawingAttribute* a, int kindMask, IMG_CommandFilter* out);
int IMG_DrawingAttribute_GetDrawMode(const IMG_DrawingAttribute* a, int32_t* out);
int IMG_DrawingAttribute_GetPaint(const IMG_DrawingAttribute* a, int which, IMG_Command** out);
int IMG_DrawingAttribute_GetClipState(const IMG_DrawingAttribute* a, uint16_t* out);
int IMG_DrawingAttribute_IsPaintBlack(const IMG_DrawingAttribute* a, bool* out);
int IMG_DrawingAttribute_IsPaintBWPattern(const IMG_DrawingAttribute* a, bool* out);
int IMG_DrawingAttribute_SameCommands(const IMG_DrawingAttribute* a, const IMG_DrawingAttribute* b,
                                      bool* out);
int IMG_DrawingAttribute_EqualDrawing(const IMG_DrawingAttribute* a,
                                      const IMG_DrawingAttribute* b, bool* out);

// Paint tests on single commands, shared with the checks.
bool IMG_Paint_IsBlack(const IMG_Command* paint);
bool IMG_Paint_IsWhite(const IMG_Command* paint);
bool IMG_Paint_IsBWPattern(const IMG_Command* paint);
