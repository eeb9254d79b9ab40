// Drawing attributes: the working object, snapshots, applying commands one
// by one, replaying the held state, and the paint and drawing comparisons
// the checks ask for.
#include "Library/Decomposer/Imager/RopReduction/IMG_DrawingAttribute.h"

#include <initializer_list>
#include <new>

#include "Library/Decomposer/Imager/RopReduction/IMG_Command.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_CommandList.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_RopData.h"
#include "rast/sys/IMG_Sys.h"

namespace {

constexpr const char* kFile = "IMG_DrawingAttribute";

// The order is fixed: Create stores its given array through this table by index, so entry i here
// must match parameter i there. InitCopy and SameCommands also loop over it, so a new attribute
// field must be added in both places, and in the list Clear keeps for itself. The current drawing,
// the paths and the clip storage are left out because each is handled separately.
IMG_Command* IMG_DrawingAttribute::*const kAttributeFields[10] = {
    &IMG_DrawingAttribute::fillRule,   &IMG_DrawingAttribute::drawMode,
    &IMG_DrawingAttribute::fillPaint,  &IMG_DrawingAttribute::strokePaint,
    &IMG_DrawingAttribute::capStyle,   &IMG_DrawingAttribute::joinStyle,
    &IMG_DrawingAttribute::miterLimit, &IMG_DrawingAttribute::strokeWidth,
    &IMG_DrawingAttribute::lineStyle,  &IMG_DrawingAttribute::matrix,
};

// Answers null without a report when there is no job or no services; only a failed allocation is
// reported. The empty initialiser sets every pointer to null, so a record that is only partly
// filled can still go through Clear.
IMG_DrawingAttribute* AllocRecord(IMG_JobContext* job, int line) {
  if (job == nullptr || job->services == nullptr) return nullptr;
  void* block = IMG_Sys_Alloc(job->services, sizeof(IMG_DrawingAttribute));
  if (block == nullptr) {
    IMG_ReportError(job, "Cannot allocate object %s file = %s line = %d\n",
                    "IMG_DrawingAttribute", kFile, line);
    return nullptr;
  }
  return new (block) IMG_DrawingAttribute{};
}

// The cast is unchecked: the command must be present and must have the IMG_CmdValue layout. In
// this file only the draw mode is read this way, after a validity check has shown that it is not
// null.
int32_t ValueOf(const IMG_Command* c) { return reinterpret_cast<const IMG_CmdValue*>(c)->value; }

// The paint target of a paint command, or -1.
int32_t TargetOf(const IMG_Command* c) {
  // The answers are 0 for fill, 1 for stroke and 2 for both, as ApplyAttribute uses them. Each
  // paint code has its own record layout, so the code must be tested before the cast.
  switch (c->code) {
    case IMG_CODE_SET_SOLID_COLOR: return reinterpret_cast<const IMG_CmdSolidColor*>(c)->target;
    case IMG_CODE_SET_HATCH_PATTERN: return reinterpret_cast<const IMG_CmdHatch*>(c)->target;
    case IMG_CODE_SET_MASK_PATTERN: return reinterpret_cast<const IMG_CmdMaskPattern*>(c)->target;
    case IMG_CODE_SET_RASTER_PATTERN:
      return reinterpret_cast<const IMG_CmdRasterPattern*>(c)->target;
    default: return -1;
  }
}

// Paint codes are absent because their field depends on the target inside the command, not on the
// code. Null tells ApplyAttribute that the command changes no field held here, which it treats as
// success.
IMG_Command** FieldFor(IMG_DrawingAttribute* a, uint16_t code) {
  switch (code) {
    case IMG_CODE_SET_STROKE_WIDTH: return &a->strokeWidth;
    case IMG_CODE_SET_CAP_STYLE: return &a->capStyle;
    case IMG_CODE_SET_JOIN_STYLE: return &a->joinStyle;
    case IMG_CODE_SET_MITER_LIMIT: return &a->miterLimit;
    case IMG_CODE_SET_FILL_RULE: return &a->fillRule;
    case IMG_CODE_SET_DRAW_MODE: return &a->drawMode;
    case IMG_CODE_SET_LINE_STYLE: return &a->lineStyle;
    case IMG_CODE_SET_MATRIX: return &a->matrix;
    default: return nullptr;
  }
}

int ApplyAttribute(IMG_DrawingAttribute* a, IMG_Command* c) {
  // The code range is tested as well as the kind, so a solid colour or pattern that arrives as a
  // plain attribute still reaches the paint fields.
  if (c->kind == IMG_CMD_PAINT ||
      (c->code >= IMG_CODE_SET_SOLID_COLOR && c->code <= IMG_CODE_SET_RASTER_PATTERN)) {
    const int32_t target = TargetOf(c);
    // Target 2 passes both tests and puts the command in both fields. Send relies on this when it
    // compares the two pointers to avoid sending the paint twice. A target outside 0 to 2 changes
    // nothing and still answers 0.
    if ((target == 0 || target == 2) && IMG_Command_Assign(&a->fillPaint, c) != 0) return -1;
    if ((target == 1 || target == 2) && IMG_Command_Assign(&a->strokePaint, c) != 0) return -1;
    return 0;
  }
  IMG_Command** field = FieldFor(a, c->code);
  if (field == nullptr) return 0;
  // A field that cannot take the command (its count is full) would keep a
  // stale state; the caller must know, so that it replays instead.
  if (IMG_Command_Assign(field, c) != 0) return -1;
  // A matrix change must also reach the path under construction and the clip storage. With a move
  // under matrix A, then matrix B, then a line, the path holds A, move, B, line, so a replay
  // places each point under the matrix it was given in.
  if (c->code != IMG_CODE_SET_MATRIX) return 0;
  if (a->currentPath != nullptr && IMG_PathCommandStorage_Append(a->currentPath, c) != 0)
    return -1;
  if (a->clip != nullptr && IMG_CurrentClipStorage_SetMatrix(a->clip, c) != 0) return -1;
  return 0;
}

int ApplyPath(IMG_DrawingAttribute* a, IMG_Command* c) {
  // InitPath throws the path away downstream too; keeping what came before
  // would only let a page that restarts paths without drawing them grow
  // its held commands without bound.
  if (c->code == IMG_CODE_INIT_PATH && a->currentPath != nullptr) {
    // The pointer is cleared whether or not the destroy succeeds, so nothing later uses or
    // destroys the same storage again.
    if (IMG_PathCommandStorage_Destroy(a->currentPath) != 0) {
      a->currentPath = nullptr;
      return -1;
    }
    a->currentPath = nullptr;
  }
  if (a->currentPath == nullptr) {
    // The new storage is attached to the record only once the matrix is in it; a failure before
    // that leaves the current path null. After an InitPath the storage therefore reads matrix,
    // InitPath, and then the commands that follow.
    IMG_PathCommandStorage* path = IMG_PathCommandStorage_Create(a->job);
    if (path == nullptr) return -1;
    // A path always starts with the matrix in force when it began.
    if (IMG_PathCommandStorage_Append(path, a->matrix) != 0) {
      IMG_PathCommandStorage_Destroy(path);
      return -1;
    }
    a->currentPath = path;
  }
  return IMG_PathCommandStorage_Append(a->currentPath, c);
}

// Takes the address of the slot so that it can null it. The result of the destroy is not passed
// on, and an empty slot is accepted.
void DropPath(IMG_PathCommandStorage** path) {
  if (*path != nullptr) IMG_PathCommandStorage_Destroy(*path);
  *path = nullptr;
}

int ApplyDrawing(IMG_DrawingAttribute* a, IMG_Command* c) {
  switch (c->code) {
    case IMG_CODE_DRAW_PATH:
      if (a->currentPath != nullptr) {
        // Drawing uses up the current path. A snapshot moves the storage to lastDrawnPath, where
        // EqualDrawing later reads it, while a working record has no use for it and destroys it.
        // Either way the next path command starts a new storage.
        if (a->snapshot) {
          DropPath(&a->lastDrawnPath);
          a->lastDrawnPath = a->currentPath;
        } else {
          IMG_PathCommandStorage_Destroy(a->currentPath);
        }
        a->currentPath = nullptr;
      }
      break;
    case IMG_CODE_DRAW_LINE:
    case IMG_CODE_DRAW_RECTANGLE:
    case IMG_CODE_DRAW_RECTANGLE_SET:
    case IMG_CODE_DRAW_SCANLINE:
    case IMG_CODE_DRAW_IMAGE:
      // These commands draw without the current path, so a path kept from an earlier DrawPath no
      // longer belongs to the current drawing. The path under construction is left as it is.
      DropPath(&a->lastDrawnPath);
      break;
    default:
      break;
  }
  // The kind of this command must stay drawing or image, because IsValid rejects a record whose
  // current drawing is of another kind. Apply routes only those two kinds here.
  return IMG_Command_Assign(&a->currentDrawing, c);
}

int ApplyClip(IMG_DrawingAttribute* a, IMG_Command* c) {
  int ret = 0;
  switch (c->code) {
    case IMG_CODE_SET_RECTANGLE_CLIP:
      // A working record has no clip storage, so for it only clipState changes; a snapshot also
      // records the clip itself.
      if (a->clip != nullptr) ret = IMG_CurrentClipStorage_SetRectangleClip(a->clip, c);
      break;
    case IMG_CODE_CLIP_PATH:
      if (a->currentPath != nullptr) {
        if (a->clip != nullptr) {
          // On success the clip storage takes over the path, so the pointer is cleared without
          // destroying it. On failure the pointer stays, and the path is still released by Clear.
          ret = IMG_CurrentClipStorage_ClipPath(a->clip, c, a->currentPath);
          if (ret == 0) a->currentPath = nullptr;
        } else {
          DropPath(&a->currentPath);
        }
      }
      break;
    case IMG_CODE_INIT_CLIP:
      if (a->clip != nullptr) ret = IMG_CurrentClipStorage_InitClip(a->clip, c);
      break;
    default:
      // Returning here keeps an unknown code out of clipState, which IsValid limits to 0 and the
      // three codes handled above.
      return 0;
  }
  if (ret != 0) return -1;
  // Set only after the storage accepted the command, so a failed clip leaves the earlier state in
  // place.
  a->clipState = c->code;
  return 0;
}

// Two command fields are equal when both are present and are the same
// record or compare equal.
bool SameField(const IMG_Command* a, const IMG_Command* b) {
  // Two missing fields count as different, not as equal. A comparison that fails also counts as
  // different, so doubt leads to "not the same".
  if (a == nullptr || b == nullptr) return false;
  if (a == b) return true;
  bool same = false;
  return IMG_Command_Equals(a, b, &same) == 0 && same;
}

int SendIf(const IMG_Command* c, int mask, IMG_CommandFilter* out) {
  // A missing command and a kind outside the mask both count as success, so Send can pass each
  // field without testing it first.
  if (c == nullptr || (c->kind & mask) == 0) return 0;
  return IMG_Command_Send(const_cast<IMG_Command*>(c), out, 0) == 0 ? 0 : -1;
}

bool BlackColour(int32_t format, const uint8_t* c) {
  // Format 1 uses one byte with the scale reversed: 0xFF is black and 0 is white. Any other format
  // uses three bytes, where all 0 is black and all 0xFF is white. A first byte of 0 therefore
  // means white in format 1 but may be part of black elsewhere.
  return format == 1 ? c[0] == 0xFF : c[0] == 0 && c[1] == 0 && c[2] == 0;
}
bool WhiteColour(int32_t format, const uint8_t* c) {
  return format == 1 ? c[0] == 0 : c[0] == 0xFF && c[1] == 0xFF && c[2] == 0xFF;
}

// The paints the draw mode uses: fill for 0, stroke for 1, both otherwise.
template <typename Test>
int ByDrawMode(const IMG_DrawingAttribute* a, bool* out, Test test) {
  // The validity check guarantees a draw mode and both paints, so the reads below need no null
  // tests. On -1 the output is left untouched.
  if (!IMG_DrawingAttribute_IsValid(a) || out == nullptr) return -1;
  const int32_t mode = ValueOf(a->drawMode);
  if (mode == 0)
    *out = test(a->fillPaint);
  else if (mode == 1)
    *out = test(a->strokePaint);
  else
    *out = test(a->fillPaint) && test(a->strokePaint);
  return 0;
}

}  // namespace

