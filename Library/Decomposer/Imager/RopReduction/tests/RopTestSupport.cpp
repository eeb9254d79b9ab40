/*
 * Builds the two things the reduction tests lean on: a job over its own pool, with each wrapped
 * allocation tracked in one shared Allocations object, and a filter that turns the calls it
 * receives into text. The filter's operations are lambdas that get from the head pointer to the
 * StateFilter, update its State where the call changes something kept, and finish through Log,
 * which also decides the result. Buffers handed over are turned into hex first and returned to the
 * pool afterwards. Two call sequences can then be compared by their State text or by their call
 * lists.
 */
#include "Library/Decomposer/Imager/RopReduction/tests/RopTestSupport.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/tests/TestFolder.h"
#include "rast/sys/IMG_Sys.h"

// The link wraps the pool's allocation and release for this program only.
extern "C" void* __real__Z13IMG_Sys_AllocP7IMG_Sysm(IMG_Sys* sys, std::size_t bytes);
extern "C" void __real__Z12IMG_Sys_FreeP7IMG_SysPv(IMG_Sys* sys, void* block);
// The count moves only while failAt is zero or more, because the first test short-circuits. With
// Reset(2), calls 0 and 1 pass, the third finds 2 == 2 and answers null, and later calls pass
// again since the count has gone beyond 2.
extern "C" void* __wrap__Z13IMG_Sys_AllocP7IMG_Sysm(IMG_Sys* sys, std::size_t bytes) {
  roptest::Allocations& a = roptest::Allocs();
  if (a.failAt >= 0 && a.count++ == a.failAt) {
    a.failed = true;
    return nullptr;
  }
  void* block = __real__Z13IMG_Sys_AllocP7IMG_Sysm(sys, bytes);
  // A null from the real pool is not recorded, so the live set holds real blocks.
  if (block != nullptr) {
    a.live.insert(block);
    a.owner[block] = sys;
  }
  return block;
}
// A block must be in the live set to be freed; a second free finds it gone and aborts before the
// pool can be damaged. Null skips the checks and goes straight on to the real function.
extern "C" void __wrap__Z12IMG_Sys_FreeP7IMG_SysPv(IMG_Sys* sys, void* block) {
  if (block != nullptr) roptest::Allocs().owner.erase(block);
  if (block != nullptr && roptest::Allocs().live.erase(block) == 0) {
    std::fprintf(stderr, "pool block %p freed twice or never allocated\n", block);
    std::abort();
  }
  __real__Z12IMG_Sys_FreeP7IMG_SysPv(sys, block);
}

