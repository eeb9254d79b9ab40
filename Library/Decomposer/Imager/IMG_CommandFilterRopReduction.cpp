// The raster-operation reduction filter, first of every page's chain.
// Idle, it passes calls on while following the drawing state; when a raster
// operation can open a known pattern it records calls into a reducer, which
// either replaces them by one drawing or replays them unchanged.  After a
// replacement it re-arms: the next recordable call tries a new reduction
// with the raster operation still in force.
#include "Library/Decomposer/Imager/IMG_CommandFilterRopReduction.h"

#include <cstring>
#include <new>

#include "Library/Decomposer/Imager/IMG_CommandFilter.h"
#include "Library/Decomposer/Imager/IMG_JobContext.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_Command.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_DrawingAttribute.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_RopReducer.h"
#include "rast/sys/IMG_Sys.h"

namespace {

// Each call is routed by what a reduction can do with it: drawing calls go through Drawing, path,
// attribute and clip calls through State, and calls that cannot be recorded through Unrecordable,
// while SetRopMode opens and closes reductions. The routes share one RopFilter record, whose state
// decides whether a call goes to the reducer or to the next filter. State also keeps the attribute
// in step with the calls, because every new reducer starts from a copy of it. OwnFlush and
// ShowPage end a pending reduction, and the create function lays all of this over a table of
// pass-through operations.
constexpr int kIdle = 0;
// Between calls the reducer is non-null exactly in this state. Code that drops the reducer must
// change the state with it, since AddStep and OwnFlush use the pointer without a check.
constexpr int kReducing = 1;
// Set only by AddStep, after a replacement. No reducer exists yet: Rearm tries to make one at the
// next drawing or state call, while a flush, ShowPage or an unrecordable call turns this back to
// kIdle.
constexpr int kRearm = 2;

// The head has to stay the first member, because Self turns the chain's filter pointer straight
// into this record. Destroy gives the block back without running a destructor, so no member may
// need one.
struct RopFilter {
  IMG_CommandFilter head;
  // The operation last given to SetRopMode, kept whether or not it opened a reduction; Rearm
  // starts the next reducer from this pair.
  int32_t pendingRopKind;
  int32_t pendingRopValue;
  int state;
  // Owned by the filter and possibly NULL when its creation failed; without it no reduction starts
  // and calls are simply passed on.
  IMG_DrawingAttribute* attribute;
  IMG_RopReducer* reducer;
  // A command the attribute could not follow leaves it behind the page;
  // no reduction may start from it again.
  bool stale;
};

RopFilter* Self(IMG_CommandFilter* f) { return reinterpret_cast<RopFilter*>(f); }
// Every operation installed here makes this test before it reads the record or the context, as
// Self and Ctx do not check their argument.
bool Usable(IMG_CommandFilter* f) { return f != nullptr && f->context != nullptr; }
IMG_JobContext* Ctx(IMG_CommandFilter* f) { return f->context; }

// Kind and code must match as a pair: (0, 13) and (1, 204) count, (0, 204) does not. The answer
// only keeps StartRopReduction from reporting an ordinary copy; it does not decide whether a
// reduction starts.
bool PlainCopy(int32_t kind, int32_t code) {
  return (kind == 0 && code == 13) || (kind == 1 && code == 204);
}

// For page 12 and DrawFont this reports "  12:DrawFont unsupported". It is a message only and
// leaves the reduction state alone.
void Log(IMG_CommandFilter* f, const char* what) {
  IMG_ReportError(Ctx(f), "%4d:%s unsupported\n", f->pageNumber, what);
}

// The operation is picked at compile time by its member pointer, so one template serves every
// slot. A missing next filter or an empty slot gives -1 instead of a call through NULL.
template <auto member, typename... A>
int Pass(IMG_CommandFilter* f, A... args) {
  IMG_CommandFilter* next = f->next;
  if (next == nullptr || next->ops.*member == nullptr) return -1;
  return (next->ops.*member)(next, args...);
}

// Sends nothing on, so anything worth keeping must have been flushed or finished before. The state
// is left for the caller to set.
void DropReducer(RopFilter* s) {
  if (s->reducer != nullptr) IMG_RopReducer_Destroy(s->reducer);
  s->reducer = nullptr;
}

// NULL means that no reduction starts, for whatever reason, and the caller then falls back to
// kIdle. Neither the state nor s->reducer is changed here.
IMG_RopReducer* StartRopReduction(IMG_CommandFilter* f, int32_t kind, int32_t code) {
  RopFilter* s = Self(f);
  if (!IMG_RopReducer_IsCandidateRop(kind, code)) {
    // Kind 0 is reported as R2 and any other kind as R3: kind 0 with code 6 on page 7 gives "
    // 7:R2   6 Unsupported".
    if (!PlainCopy(kind, code))
      IMG_ReportError(Ctx(f), "%4d:%s %3d Unsupported\n", f->pageNumber, kind == 0 ? "R2" : "R3",
                      code);
    return nullptr;
  }
  if (s->attribute == nullptr || s->stale) return nullptr;
  // The reducer needs the drawing state as it stood when recording began, while State goes on
  // changing s->attribute with each later call; hence a copy. It is handed to the reducer and not
  // touched here again.
  IMG_DrawingAttribute* snapshot = IMG_DrawingAttribute_Copy(s->attribute);
  if (snapshot == nullptr) return nullptr;
  return IMG_RopReducer_Create(Ctx(f), snapshot, f->pageNumber, kind, code);
}

// Has to run before a call looks at the state, so that the first call after a replacement can
// already be recorded. In the other two states it does nothing.
void Rearm(IMG_CommandFilter* f) {
  RopFilter* s = Self(f);
  if (s->state != kRearm) return;
  s->reducer = StartRopReduction(f, s->pendingRopKind, s->pendingRopValue);
  s->state = s->reducer != nullptr ? kReducing : kIdle;
}

// Replays only what this filter holds, unlike IMG_CommandFilter_FlushChain, which also flushes the
// filters behind it.
int OwnFlush(IMG_CommandFilter* f) {
  if (!Usable(f)) return -1;
  RopFilter* s = Self(f);
  // A pending re-arm is cancelled here too: after a flush, only another SetRopMode can open a
  // reduction.
  if (s->state != kReducing) {
    s->state = kIdle;
    return 0;
  }
  // The reducer is dropped and the state set to idle even when the replay fails, so a failed
  // reduction is never tried twice.
  const int ret = IMG_RopReducer_Flush(s->reducer, f->next);
  DropReducer(s);
  s->state = kIdle;
  return ret == 0 ? 0 : -1;
}

// Needs state kReducing. The command is handed to the reducer, and no caller releases it
// afterwards.
int AddStep(IMG_CommandFilter* f, IMG_Command* c) {
  RopFilter* s = Self(f);
  // Starts as 1, so a reducer that leaves it untouched ends the reduction without a re-arm.
  int32_t out = 1;
  const int ret = IMG_RopReducer_AddCommand(s->reducer, c, f->next, &out);
  if (ret != 0) {
    DropReducer(s);
    s->state = kIdle;
    return -1;
  }
  // 2 means that the reducer wants more commands: it stays in place and the next filter need not
  // have seen anything yet.
  if (out == 2) return 0;
  DropReducer(s);
  // 0 is the replacement case and allows another attempt with the pending operation. Any other
  // value means the pattern did not hold, and the filter idles until the next SetRopMode.
  s->state = out == 0 ? kRearm : kIdle;
  return 0;
}

// A drawing call: recorded while reducing, else passed on as it came.
template <typename Make, typename PassOn>
int Drawing(IMG_CommandFilter* f, Make make, PassOn pass) {
  if (!Usable(f)) return -1;
  // May move the state from kRearm to kReducing, in which case this very call becomes the first
  // one recorded.
  Rearm(f);
  if (Self(f)->state != kReducing) return pass();
  IMG_Command* c = make();
  if (c == nullptr) {
    // Nothing may be lost: what was recorded goes out first, then the call.
    IMG_CommandFilter_FlushChain(f);
    // The flush has put the state back to idle and nothing took over the arguments, so the call
    // can go on as it came.
    return pass();
  }
  // Unlike State, this route does not show the command to the attribute.
  return AddStep(f, c);
}

// A path, attribute or clip call: always followed by the attribute, then
// recorded or sent on.
template <typename PassOn>
int State(IMG_CommandFilter* f, IMG_Command* c, PassOn pass) {
  // The command was built before this function was entered, so it must be released here or it
  // would leak.
  if (!Usable(f)) {
    if (c != nullptr) IMG_Command_Release(c);
    return -1;
  }
  RopFilter* s = Self(f);
  // Comes before the attribute follows this call: a new reducer's snapshot must not yet contain
  // the change, because the command itself is recorded on top of it below.
  Rearm(f);
  // No command could be made, so recorded calls are replayed first to keep the order, and the
  // original arguments go on.
  if (c == nullptr) {
    if (s->state == kReducing) IMG_CommandFilter_FlushChain(f);
    return pass();
  }
  if (s->attribute != nullptr && IMG_DrawingAttribute_Apply(s->attribute, c) != 0) {
    // The call still reaches the page; only later reductions lose their
    // footing, so none starts again on this page.
    s->stale = true;
    if (s->state == kReducing) IMG_CommandFilter_FlushChain(f);
  }
  // After the flush above the state is idle, so a command the attribute could not follow is sent
  // on below and not recorded.
  if (s->state == kReducing) return AddStep(f, c);
  // Sent from the command and not through pass, since the command may by now hold the buffers that
  // came with the call. It is released once the next filter has answered.
  const int ret = IMG_Command_Send(c, f->next, 0);
  IMG_Command_Release(c);
  return ret;
}

// A call the reducer cannot record: what it holds is replayed first.
template <typename PassOn>
int Unrecordable(IMG_CommandFilter* f, const char* name, PassOn pass) {
  if (!Usable(f)) return -1;
  RopFilter* s = Self(f);
  if (s->state != kReducing) {
    // Nothing is held (the flush's own idle case, in line: a page's text
    // comes this way a glyph at a time).
    s->state = kIdle;
    return pass();
  }
  // Reported only when the call really cuts a reduction short; in the idle case above it is normal
  // traffic.
  Log(f, name);
  // If the replay fails the call itself is not sent, since the page would then lack the drawing
  // that should precede it.
  if (OwnFlush(f) != 0) return -1;
  return pass();
}

// Builds a lambda without captures, which converts to the plain function pointer a slot needs; its
// parameter types are taken from that slot. The operation's name serves both as the member to pass
// to and as the text for the log.
#define UNRECORDABLE(Name, ...)                                                   \
  [](IMG_CommandFilter* f, auto... a) {                                           \
    return Unrecordable(f, #Name, [&] { return Pass<&IMG_CommandFilterOps::Name>(f, a...); }); \
  }

// ---- chain operations ---------------------------------------------------------

int Destroy(IMG_CommandFilter* f) {
  // Recorded calls are discarded, not replayed, so a flush or ShowPage has to come first if they
  // matter. A failure in one part is remembered in ret while the remaining parts are still
  // released.
  if (!Usable(f)) return -1;
  RopFilter* s = Self(f);
  int ret = 0;
  if (s->reducer != nullptr && IMG_RopReducer_Destroy(s->reducer) != 0) ret = -1;
  s->reducer = nullptr;
  if (s->attribute != nullptr && IMG_DrawingAttribute_Destroy(s->attribute) != 0) ret = -1;
  s->attribute = nullptr;
  IMG_CommandFilter_DestroyNext(f);
  // Last of all, because the rest of the chain is reached through this record. The context must
  // still be alive, as its services take the block back.
  IMG_Sys_Free(Ctx(f)->services, s);
  return ret;
}

int ShowPage(IMG_CommandFilter* f) {
  if (!Usable(f)) return -1;
  RopFilter* s = Self(f);
  int ret = 0;
  if (s->state == kReducing) {
    // The page is about to be shown, so the reducer must settle what it holds and send it on
    // before ShowPage goes down the chain.
    ret = IMG_RopReducer_Finish(s->reducer, f->next);
    DropReducer(s);
  }
  s->state = kIdle;
  // Sent even when finishing failed, so the page still comes out; the failure is reported in the
  // result.
  const int shown = Pass<&IMG_CommandFilterOps::ShowPage>(f);
  return ret == 0 ? shown : -1;
}

int SetRopMode(IMG_CommandFilter* f, int32_t kind, int32_t code) {
  if (!Usable(f)) return -1;
  RopFilter* s = Self(f);
  // Stored before anything can return, so that a re-arm inside the same reduction uses the newest
  // operation.
  s->pendingRopKind = kind;
  s->pendingRopValue = code;
  if (s->state == kReducing) {
    int32_t out = 1;
    const int ret = IMG_RopReducer_SetRopMode(s->reducer, kind, code, f->next, &out);
    // The reducer took the new operation as part of its pattern, so the next filter is not told of
    // it.
    if (ret == 0 && out == 2) return 0;
    // Emitted, replayed or failed: the reduction is over, and the new
    // operation still has to reach the page (or open the next one).
    DropReducer(s);
    s->state = kIdle;
  }
  // Still kRearm only if a replacement came immediately before this call. A reduction that ended
  // just above counts as idle.
  const int before = s->state;
  s->reducer = StartRopReduction(f, kind, code);
  // Nothing will record this operation, so it goes to the next filter now.
  if (s->reducer == nullptr) {
    s->state = kIdle;
    return Pass<&IMG_CommandFilterOps::SetRopMode>(f, kind, code);
  }
  // Calls of an unfinished path have already gone down the chain, outside the reducer. A fresh
  // InitPath is sent so that recording does not begin in the middle of that path; its result is
  // not looked at.
  if (before == kIdle && s->attribute != nullptr && s->attribute->currentPath != nullptr) {
    IMG_ReportError(Ctx(f), "StartRopReduction currentPath != NULL\n");
    Pass<&IMG_CommandFilterOps::InitPath>(f);
  }
  s->state = kReducing;
  // The operation is not passed on here: the reducer was created with it and has charge of it from
  // now on.
  return 0;
}

int DrawImage(IMG_CommandFilter* f, IMG_ImageRecord* record, const uint8_t* mask,
              const uint8_t* palette, const uint8_t* image, const char* file) {
  if (!Usable(f)) return -1;
  // Pixels come either from memory or from a file; both together are refused before anything is
  // flushed.
  if (image != nullptr && file != nullptr) return -1;
  const auto pass = [&] {
    return Pass<&IMG_CommandFilterOps::DrawImage>(f, record, mask, palette, image, file);
  };
  // The recorded form of an image has neither a mask nor a file name, so such an image is treated
  // like an unrecordable call.
  if (file != nullptr || mask != nullptr) {
    if (Self(f)->state == kReducing) Log(f, "DrawImage");
    if (OwnFlush(f) != 0) return -1;
    return pass();
  }
  return Drawing(
      f, [&] { return IMG_Command_DrawImage_Create(Ctx(f), record, nullptr, palette, image, 0); },
      pass);
}

int AddLinePath(IMG_CommandFilter* f, const IMG_Point* points, uint16_t count) {
  if (!Usable(f)) return -1;
  const auto pass = [&] { return Pass<&IMG_CommandFilterOps::AddLinePath>(f, points, count); };
  // The points stay the caller's: the command needs its own.
  IMG_Point* own = nullptr;
  if (count > 0 && points != nullptr) {
    // Eight bytes a point: 3 points take 24, and the largest count, 65535, takes 524280, so the
    // product cannot overflow. With no points, own stays NULL and the command is built without
    // any.
    own = static_cast<IMG_Point*>(IMG_Sys_Alloc(Ctx(f)->services, 8u * count));
    if (own == nullptr) {
      if (Self(f)->state == kReducing) {
        IMG_ReportError(Ctx(f), "%4d:%s no memory\n", f->pageNumber, "AddLinePath");
        IMG_CommandFilter_FlushChain(f);
      }
      // The caller's own array is still intact, so the call can be passed on without the copy.
      return pass();
    }
    std::memcpy(own, points, 8u * count);
  }
  IMG_Command* c = IMG_Command_AddLinePath_Create(Ctx(f), count, own);
  // Only a command that was made takes over the copy; otherwise it is freed here, and State passes
  // on the caller's points.
  if (c == nullptr && own != nullptr) IMG_Sys_Free(Ctx(f)->services, own);
  return State(f, c, pass);
}

}  // namespace

IMG_CommandFilter* IMG_CommandFilterRopReduction_Create(IMG_JobContext* context,
                                                        int32_t pageCount,
                                                        IMG_CommandFilter* next) {
  // A next filter is required because this one cannot draw: whatever it replays, replaces or
  // passes on ends up there.
  if (context == nullptr || context->services == nullptr || next == nullptr) return nullptr;
  void* block = IMG_Sys_Alloc(context->services, sizeof(RopFilter));
  if (block == nullptr) {
    IMG_ReportError(context, "Cannot allocate object %s file = %s line = %d\n",
                    "IMG_CommandFilterRopReduction", "IMG_CommandFilterRopReduction", __LINE__);
    return nullptr;
  }
  // Value-initialised, so reducer and attribute start as NULL and stale as false.
  auto* s = new (block) RopFilter{};
  if (IMG_CommandFilter_Init(&s->head, context, pageCount, next) != 0) {
    // Only the filter's own block is freed; next stays with the caller, as for every NULL result.
    IMG_Sys_Free(context->services, block);
    return nullptr;
  }
  // Must follow the initialisation, which clears the head and its table, and precede the
  // assignments below. EndPage, SetColorParameter and SetLogFont are not replaced, so they go
  // straight on without touching the reduction state.
  IMG_CommandFilter_FillPassThrough(&s->head.ops);
  IMG_CommandFilterOps& o = s->head.ops;
  o.Destroy = Destroy;
  o.Flush = OwnFlush;
  o.ShowPage = ShowPage;
  o.SetRopMode = SetRopMode;
  // Drawing calls.
  o.DrawLine = [](IMG_CommandFilter* f, uint16_t n, IMG_Point* p) {
    return Drawing(f, [&] { return IMG_Command_DrawLine_Create(Ctx(f), n, p); },
                   [&] { return Pass<&IMG_CommandFilterOps::DrawLine>(f, n, p); });
  };
  o.DrawScanline = [](IMG_CommandFilter* f, uint16_t n, IMG_Point* a, uint16_t* b) {
    return Drawing(f, [&] { return IMG_Command_DrawScanline_Create(Ctx(f), n, a, b); },
                   [&] { return Pass<&IMG_CommandFilterOps::DrawScanline>(f, n, a, b); });
  };
  o.DrawRectangle = [](IMG_CommandFilter* f, IMG_Point a, IMG_Point b, int32_t e) {
    return Drawing(f, [&] { return IMG_Command_DrawRectangle_Create(Ctx(f), a, b, e); },
                   [&] { return Pass<&IMG_CommandFilterOps::DrawRectangle>(f, a, b, e); });
  };
  o.DrawRectangleSet = [](IMG_CommandFilter* f, uint16_t n, uint16_t k, float v,
                          const uint16_t* r, const uint16_t* c, const float* h, const float* x,
                          const float* w, uint8_t owned) {
    return Drawing(
        f, [&] { return IMG_Command_DrawRectangleSet_Create(Ctx(f), n, k, v, r, c, h, x, w, owned); },
        [&] { return Pass<&IMG_CommandFilterOps::DrawRectangleSet>(f, n, k, v, r, c, h, x, w, owned); });
  };
  o.DrawEllipse = [](IMG_CommandFilter* f, IMG_Point c, float rx, float ry, float a, float b,
                     int32_t k) {
    // Draw and path calls share one factory for this shape: the last argument is 1 here and 0 in
    // AddEllipsePath. Circles, curves and round rectangles follow the same scheme.
    return Drawing(f, [&] { return IMG_Command_Ellipse_Create(Ctx(f), c, rx, ry, a, b, k, 1); },
                   [&] { return Pass<&IMG_CommandFilterOps::DrawEllipse>(f, c, rx, ry, a, b, k); });
  };
  o.DrawCircle = [](IMG_CommandFilter* f, IMG_Point c, float r, float a, float b, int32_t k) {
    return Drawing(f, [&] { return IMG_Command_Circle_Create(Ctx(f), c, r, a, b, k, 1); },
                   [&] { return Pass<&IMG_CommandFilterOps::DrawCircle>(f, c, r, a, b, k); });
  };
  o.DrawBezier = [](IMG_CommandFilter* f, IMG_Point st, IMG_Point* p, uint16_t n) {
    // The start point is this call's own parameter, so its address is good only until the call
    // returns.
    return Drawing(f, [&] { return IMG_Command_Bezier_Create(Ctx(f), &st, p, n, 1); },
                   [&] { return Pass<&IMG_CommandFilterOps::DrawBezier>(f, st, p, n); });
  };
  o.DrawRoundRectangle = [](IMG_CommandFilter* f, IMG_Point a, IMG_Point b, float rx, float ry) {
    return Drawing(f, [&] { return IMG_Command_RoundRectangle_Create(Ctx(f), a, b, rx, ry, 1); },
                   [&] { return Pass<&IMG_CommandFilterOps::DrawRoundRectangle>(f, a, b, rx, ry); });
  };
  o.DrawImage = DrawImage;
  // Path, attribute and clip calls.
  o.InitPath = [](IMG_CommandFilter* f) {
    // The command is an argument and thus built before State can check the filter, hence the extra
    // Usable test here and in the calls below.
    return State(f, Usable(f) ? IMG_Command_InitPath_Create(Ctx(f)) : nullptr,
                 [&] { return Pass<&IMG_CommandFilterOps::InitPath>(f); });
  };
  o.MovePoint = [](IMG_CommandFilter* f, IMG_Point p) {
    return State(f, Usable(f) ? IMG_Command_MovePoint_Create(Ctx(f), p) : nullptr,
                 [&] { return Pass<&IMG_CommandFilterOps::MovePoint>(f, p); });
  };
  o.AddRectanglePath = [](IMG_CommandFilter* f, IMG_Point p) {
    return State(f, Usable(f) ? IMG_Command_AddRectanglePath_Create(Ctx(f), p) : nullptr,
                 [&] { return Pass<&IMG_CommandFilterOps::AddRectanglePath>(f, p); });
  };
  o.AddLinePath = AddLinePath;
  o.AddEllipsePath = [](IMG_CommandFilter* f, IMG_Point c, float rx, float ry, float a, float b,
                        int32_t k) {
    return State(f, Usable(f) ? IMG_Command_Ellipse_Create(Ctx(f), c, rx, ry, a, b, k, 0) : nullptr,
                 [&] { return Pass<&IMG_CommandFilterOps::AddEllipsePath>(f, c, rx, ry, a, b, k); });
  };
  o.AddCirclePath = [](IMG_CommandFilter* f, IMG_Point c, float r, float a, float b, int32_t k) {
    return State(f, Usable(f) ? IMG_Command_Circle_Create(Ctx(f), c, r, a, b, k, 0) : nullptr,
                 [&] { return Pass<&IMG_CommandFilterOps::AddCirclePath>(f, c, r, a, b, k); });
  };
  o.AddBezierPath = [](IMG_CommandFilter* f, IMG_Point* p, uint16_t n) {
    // A curve added to a path comes without a start point of its own, so NULL takes its place.
    return State(f, Usable(f) ? IMG_Command_Bezier_Create(Ctx(f), nullptr, p, n, 0) : nullptr,
                 [&] { return Pass<&IMG_CommandFilterOps::AddBezierPath>(f, p, n); });
  };
  o.AddRoundRectanglePath = [](IMG_CommandFilter* f, IMG_Point a, IMG_Point b, float rx,
                               float ry) {
    return State(f, Usable(f) ? IMG_Command_RoundRectangle_Create(Ctx(f), a, b, rx, ry, 0) : nullptr,
                 [&] { return Pass<&IMG_CommandFilterOps::AddRoundRectanglePath>(f, a, b, rx, ry); });
  };
  o.ClosePath = [](IMG_CommandFilter* f) {
    return State(f, Usable(f) ? IMG_Command_ClosePath_Create(Ctx(f)) : nullptr,
                 [&] { return Pass<&IMG_CommandFilterOps::ClosePath>(f); });
  };
  // Although it draws, this call goes through State, because the attribute that tracks the current
  // path has to see it.
  o.DrawPath = [](IMG_CommandFilter* f) {
    return State(f, Usable(f) ? IMG_Command_DrawPath_Create(Ctx(f)) : nullptr,
                 [&] { return Pass<&IMG_CommandFilterOps::DrawPath>(f); });
  };
  o.InitClip = [](IMG_CommandFilter* f) {
    return State(f, Usable(f) ? IMG_Command_InitClip_Create(Ctx(f)) : nullptr,
                 [&] { return Pass<&IMG_CommandFilterOps::InitClip>(f); });
  };
  o.SetRectangleClip = [](IMG_CommandFilter* f, int32_t m, IMG_Point a, IMG_Point b) {
    return State(f, Usable(f) ? IMG_Command_SetRectangleClip_Create(Ctx(f), m, a, b) : nullptr,
                 [&] { return Pass<&IMG_CommandFilterOps::SetRectangleClip>(f, m, a, b); });
  };
  o.ClipPath = [](IMG_CommandFilter* f, int32_t m) {
    return State(f, Usable(f) ? IMG_Command_ClipPath_Create(Ctx(f), m) : nullptr,
                 [&] { return Pass<&IMG_CommandFilterOps::ClipPath>(f, m); });
  };
  o.SetSolidColor = [](IMG_CommandFilter* f, int32_t t, int32_t sp, const uint8_t* c) {
    return State(f, Usable(f) ? IMG_Command_SetSolidColor_Create(Ctx(f), t, sp, c) : nullptr,
                 [&] { return Pass<&IMG_CommandFilterOps::SetSolidColor>(f, t, sp, c); });
  };
  o.SetHatchPattern = [](IMG_CommandFilter* f, int32_t t, const IMG_HatchRecord* h) {
    return State(f, Usable(f) ? IMG_Command_SetHatchPattern_Create(Ctx(f), t, h) : nullptr,
                 [&] { return Pass<&IMG_CommandFilterOps::SetHatchPattern>(f, t, h); });
  };
  o.SetMaskPattern = [](IMG_CommandFilter* f, int32_t t, const IMG_MaskPatternRecord* r,
                        const uint8_t* b) {
    return State(f, Usable(f) ? IMG_Command_SetMaskPattern_Create(Ctx(f), t, r, b, 0) : nullptr,
                 [&] { return Pass<&IMG_CommandFilterOps::SetMaskPattern>(f, t, r, b); });
  };
  o.SetRasterPattern = [](IMG_CommandFilter* f, int32_t t, const IMG_RasterPatternRecord* r,
                          const uint8_t* b) {
    return State(f, Usable(f) ? IMG_Command_SetRasterPattern_Create(Ctx(f), t, r, b) : nullptr,
                 [&] { return Pass<&IMG_CommandFilterOps::SetRasterPattern>(f, t, r, b); });
  };
  o.SetDrawMode = [](IMG_CommandFilter* f, int32_t v) {
    return State(f, Usable(f) ? IMG_Command_SetDrawMode_Create(Ctx(f), v) : nullptr,
                 [&] { return Pass<&IMG_CommandFilterOps::SetDrawMode>(f, v); });
  };
  o.SetFillMode = [](IMG_CommandFilter* f, int32_t v) {
    return State(f, Usable(f) ? IMG_Command_SetFillRule_Create(Ctx(f), v) : nullptr,
                 [&] { return Pass<&IMG_CommandFilterOps::SetFillMode>(f, v); });
  };
  o.SetLineWidth = [](IMG_CommandFilter* f, float v) {
    return State(f, Usable(f) ? IMG_Command_SetStrokeWidth_Create(Ctx(f), v) : nullptr,
                 [&] { return Pass<&IMG_CommandFilterOps::SetLineWidth>(f, v); });
  };
  o.SetLineCap = [](IMG_CommandFilter* f, int32_t v) {
    return State(f, Usable(f) ? IMG_Command_SetCapStyle_Create(Ctx(f), v) : nullptr,
                 [&] { return Pass<&IMG_CommandFilterOps::SetLineCap>(f, v); });
  };
  o.SetLineJoin = [](IMG_CommandFilter* f, int32_t v) {
    return State(f, Usable(f) ? IMG_Command_SetJoinStyle_Create(Ctx(f), v) : nullptr,
                 [&] { return Pass<&IMG_CommandFilterOps::SetLineJoin>(f, v); });
  };
  o.SetMiterLimit = [](IMG_CommandFilter* f, float v) {
    return State(f, Usable(f) ? IMG_Command_SetMiterLimit_Create(Ctx(f), v) : nullptr,
                 [&] { return Pass<&IMG_CommandFilterOps::SetMiterLimit>(f, v); });
  };
  o.SetLineType = [](IMG_CommandFilter* f, uint8_t t, float off, uint16_t n, float* d) {
    // A style the command cannot carry as given goes on unchanged.
    const bool dashed = t >= 2;
    // Types from 2 up need a dash array and a count; types 0 and 1 must come without an array.
    // Type 2 with count 0 therefore makes no command, and State flushes any recording and passes
    // the arguments on.
    return State(
        f, Usable(f) && (dashed ? d != nullptr && n != 0 : d == nullptr)
               ? IMG_Command_SetLineStyle_Create(Ctx(f), t, off, n, d)
               : nullptr,
        [&] { return Pass<&IMG_CommandFilterOps::SetLineType>(f, t, off, n, d); });
  };
  o.SetMatrix = [](IMG_CommandFilter* f, float a, float b, float c, float d, float e, float g) {
    return State(f, Usable(f) ? IMG_Command_SetMatrix_Create(Ctx(f), IMG_Matrix{a, b, c, d, e, g})
                              : nullptr,
                 [&] { return Pass<&IMG_CommandFilterOps::SetMatrix>(f, a, b, c, d, e, g); });
  };
  // Calls that cannot be recorded.
  o.DrawImageMask = UNRECORDABLE(DrawImageMask);
  o.DrawFont = UNRECORDABLE(DrawFont);
  o.DrawCodeFont = UNRECORDABLE(DrawCodeFont);
  o.DrawDataFont = UNRECORDABLE(DrawDataFont);
  o.StartFontRegister = UNRECORDABLE(StartFontRegister);
  o.EndFontRegister = UNRECORDABLE(EndFontRegister);
  // The caller expects its answer through the two pointers at once, so this call could not wait in
  // a recording.
  o.GetFontRegister = UNRECORDABLE(GetFontRegister);
  o.SetClipRegion = UNRECORDABLE(SetClipRegion);
  o.OffsetClip = UNRECORDABLE(OffsetClip);
  o.SaveClip = UNRECORDABLE(SaveClip);
  o.RestoreClip = UNRECORDABLE(RestoreClip);
  o.StartClip = UNRECORDABLE(StartClip);
  o.EndClip = UNRECORDABLE(EndClip);
  o.SetGraphicMode = UNRECORDABLE(SetGraphicMode);
  o.AdjustStroke = UNRECORDABLE(AdjustStroke);
  o.StartFixedTag = UNRECORDABLE(StartFixedTag);
  o.EndFixedTag = UNRECORDABLE(EndFixedTag);
  // The starting pair is one that PlainCopy accepts. Rearm never sees it, since a re-arm needs an
  // earlier reduction and only SetRopMode opens the first one.
  s->pendingRopKind = 0;
  s->pendingRopValue = 13;
  s->state = kIdle;
  // A NULL result is no failure of the filter: StartRopReduction then refuses every reduction and
  // the calls pass through.
  s->attribute = IMG_DrawingAttribute_CreateDefault(context);
  return &s->head;
}