// Only a solid colour can pass. A pattern made up entirely of black pixels answers false here.
bool IMG_Paint_IsBlack(const IMG_Command* p) {
  const auto* s = IMG_Command_As<IMG_CmdSolidColor>(p, IMG_CODE_SET_SOLID_COLOR);
  return s != nullptr && BlackColour(s->format, s->colour);
}

bool IMG_Paint_IsWhite(const IMG_Command* p) {
  const auto* s = IMG_Command_As<IMG_CmdSolidColor>(p, IMG_CODE_SET_SOLID_COLOR);
  return s != nullptr && WhiteColour(s->format, s->colour);
}

bool IMG_Paint_IsBWPattern(const IMG_Command* p) {
  if (const auto* r = IMG_Command_As<IMG_CmdRasterPattern>(p, IMG_CODE_SET_RASTER_PATTERN)) {
    const IMG_RasterPatternRecord& d = r->pattern;
    // Only 8-bit patterns in colour space 0 or 1 are examined; anything else is reported as not
    // black and white without looking at its pixels.
    if ((d.colourSpace != 0 && d.colourSpace != 1) || d.depth != 8) return false;
    IMG_RopImageDesc desc{};
    desc.job = p->job;
    desc.colourSpace = d.colourSpace == 0 ? IMG_ROP_RGB : IMG_ROP_GREY;
    // A grey pattern has one sample per pixel and no plane order.
    desc.interleave = d.colourSpace == 0 ? d.order : 1;
    desc.bits = 8;
    desc.width = d.width;
    desc.height = d.height;
    desc.pixels = r->bits;
    // A missing bitmap or a size of zero or less becomes 0 bytes. Casting a negative size directly
    // would give a huge unsigned length.
    desc.pixelBytes = r->bits != nullptr && d.size > 0 ? std::size_t(d.size) : 0;
    bool bw = false;
    // A failed pixel check answers false, the same as a pattern with other colours.
    return IMG_RopData_IsBlackAndWhite(&desc, &bw) == 0 && bw;
  }
  if (const auto* m = IMG_Command_As<IMG_CmdMaskPattern>(p, IMG_CODE_SET_MASK_PATTERN)) {
    const IMG_MaskPatternRecord& d = m->pattern;
    // One colour must be black and the other white, in either order. The two may use different
    // formats: foreground {0, 0, 0} in space 0 with background {0} in space 1 passes, while two
    // blacks do not.
    if (d.transparent != 1) return false;
    return (BlackColour(d.foregroundSpace, d.foreground) &&
            WhiteColour(d.backgroundSpace, d.background)) ||
           (WhiteColour(d.foregroundSpace, d.foreground) &&
            BlackColour(d.backgroundSpace, d.background));
  }
  // A solid colour ends up here even when it is black or white, so a caller that accepts both
  // forms must ask the solid colour tests as well.
  return false;
}