namespace roptest {

Allocations& Allocs() {
  static Allocations a;
  return a;
}

// Both regions are vectors of 64-bit words, which keeps them aligned to eight bytes. The sizes are
// computed back from the word counts, so a request is rounded down: 100 bytes gives 12 words and a
// region of 96 bytes.
Job::Job(std::size_t bytes) : dl_(bytes / 8), rb_((1u << 17) / 8) {
  void* addresses[2] = {dl_.data(), rb_.data()};
  const std::size_t sizes[2] = {dl_.size() * 8, rb_.size() * 8};
  context_.services = IMG_Sys_Create(addresses, sizes, 2, TST_FolderSlash().c_str());
}

Job::~Job() {
  // Blocks of this pool vanish with it.
  Allocations& a = Allocs();
  // Entries of this pool must go from both containers, or its blocks would look like leaks to a
  // later test. The live entry is erased first because it->first is gone once the owner entry is
  // erased.
  for (auto it = a.owner.begin(); it != a.owner.end();) {
    if (it->second == context_.services) {
      a.live.erase(it->first);
      it = a.owner.erase(it);
    } else {
      ++it;
    }
  }
  IMG_Sys_Destroy(context_.services);
}

// This allocation passes through the wrapper too, so it counts towards failAt and can be the one
// that fails; the caller then gets null and nothing is remembered.
void* Job::Block(const void* bytes, std::size_t n) {
  void* b = IMG_Sys_Alloc(context_.services, n);
  if (b != nullptr) {
    std::memcpy(b, bytes, n);
    made_.insert(b);
  }
  return b;
}

// The live test skips blocks that an adopting call has already freed, which would otherwise abort
// as a double free. The list is emptied at the end, so a block spared because it is in `before` is
// not considered by a later call.
void Job::FreeLeftBuffers(const std::set<void*>& before) {
  for (void* p : made_)
    if (Allocs().live.count(p) != 0 && before.count(p) == 0) IMG_Sys_Free(context_.services, p);
  made_.clear();
}

namespace {

// Null gives "none" while a length of zero gives an empty string, so the two stay apart in a log.
// The bytes 0a ff give "0aff".
std::string Hex(const void* p, std::size_t n) {
  if (p == nullptr) return "none";
  std::string s;
  char b[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", static_cast<const uint8_t*>(p)[i]);
    s += b;
  }
  return s;
}

// Puts a space after each part and drops the last one, so Join(1, 2.5f) gives "1 2.5". Floats
// print with the stream's default six significant digits, so smaller differences vanish from the
// text.
template <typename... T>
std::string Join(const T&... parts) {
  std::ostringstream o;
  ((o << parts << ' '), ...);
  std::string s = o.str();
  if (!s.empty()) s.pop_back();
  return s;
}

std::string Pt(IMG_Point p) { return Join(p.x, p.y); }

StateFilter* F(IMG_CommandFilter* f) { return reinterpret_cast<StateFilter*>(f); }

std::string MatrixText(const State& s) {
  return Join("@", s.m[0], s.m[1], s.m[2], s.m[3], s.m[4], s.m[5]);
}

// Logs the call; -1 when the test asked this operation to fail.
int Log(IMG_CommandFilter* f, const std::string& op, const std::string& args) {
  StateFilter* s = F(f);
  // The call is recorded before the result is chosen, so a call made to fail still appears in the
  // list.
  s->calls.push_back(args.empty() ? op : op + " " + args);
  // An empty failOp matches no operation name. State changes made before Log stay in place even
  // when the answer is -1.
  return s->failOp == op ? -1 : 0;
}

// The block must come from this job's pool and still be live, or the free wrapper aborts.
void Give(IMG_CommandFilter* f, void* block) {
  if (block != nullptr) IMG_Sys_Free(F(f)->job->services, block);
}

// The matrix goes into the path entry but not into the log. MovePoint at 3 4 under the identity is
// kept as "MovePoint 3 4 @ 1 0 0 1 0 0", so the same point added under another matrix compares as
// different.
int AddPath(IMG_CommandFilter* f, const std::string& op, const std::string& args) {
  State& s = F(f)->state;
  s.path.push_back(op + " " + args + " " + MatrixText(s));
  return Log(f, op, args);
}

void Clip(IMG_CommandFilter* f, int32_t mode, const std::string& entry) {
  State& s = F(f)->state;
  // Mode 2 replaces the clip, so earlier entries are dropped; other modes append, and the order of
  // the entries is part of the comparison.
  if (mode == 2) s.clip.clear();
  s.clip.push_back(entry + " mode " + std::to_string(mode));
}

// Target 0 is the fill, 1 the stroke and 2 both; another value leaves both paints as they were.
void SetPaint(IMG_CommandFilter* f, int32_t target, const std::string& paint) {
  State& s = F(f)->state;
  if (target == 0 || target == 2) s.fill = paint;
  if (target == 1 || target == 2) s.stroke = paint;
}

// Space 1 reads one byte and other spaces read three. Three zero bytes in space 0 give "000000",
// so setting that colour produces exactly the paint text a fresh State starts with.
std::string Colour(int32_t space, const uint8_t* c) { return Hex(c, space == 1 ? 1 : 3); }

}  // namespace

// States are equal when they print the same, so a new field takes part in the comparison only once
// Describe prints it.
bool State::operator==(const State& o) const { return Describe() == o.Describe(); }

std::string State::Describe() const {
  std::ostringstream d;
  d << "mode " << drawMode << " rule " << fillRule << " cap " << cap << " join " << join
    << " miter " << miter << " width " << width << " line " << lineType << " " << dashOffset;
  for (float x : dashes) d << " " << x;
  d << " matrix";
  for (float x : m) d << " " << x;
  d << "\nfill " << fill << "\nstroke " << stroke << "\npath:";
  for (const auto& p : path) d << "\n  " << p;
  d << "\nclip:";
  for (const auto& c : clip) d << "\n  " << c;
  return d.str();
}

// The caller owns the result and releases it with DestroyStateFilter; the job must outlive the
// filter, since buffers are freed through its pool.
StateFilter* CreateStateFilter(IMG_JobContext* job) {
  auto* s = new StateFilter{};
  s->job = job;
  s->head.context = job;  // a last filter: no next
  s->head.pageNumber = 1;
  IMG_CommandFilterOps& o = s->head.ops;
  o.Flush = [](IMG_CommandFilter* f) { return Log(f, "Flush", ""); };
  o.ShowPage = [](IMG_CommandFilter* f) { return Log(f, "ShowPage", ""); };
  o.DrawLine = [](IMG_CommandFilter* f, uint16_t n, IMG_Point* p) {
    // The text has to be made before Give, as the points are unreadable once freed. The result is
    // held in r so the buffer is returned even when the operation is told to fail.
    const int r = Log(f, "DrawLine", Join(n, Hex(p, 8u * n)));
    Give(f, p);
    return r;
  };
  o.DrawScanline = [](IMG_CommandFilter* f, uint16_t n, IMG_Point* a, uint16_t* b) {
    const int r = Log(f, "DrawScanline", Join(n, Hex(a, 8u * n), Hex(b, 2u * n)));
    Give(f, a);
    Give(f, b);
    return r;
  };
  o.DrawRectangle = [](IMG_CommandFilter* f, IMG_Point a, IMG_Point b, int32_t e) {
    return Log(f, "DrawRectangle", Join(Pt(a), Pt(b), e));
  };
  o.DrawRectangleSet = [](IMG_CommandFilter* f, uint16_t n, uint16_t k, float v,
                          const uint16_t* rows, const uint16_t* cols, const float* h,
                          const float* x, const float* w, uint8_t owned) {
    // The first three arrays hold k entries and the last two hold n, with 2 bytes for rows and
    // columns and 4 for the floats.
    const int r = Log(f, "DrawRectangleSet",
                      Join(n, k, v, Hex(rows, 2u * k), Hex(cols, 2u * k), Hex(h, 4u * k),
                           Hex(x, 4u * n), Hex(w, 4u * n)));
    // With owned at zero the arrays still belong to the caller and must not be freed here.
    if (owned)
      for (const void* b : {static_cast<const void*>(rows), static_cast<const void*>(cols),
                            static_cast<const void*>(h), static_cast<const void*>(x),
                            static_cast<const void*>(w)})
        Give(f, const_cast<void*>(b));
    return r;
  };
  o.DrawEllipse = [](IMG_CommandFilter* f, IMG_Point c, float rx, float ry, float a, float b,
                     int32_t k) { return Log(f, "DrawEllipse", Join(Pt(c), rx, ry, a, b, k)); };
  o.DrawCircle = [](IMG_CommandFilter* f, IMG_Point c, float r, float a, float b, int32_t k) {
    return Log(f, "DrawCircle", Join(Pt(c), r, a, b, k));
  };
  o.DrawBezier = [](IMG_CommandFilter* f, IMG_Point s, IMG_Point* p, uint16_t n) {
    // Each of the n entries takes 24 bytes, three points of 8 bytes, after the separate start
    // point.
    const int r = Log(f, "DrawBezier", Join(Pt(s), n, Hex(p, 24u * n)));
    Give(f, p);
    return r;
  };
  o.DrawRoundRectangle = [](IMG_CommandFilter* f, IMG_Point a, IMG_Point b, float rx, float ry) {
    return Log(f, "DrawRoundRectangle", Join(Pt(a), Pt(b), rx, ry));
  };
  o.DrawImageMask = [](IMG_CommandFilter* f, IMG_ImageMaskRecord* r, const uint8_t* m) {
    return Log(f, "DrawImageMask", Join(r->x, r->y, r->a, r->d, r->width, r->height,
                                        r->invertedPolarity, Hex(m, std::size_t(r->dataSize))));
  };
  // Mask, palette and image bytes are logged in full, so two images with equal headers but
  // different data differ in the log. The buffers are not taken over, and a missing one reads
  // "none".
  o.DrawImage = [](IMG_CommandFilter* f, IMG_ImageRecord* r, const uint8_t* m, const uint8_t* p,
                   const uint8_t* i, const char* file) {
    return Log(f, "DrawImage",
               Join(r->x, r->y, r->a, r->d, r->width, r->height, r->colourSpace, r->bitsPerPixel,
                    Hex(m, std::size_t(r->maskSize)), Hex(p, std::size_t(r->paletteByteSize)),
                    Hex(i, std::size_t(r->imageSize)), file != nullptr ? file : "nofile"));
  };
  o.InitPath = [](IMG_CommandFilter* f) {
    F(f)->state.path.clear();
    return Log(f, "InitPath", "");
  };
  o.MovePoint = [](IMG_CommandFilter* f, IMG_Point p) { return AddPath(f, "MovePoint", Pt(p)); };
  o.AddRectanglePath = [](IMG_CommandFilter* f, IMG_Point p) {
    return AddPath(f, "AddRectanglePath", Pt(p));
  };
  // These points stay with the caller, unlike those of AddBezierPath, which are freed once logged.
  o.AddLinePath = [](IMG_CommandFilter* f, const IMG_Point* p, uint16_t n) {
    return AddPath(f, "AddLinePath", Join(n, Hex(p, 8u * n)));
  };
  o.AddEllipsePath = [](IMG_CommandFilter* f, IMG_Point c, float rx, float ry, float a, float b,
                        int32_t k) { return AddPath(f, "AddEllipsePath", Join(Pt(c), rx, ry, a, b, k)); };
  o.AddCirclePath = [](IMG_CommandFilter* f, IMG_Point c, float r, float a, float b, int32_t k) {
    return AddPath(f, "AddCirclePath", Join(Pt(c), r, a, b, k));
  };
  o.AddBezierPath = [](IMG_CommandFilter* f, IMG_Point* p, uint16_t n) {
    const int r = AddPath(f, "AddBezierPath", Join(n, Hex(p, 24u * n)));
    Give(f, p);
    return r;
  };
  o.AddRoundRectanglePath = [](IMG_CommandFilter* f, IMG_Point a, IMG_Point b, float rx,
                               float ry) {
    return AddPath(f, "AddRoundRectanglePath", Join(Pt(a), Pt(b), rx, ry));
  };
  o.ClosePath = [](IMG_CommandFilter* f) { return AddPath(f, "ClosePath", ""); };
  // Drawing uses the path up: the entries, with their matrices, move into the log and the state's
  // path ends empty.
  o.DrawPath = [](IMG_CommandFilter* f) {
    State& s = F(f)->state;
    std::string drawn;
    for (const auto& p : s.path) drawn += "[" + p + "]";
    s.path.clear();
    return Log(f, "DrawPath", drawn);
  };
  o.InitClip = [](IMG_CommandFilter* f) {
    F(f)->state.clip.clear();
    return Log(f, "InitClip", "");
  };
  o.SetRectangleClip = [](IMG_CommandFilter* f, int32_t mode, IMG_Point a, IMG_Point b) {
    // The matrix in force is stored with the rectangle, so equal corners under different matrices
    // are different clips, though the logged call shows the corners alone.
    Clip(f, mode, "rect " + Join(Pt(a), Pt(b)) + " " + MatrixText(F(f)->state));
    return Log(f, "SetRectangleClip", Join(mode, Pt(a), Pt(b)));
  };
  // The path entries already carry their matrices, so none is added here. The path is emptied, as
  // in DrawPath.
  o.ClipPath = [](IMG_CommandFilter* f, int32_t mode) {
    State& s = F(f)->state;
    std::string shape = "path";
    for (const auto& p : s.path) shape += " [" + p + "]";
    s.path.clear();
    Clip(f, mode, shape);
    return Log(f, "ClipPath", std::to_string(mode));
  };
  // These four calls are logged without touching state.clip, so saving and restoring shows up in
  // the call list and not in a State comparison.
  o.SaveClip = [](IMG_CommandFilter* f) { return Log(f, "SaveClip", ""); };
  o.RestoreClip = [](IMG_CommandFilter* f) { return Log(f, "RestoreClip", ""); };
  o.StartClip = [](IMG_CommandFilter* f) { return Log(f, "StartClip", ""); };
  o.EndClip = [](IMG_CommandFilter* f) { return Log(f, "EndClip", ""); };
  o.SetSolidColor = [](IMG_CommandFilter* f, int32_t t, int32_t space, const uint8_t* c) {
    SetPaint(f, t, Join("solid", space, Colour(space, c)));
    return Log(f, "SetSolidColor", Join(t, space, Colour(space, c)));
  };
  o.SetHatchPattern = [](IMG_CommandFilter* f, int32_t t, const IMG_HatchRecord* h) {
    // One text serves both the state and the log, so the paint kept and the paint logged cannot
    // drift apart.
    const std::string d =
        Join("hatch", Pt(h->start), h->foregroundSpace, Colour(h->foregroundSpace, h->foreground),
             h->backgroundSpace, Colour(h->backgroundSpace, h->background), h->polarity,
             h->transparent, h->hatch, h->patternId);
    SetPaint(f, t, d);
    return Log(f, "SetHatchPattern", Join(t, d));
  };
  o.SetMaskPattern = [](IMG_CommandFilter* f, int32_t t, const IMG_MaskPatternRecord* m,
                        const uint8_t* bits) {
    // The pattern bits are part of the text, so two patterns with the same patternId but different
    // bits do not compare equal.
    const std::string d =
        Join("mask", Pt(m->start), m->foregroundSpace, Colour(m->foregroundSpace, m->foreground),
             m->backgroundSpace, Colour(m->backgroundSpace, m->background), m->polarity,
             m->transparent, m->width, m->height, m->rowBytes, m->size, m->patternId,
             Hex(bits, std::size_t(m->size)));
    SetPaint(f, t, d);
    return Log(f, "SetMaskPattern", Join(t, d));
  };
  o.SetRasterPattern = [](IMG_CommandFilter* f, int32_t t, const IMG_RasterPatternRecord* r,
                          const uint8_t* bits) {
    const std::string d = Join("raster", Pt(r->start), r->colourSpace, r->depth, r->width,
                               r->height, r->order, r->size, r->patternId,
                               Hex(bits, std::size_t(r->size)));
    SetPaint(f, t, d);
    return Log(f, "SetRasterPattern", Join(t, d));
  };
  o.SetDrawMode = [](IMG_CommandFilter* f, int32_t v) {
    F(f)->state.drawMode = v;
    return Log(f, "SetDrawMode", std::to_string(v));
  };
  // State has no field for the raster operation, so sequences that differ only in these calls
  // still end in equal states.
  o.SetRopMode = [](IMG_CommandFilter* f, int32_t k, int32_t v) {
    return Log(f, "SetRopMode", Join(k, v));
  };
  o.SetFillMode = [](IMG_CommandFilter* f, int32_t v) {
    F(f)->state.fillRule = v;
    return Log(f, "SetFillMode", std::to_string(v));
  };
  o.SetLineWidth = [](IMG_CommandFilter* f, float v) {
    F(f)->state.width = v;
    return Log(f, "SetLineWidth", Join(v));
  };
  o.SetLineCap = [](IMG_CommandFilter* f, int32_t v) {
    F(f)->state.cap = v;
    return Log(f, "SetLineCap", std::to_string(v));
  };
  o.SetLineJoin = [](IMG_CommandFilter* f, int32_t v) {
    F(f)->state.join = v;
    return Log(f, "SetLineJoin", std::to_string(v));
  };
  o.SetMiterLimit = [](IMG_CommandFilter* f, float v) {
    F(f)->state.miter = v;
    return Log(f, "SetMiterLimit", Join(v));
  };
  o.SetLineType = [](IMG_CommandFilter* f, uint8_t type, float offset, uint16_t n, float* d) {
    State& s = F(f)->state;
    // Solid lines keep no pattern, as on the page.
    s.lineType = type;
    s.dashOffset = type < 2 ? 0.0f : offset;
    // The dashes are copied before Give frees d, and a null d gives an empty range. Type 1 with
    // offset 5 and two dashes keeps offset 0 and no dashes, while the log still shows what was
    // passed.
    s.dashes.assign(d, d == nullptr || type < 2 ? d : d + n);
    // The type is widened to int because the stream would print a uint8_t as a character.
    const int r = Log(f, "SetLineType", Join(int(type), offset, n, Hex(d, 4u * n)));
    Give(f, d);
    return r;
  };
  o.SetMatrix = [](IMG_CommandFilter* f, float a, float b, float c, float d, float e, float g) {
    // The six values replace the matrix; they are not multiplied into the one before.
    float* m = F(f)->state.m;
    m[0] = a, m[1] = b, m[2] = c, m[3] = d, m[4] = e, m[5] = g;
    return Log(f, "SetMatrix", Join(a, b, c, d, e, g));
  };
  return s;
}

void DestroyStateFilter(StateFilter* f) { delete f; }

}  // namespace roptest