bool IMG_DrawingAttribute_IsValid(const IMG_DrawingAttribute* a) {
  if (a == nullptr || a->job == nullptr) return false;
  if (a->currentDrawing != nullptr && a->currentDrawing->kind != IMG_CMD_DRAWING &&
      a->currentDrawing->kind != IMG_CMD_IMAGE)
    return false;
  // A snapshot has a clip storage and a working record has none. Code elsewhere in this file tests
  // either the flag or the pointer and counts on the two agreeing.
  if ((a->snapshot != 0) != (a->clip != nullptr)) return false;
  if (a->clipState != 0 && a->clipState != IMG_CODE_SET_RECTANGLE_CLIP &&
      a->clipState != IMG_CODE_CLIP_PATH && a->clipState != IMG_CODE_INIT_CLIP)
    return false;
  // Only these four of the ten attribute fields are required. The remaining six may be null, which
  // SendIf and SameField tolerate. A record that has been through Clear fails this test.
  return a->drawMode != nullptr && a->fillPaint != nullptr && a->strokePaint != nullptr &&
         a->fillRule != nullptr;
}

IMG_DrawingAttribute* IMG_DrawingAttribute_Create(IMG_JobContext* job, IMG_Command* fillRule,
                                                  IMG_Command* drawMode, IMG_Command* fillPaint,
                                                  IMG_Command* strokePaint, IMG_Command* capStyle,
                                                  IMG_Command* joinStyle, IMG_Command* miterLimit,
                                                  IMG_Command* strokeWidth,
                                                  IMG_Command* lineStyle, IMG_Command* matrix) {
  IMG_Command* given[10] = {fillRule,  drawMode,   fillPaint,   strokePaint, capStyle,
                            joinStyle, miterLimit, strokeWidth, lineStyle,   matrix};
  if (job == nullptr) return nullptr;
  // Everything is checked before anything is allocated or stored, so a null answer means the
  // caller still owns all ten references.
  for (IMG_Command* c : given)
    if (c == nullptr) return nullptr;
  IMG_DrawingAttribute* a = AllocRecord(job, __LINE__);
  if (a == nullptr) return nullptr;
  a->job = job;
  // The pointers are stored directly, without IMG_Command_Assign, so on success the record takes
  // over the caller's references. The snapshot flag and the clip stay zero, which makes this a
  // working record.
  for (int i = 0; i < 10; ++i) a->*kAttributeFields[i] = given[i];
  return a;
}

IMG_DrawingAttribute* IMG_DrawingAttribute_CreateDefault(IMG_JobContext* job) {
  const uint8_t black[3] = {0, 0, 0};
  // The order must match the parameters of Create. The default draw mode is 1, stroke only, and
  // fill and stroke get separate black commands, so that later changing one paint leaves the other
  // alone.
  IMG_Command* c[10] = {
      IMG_Command_SetFillRule_Create(job, 0),
      IMG_Command_SetDrawMode_Create(job, 1),
      IMG_Command_SetSolidColor_Create(job, 0, 0, black),
      IMG_Command_SetSolidColor_Create(job, 1, 0, black),
      IMG_Command_SetCapStyle_Create(job, 0),
      IMG_Command_SetJoinStyle_Create(job, 0),
      IMG_Command_SetMiterLimit_Create(job, 0.0f),
      IMG_Command_SetStrokeWidth_Create(job, 0.0f),
      IMG_Command_SetLineStyle_Create(job, 0, 0.0f, 0, nullptr),
      IMG_Command_SetMatrix_Create(job, IMG_Matrix{1, 0, 0, 1, 0, 0}),
  };
  IMG_DrawingAttribute* a = nullptr;
  bool all = true;
  for (IMG_Command* x : c) all = all && x != nullptr;
  if (all) a = IMG_DrawingAttribute_Create(job, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7],
                                           c[8], c[9]);
  // Covers both a command that could not be created and a failure of Create, which takes nothing
  // over when it fails. Each command that does exist is released once.
  if (a == nullptr)
    for (IMG_Command* x : c)
      if (x != nullptr) IMG_Command_Release(x);
  return a;
}

int IMG_DrawingAttribute_InitCopy(IMG_DrawingAttribute* r, const IMG_DrawingAttribute* s) {
  // The target must be zeroed or cleared beforehand, since its contents are overwritten. On a
  // later failure it stays partly filled, and the caller has to run Clear on it, as Copy does.
  if (r == nullptr || !IMG_DrawingAttribute_IsValid(s)) return -1;
  // A record that still holds a clip storage holds references too; wiping
  // it would lose them.
  if (r->clip != nullptr) return -1;
  *r = IMG_DrawingAttribute{};
  r->job = s->job;
  // The copy is a snapshot whatever the source was. Until the clip storage is set below, the
  // record does not pass IsValid; Clear does not ask for validity and can still undo it.
  r->snapshot = 1;
  for (auto field : kAttributeFields)
    if (s->*field != nullptr && IMG_Command_Assign(&(r->*field), s->*field) != 0) return -1;
  // The path under construction is duplicated, so source and copy can each extend or destroy their
  // own. The current drawing and the last drawn path are not carried over; they start as null.
  if (s->currentPath != nullptr &&
      (r->currentPath = IMG_PathCommandStorage_Copy(s->currentPath)) == nullptr)
    return -1;
  // A snapshot source passes on a copy of its clip. A working source has none, so a new storage is
  // started from the matrix just copied, which is why the attribute loop must run first.
  r->clip = s->clip != nullptr ? IMG_CurrentClipStorage_Copy(s->clip)
                               : IMG_CurrentClipStorage_Create(r->job, r->matrix);
  if (r->clip == nullptr) return -1;
  r->clipState = s->clipState;
  return 0;
}

IMG_DrawingAttribute* IMG_DrawingAttribute_Copy(const IMG_DrawingAttribute* s) {
  if (!IMG_DrawingAttribute_IsValid(s)) return nullptr;
  IMG_DrawingAttribute* r = AllocRecord(s->job, __LINE__);
  if (r == nullptr) return nullptr;
  if (IMG_DrawingAttribute_InitCopy(r, s) != 0) {
    // Clear refuses a record without a job, so the job is set here and the clean-up does not
    // depend on how far InitCopy got.
    r->job = s->job;
    IMG_DrawingAttribute_Clear(r);
    IMG_Sys_Free(s->job->services, r);
    return nullptr;
  }
  return r;
}

int IMG_DrawingAttribute_Clear(IMG_DrawingAttribute* a) {
  if (a == nullptr || a->job == nullptr) return -1;
  int ret = 0;
  // Every reference goes back even after a failure, so nothing is left
  // behind in the pool.
  IMG_Command** order[11] = {&a->drawMode,   &a->fillRule,   &a->fillPaint,   &a->strokePaint,
                             &a->capStyle,   &a->joinStyle,  &a->miterLimit,  &a->strokeWidth,
                             &a->lineStyle,  &a->matrix,     &a->currentDrawing};
  // A slot whose release fails is nulled all the same, so a second Clear does not try it again.
  // The job, the snapshot flag and clipState are kept; Destroy still needs the job.
  for (IMG_Command** slot : order)
    if (*slot != nullptr && IMG_Command_Assign(slot, nullptr) != 0) {
      ret = -1;
      *slot = nullptr;
    }
  for (IMG_PathCommandStorage** p : {&a->currentPath, &a->lastDrawnPath}) {
    if (*p != nullptr && IMG_PathCommandStorage_Destroy(*p) != 0) ret = -1;
    *p = nullptr;
  }
  if (a->clip != nullptr && IMG_CurrentClipStorage_Destroy(a->clip) != 0) ret = -1;
  a->clip = nullptr;
  return ret;
}

int IMG_DrawingAttribute_Destroy(IMG_DrawingAttribute* a) {
  if (a == nullptr || a->job == nullptr) return -1;
  // The record is freed even when Clear reports a failure. A -1 for a record that has a job
  // therefore does not mean it can be used or destroyed again.
  const int ret = IMG_DrawingAttribute_Clear(a);
  IMG_Sys_Free(a->job->services, a);
  return ret;
}

int IMG_DrawingAttribute_Apply(IMG_DrawingAttribute* a, IMG_Command* c) {
  if (!IMG_DrawingAttribute_IsValid(a) || !IMG_Command_IsValid(c)) return -1;
  // Commands must be applied in stream order: path commands build the current path, and the next
  // DrawPath or ClipPath takes it away. A kind not listed here is an error, while an unknown code
  // within a listed kind may be accepted without effect.
  switch (c->kind) {
    case IMG_CMD_PAINT:
    case IMG_CMD_ATTRIBUTE: return ApplyAttribute(a, c);
    case IMG_CMD_PATH: return ApplyPath(a, c);
    case IMG_CMD_DRAWING:
    case IMG_CMD_IMAGE: return ApplyDrawing(a, c);
    case IMG_CMD_CLIP: return ApplyClip(a, c);
    default: return -1;
  }
}

int IMG_DrawingAttribute_Send(const IMG_DrawingAttribute* a, int mask, IMG_CommandFilter* out) {
  if (!IMG_DrawingAttribute_IsValid(a) || out == nullptr) return -1;
  // The clip and the path go out before the attributes. The path storage holds matrix commands of
  // its own, so the record's matrix is sent last and is the one left in force when the mask
  // includes it. A failure can come after part of the state has already been sent.
  if ((mask & IMG_CMD_CLIP) && a->clip != nullptr &&
      IMG_CurrentClipStorage_Send(a->clip, out) != 0)
    return -1;
  if ((mask & IMG_CMD_PATH) && a->currentPath != nullptr &&
      IMG_PathCommandStorage_Send(a->currentPath, out) != 0)
    return -1;
  if (SendIf(a->drawMode, mask, out) != 0 || SendIf(a->fillRule, mask, out) != 0) return -1;
  if (mask & IMG_CMD_PAINT) {
    // A paint for both targets must go first, or it would overwrite the
    // other paint; one record in both fields goes once.
    const IMG_Command* first = a->strokePaint;
    const IMG_Command* second = a->fillPaint;
    // Stroke first is right when the stroke paint is the one for both targets. If instead a paint
    // with target 2 is followed by a stroke paint with target 1, the fill field holds the target 2
    // command, so it must go first and the stroke paint second.
    if (a->fillPaint == a->strokePaint) {
      second = nullptr;
    } else if (TargetOf(a->fillPaint) == 2) {
      first = a->fillPaint;
      second = a->strokePaint;
    }
    if (SendIf(first, mask, out) != 0 || SendIf(second, mask, out) != 0) return -1;
  }
  for (const IMG_Command* c :
       {a->capStyle, a->joinStyle, a->miterLimit, a->strokeWidth, a->lineStyle, a->matrix})
    if (SendIf(c, mask, out) != 0) return -1;
  return 0;
}

int IMG_DrawingAttribute_GetDrawMode(const IMG_DrawingAttribute* a, int32_t* out) {
  if (!IMG_DrawingAttribute_IsValid(a) || out == nullptr) return -1;
  *out = ValueOf(a->drawMode);
  return 0;
}

int IMG_DrawingAttribute_GetPaint(const IMG_DrawingAttribute* a, int which, IMG_Command** out) {
  // The paint is handed out without an extra reference. It is borrowed from the record and may go
  // away once that field is assigned again or the record is cleared.
  if (!IMG_DrawingAttribute_IsValid(a) || out == nullptr || (which != 0 && which != 1)) return -1;
  *out = which == 0 ? a->fillPaint : a->strokePaint;
  return 0;
}

int IMG_DrawingAttribute_GetClipState(const IMG_DrawingAttribute* a, uint16_t* out) {
  if (!IMG_DrawingAttribute_IsValid(a) || out == nullptr) return -1;
  *out = a->clipState;
  return 0;
}

int IMG_DrawingAttribute_IsPaintBlack(const IMG_DrawingAttribute* a, bool* out) {
  return ByDrawMode(a, out, IMG_Paint_IsBlack);
}

int IMG_DrawingAttribute_IsPaintBWPattern(const IMG_DrawingAttribute* a, bool* out) {
  return ByDrawMode(a, out, IMG_Paint_IsBWPattern);
}

int IMG_DrawingAttribute_SameCommands(const IMG_DrawingAttribute* a, const IMG_DrawingAttribute* b,
                                      bool* out) {
  if (!IMG_DrawingAttribute_IsValid(a) || !IMG_DrawingAttribute_IsValid(b) || out == nullptr)
    return -1;
  *out = true;
  // Compares pointers, not contents: two separate commands with equal values count as different,
  // and two null fields count as the same. EqualDrawing is the one that compares values.
  for (auto field : kAttributeFields) *out = *out && a->*field == b->*field;
  return 0;
}

int IMG_DrawingAttribute_EqualDrawing(const IMG_DrawingAttribute* a,
                                      const IMG_DrawingAttribute* b, bool* out) {
  if (!IMG_DrawingAttribute_IsValid(a) || !IMG_DrawingAttribute_IsValid(b) || out == nullptr)
    return -1;
  *out = false;
  // Two records that have drawn nothing are equal; one with a drawing and one without are not.
  if (a->currentDrawing == nullptr || b->currentDrawing == nullptr) {
    *out = a->currentDrawing == b->currentDrawing;
    return 0;
  }
  if (!SameField(a->currentDrawing, b->currentDrawing)) return 0;
  // For an image only the command and the matrix are compared; paints, draw mode and line
  // attributes are ignored.
  if (a->currentDrawing->kind == IMG_CMD_IMAGE) {
    *out = SameField(a->matrix, b->matrix);
    return 0;
  }
  if (!SameField(a->drawMode, b->drawMode)) return 0;
  // Both records have equal draw modes by now, so reading one is enough. Only what the mode uses
  // is compared: in mode 0 a different cap style or stroke paint does not matter, and in mode 1 a
  // different fill rule or fill paint does not.
  const int32_t mode = ValueOf(a->drawMode);
  if ((mode == 0 || mode == 2) && !SameField(a->fillRule, b->fillRule)) return 0;
  if (mode == 0 && !SameField(a->fillPaint, b->fillPaint)) return 0;
  if (mode == 1 && !SameField(a->strokePaint, b->strokePaint)) return 0;
  if (mode != 0 && mode != 1 &&
      !(SameField(a->fillPaint, b->fillPaint) && SameField(a->strokePaint, b->strokePaint)))
    return 0;
  if ((mode == 1 || mode == 2) &&
      !(SameField(a->capStyle, b->capStyle) && SameField(a->joinStyle, b->joinStyle) &&
        SameField(a->miterLimit, b->miterLimit) && SameField(a->strokeWidth, b->strokeWidth) &&
        SameField(a->lineStyle, b->lineStyle)))
    return 0;
  if (!SameField(a->matrix, b->matrix)) return 0;
  if (a->currentDrawing->code == IMG_CODE_DRAW_PATH) {
    // DrawPath says nothing about the shape, so the kept paths decide. Only snapshots keep them;
    // with none on either side the records count as equal, with one missing they do not.
    if (a->lastDrawnPath == nullptr || b->lastDrawnPath == nullptr) {
      *out = a->lastDrawnPath == b->lastDrawnPath;
      return 0;
    }
    bool same = false;
    // A comparison that fails is passed on as -1 with the output still false, unlike the field
    // comparisons above, which turn a failure into "different".
    if (IMG_PathCommandStorage_Equals(a->lastDrawnPath, b->lastDrawnPath, &same) != 0) return -1;
    *out = same;
    return 0;
  }
  *out = true;
  return 0;
}
