#include "Library/Decomposer/Imager/tests/ImagerTestKit.h"

#include <new>
#include <type_traits>

#include "Library/Decomposer/Imager/IMG_JobContext.h"
#include "platform/tests/TestFolder.h"
#include "rast/sys/IMG_Sys.h"

namespace imgtest {
namespace {

// Set by JobFixture or RecordingScope. Only Answer copes with null; the other users dereference it
// at once.
Recording* gRecording = nullptr;
// Read by CreateRenderer alone. A RecordingScope does not set it, so making a renderer needs a
// live JobFixture.
JobFixture* gFixture = nullptr;

// Sorts one argument by its type: a point becomes two values, a pointer is kept as an address
// without being read, and the rest become doubles. Arguments (point 3,4; 5; pointer p) give values
// {3, 4, 5} and pointers {p}, so an index into values counts a point twice and skips pointers.
template <typename T>
void Put(Call& c, T v) {
  if constexpr (std::is_same_v<T, IMG_Point>) {
    c.values.push_back(v.x);
    c.values.push_back(v.y);
  } else if constexpr (std::is_pointer_v<T>) {
    c.pointers.push_back(static_cast<const void*>(v));
  } else {
    c.values.push_back(static_cast<double>(v));
  }
}

// The operation is already in the recording when this is asked, so a call made to fail can still
// be found there.
int Answer(const Call& c) {
  return gRecording != nullptr && gRecording->failOp == c.op ? -1 : 0;
}

// The reference points into the calls vector and is good only until the next NewCall, which may
// move the elements.
Call& NewCall(const char* op) {
  gRecording->calls.push_back(Call{});
  gRecording->calls.back().op = op;
  return gRecording->calls.back();
}

// Frees through the filter's own context, so the block must have been allocated from the same
// services.
void Give(IMG_CommandFilter* f, void* block) {
  if (block != nullptr) IMG_Sys_Free(f->context->services, block);
}

// Declared without a body: a member whose signature does not fit the specialisation below fails to
// compile.
template <typename Member, Member member>
struct Rec;

// Takes the argument list apart from the member pointer's type. The member itself is also a
// template argument, so two operations with the same signature still get separate classes and
// separate names.
template <typename... A, int (*IMG_CommandFilterOps::*member)(IMG_CommandFilter*, A...)>
struct Rec<int (*IMG_CommandFilterOps::*)(IMG_CommandFilter*, A...), member> {
  // One name per operation, shared by every recording filter; Record fills it in.
  static const char* name;
  static int Call(IMG_CommandFilter* f, A... args) {
    // A filter without a context is refused and leaves no trace in the recording.
    if (f == nullptr || f->context == nullptr) return -1;
    // Declared with auto because inside Rec the name Call means this function and not the record
    // type. The comma fold below then puts the arguments in from left to right.
    auto& c = NewCall(name);
    (Put(c, args), ...);
    return Answer(c);
  }
};
template <typename... A, int (*IMG_CommandFilterOps::*member)(IMG_CommandFilter*, A...)>
const char* Rec<int (*IMG_CommandFilterOps::*)(IMG_CommandFilter*, A...), member>::name = "";

// The compiler picks the matching recorder from the member pointer alone, so adding an operation
// takes one line in CreateRecordingFilter.
template <auto member>
auto Record(IMG_CommandFilterOps* ops, const char* name) {
  using R = Rec<decltype(member), member>;
  R::name = name;
  ops->*member = R::Call;
}

// Receivers own the buffers handed to them.
int DrawLine(IMG_CommandFilter* f, uint16_t n, IMG_Point* p) {
  auto& c = NewCall("DrawLine");
  c.values.push_back(n);
  // Copied before Give frees the buffer; the recording never points into it.
  c.points.assign(p, p + n);
  Give(f, p);
  return Answer(c);
}
int DrawScanline(IMG_CommandFilter* f, uint16_t n, IMG_Point* p, uint16_t* l) {
  auto& c = NewCall("DrawScanline");
  c.values.push_back(n);
  c.points.assign(p, p + n);
  // Points and lengths are separate blocks of n entries each, and both are freed.
  c.lengths.assign(l, l + n);
  Give(f, p);
  Give(f, l);
  return Answer(c);
}
int DrawBezier(IMG_CommandFilter* f, IMG_Point s, IMG_Point* p, uint16_t n) {
  auto& c = NewCall("DrawBezier");
  Put(c, s);
  c.values.push_back(n);
  // n counts curves, each with three further points after the start: n = 2 copies six points.
  c.points.assign(p, p + 3 * n);
  Give(f, p);
  return Answer(c);
}
int AddBezierPath(IMG_CommandFilter* f, IMG_Point* p, uint16_t n) {
  auto& c = NewCall("AddBezierPath");
  c.values.push_back(n);
  // Three points per curve as in DrawBezier, but no start point is passed or recorded.
  c.points.assign(p, p + 3 * n);
  Give(f, p);
  return Answer(c);
}
int AddLinePath(IMG_CommandFilter*, const IMG_Point* p, uint16_t n) {
  auto& c = NewCall("AddLinePath");
  c.values.push_back(n);
  c.points.assign(p, p + n);  // the caller keeps its points
  return Answer(c);
}
int SetLineType(IMG_CommandFilter* f, uint8_t type, float offset, uint16_t n, float* dashes) {
  auto& c = NewCall("SetLineType");
  c.values = {double(type), offset, double(n)};
  c.pointers.push_back(dashes);
  // Null dashes are accepted: the null address and n are still recorded and floats stays empty. A
  // non-null address in pointers is good for comparison only, since the block is freed below.
  if (dashes != nullptr) c.floats.assign(dashes, dashes + n);
  Give(f, dashes);
  return Answer(c);
}
int DrawImage(IMG_CommandFilter*, IMG_ImageRecord* r, const uint8_t* mask,
              const uint8_t* palette, const uint8_t* image, const char* file) {
  auto& c = NewCall("DrawImage");
  // The record is copied by value, so a test can read it after the caller's own has gone. The
  // pointers are kept as addresses and nothing is freed here.
  c.image = *r;
  c.pointers = {mask, palette, image, file};
  return Answer(c);
}
int DrawImageMask(IMG_CommandFilter*, IMG_ImageMaskRecord* r, const uint8_t* mask) {
  auto& c = NewCall("DrawImageMask");
  c.imageMask = *r;
  c.pointers = {mask};
  return Answer(c);
}
int SetLogFont(IMG_CommandFilter*, IMG_LogFontRecord* r) {
  auto& c = NewCall("SetLogFont");
  // Written into the caller's record before the copy, so both the caller and the recorded font see
  // the answer.
  r->returnedCharSet = 0x80;
  c.font = *r;
  return Answer(c);
}
int DrawCodeFont(IMG_CommandFilter*, IMG_Point* position, const IMG_TextRecord* text,
                 uint16_t flags, const IMG_TextBox* box) {
  auto& c = NewCall("DrawCodeFont");
  c.text = *text;
  // The order is fixed for tests: position at 0 and 1, flags at 2, the box from 3 to 6.
  c.values = {position->x, position->y, double(flags), box->x0, box->y0, box->x1, box->y1};
  return Answer(c);
}
int SetSolidColor(IMG_CommandFilter*, int32_t target, int32_t space, const uint8_t* colour) {
  auto& c = NewCall("SetSolidColor");
  c.values = {double(target), double(space)};
  // Exactly three bytes are read, whatever the colour space.
  c.bytes.assign(colour, colour + 3);
  return Answer(c);
}
int SetHatchPattern(IMG_CommandFilter*, int32_t target, const IMG_HatchRecord* r) {
  auto& c = NewCall("SetHatchPattern");
  c.values = {double(target)};
  c.hatch = *r;
  return Answer(c);
}
int SetMaskPattern(IMG_CommandFilter*, int32_t target, const IMG_MaskPatternRecord* r,
                   const uint8_t* bits) {
  auto& c = NewCall("SetMaskPattern");
  c.values = {double(target)};
  c.mask = *r;
  c.pointers = {bits};
  return Answer(c);
}
int SetRasterPattern(IMG_CommandFilter*, int32_t target, const IMG_RasterPatternRecord* r,
                     const uint8_t* bits) {
  auto& c = NewCall("SetRasterPattern");
  c.values = {double(target)};
  c.raster = *r;
  c.pointers = {bits};
  return Answer(c);
}
// Recorded like the rest, but failOp has no effect on it. The filter is the last of its chain, so
// there is no next one to destroy. It writes to the recording, which must therefore outlive the
// job.
int DestroyRecording(IMG_CommandFilter* f) {
  if (f == nullptr || f->context == nullptr) return -1;
  NewCall("Destroy");
  IMG_Sys_Free(f->context->services, f);
  return 0;
}

// The holding filter: its block is given back by Flush.
struct Holder {
  // Must stay the first member: the operations receive a pointer to it and cast that back to
  // Holder.
  IMG_CommandFilter head;
  // Null once flushed, or when the pool had no room for it.
  void* held;
};
// Frees the block and stops there; the flush is not passed on to the next filter.
int FlushHolder(IMG_CommandFilter* f) {
  auto* h = reinterpret_cast<Holder*>(f);
  ++gRecording->flushes;
  Give(f, h->held);
  // Without this a second flush or the destroy would free the block again.
  h->held = nullptr;
  return 0;
}
int DestroyHolder(IMG_CommandFilter* f) {
  auto* h = reinterpret_cast<Holder*>(f);
  // The rest of the chain goes first, while this filter and its context pointer are still
  // readable; the filter's own block goes last.
  IMG_CommandFilter_DestroyNext(f);
  Give(f, h->held);
  IMG_Sys_Free(f->context->services, f);
  return 0;
}

// The page stand-in keeps nothing but the colour object.
struct FakePage {
  CST_Object* colour;
  // Kept because DestroyPage is given only the page and needs the services to free it.
  IMG_Sys* services;
};
IMG_Page* CreatePage(IMG_JobContext* context, uint16_t, uint16_t, int32_t pageMode) {
  // Noted before the failure test, so a refused page still leaves its mode behind.
  gRecording->lastPageMode = pageMode;
  if (gRecording->failPage) return nullptr;
  auto* p = static_cast<FakePage*>(IMG_Sys_Alloc(context->services, sizeof(FakePage)));
  if (p == nullptr) return nullptr;
  ++gRecording->pagesMade;
  // Only the address matters: tests compare it with the recording's colourObject.
  p->colour = reinterpret_cast<CST_Object*>(&gRecording->colourObject);
  p->services = context->services;
  return reinterpret_cast<IMG_Page*>(p);
}
int DestroyPage(IMG_Page* page) {
  ++gRecording->pagesDestroyed;
  IMG_Sys_Free(reinterpret_cast<FakePage*>(page)->services, page);
  return 0;
}
CST_Object* PageColour(IMG_Page* page) { return reinterpret_cast<FakePage*>(page)->colour; }

// Hands out the fixture's own member, which is why the destroy slot does nothing.
RND_Renderer* CreateRenderer(IMG_Sys*, int32_t, int32_t, int32_t, int32_t, CST_Object*) {
  return reinterpret_cast<RND_Renderer*>(&gFixture->renderer);
}
int RendererNothing(RND_Renderer*) { return 0; }

}  // namespace

IMG_CommandFilter* CreateRecordingFilter(IMG_JobContext* context, int32_t pageCount, IMG_Page*) {
  if (gRecording->failTerminator) return nullptr;
  void* block = IMG_Sys_Alloc(context->services, sizeof(IMG_CommandFilter));
  if (block == nullptr) return nullptr;
  auto* f = new (block) IMG_CommandFilter{};
  // No next filter: this one ends the chain.
  IMG_CommandFilter_Init(f, context, pageCount, nullptr);
  IMG_CommandFilterOps* o = &f->ops;
  Record<&IMG_CommandFilterOps::Destroy>(o, "Destroy");
  Record<&IMG_CommandFilterOps::Flush>(o, "Flush");
  Record<&IMG_CommandFilterOps::ShowPage>(o, "ShowPage");
  Record<&IMG_CommandFilterOps::EndPage>(o, "EndPage");
  Record<&IMG_CommandFilterOps::SetColorParameter>(o, "SetColorParameter");
  Record<&IMG_CommandFilterOps::DrawLine>(o, "DrawLine");
  Record<&IMG_CommandFilterOps::DrawScanline>(o, "DrawScanline");
  Record<&IMG_CommandFilterOps::DrawRectangle>(o, "DrawRectangle");
  Record<&IMG_CommandFilterOps::DrawRectangleSet>(o, "DrawRectangleSet");
  Record<&IMG_CommandFilterOps::DrawEllipse>(o, "DrawEllipse");
  Record<&IMG_CommandFilterOps::DrawCircle>(o, "DrawCircle");
  Record<&IMG_CommandFilterOps::DrawBezier>(o, "DrawBezier");
  Record<&IMG_CommandFilterOps::DrawRoundRectangle>(o, "DrawRoundRectangle");
  Record<&IMG_CommandFilterOps::DrawImageMask>(o, "DrawImageMask");
  Record<&IMG_CommandFilterOps::DrawImage>(o, "DrawImage");
  Record<&IMG_CommandFilterOps::DrawFont>(o, "DrawFont");
  Record<&IMG_CommandFilterOps::SetLogFont>(o, "SetLogFont");
  Record<&IMG_CommandFilterOps::DrawCodeFont>(o, "DrawCodeFont");
  Record<&IMG_CommandFilterOps::DrawDataFont>(o, "DrawDataFont");
  Record<&IMG_CommandFilterOps::StartFontRegister>(o, "StartFontRegister");
  Record<&IMG_CommandFilterOps::EndFontRegister>(o, "EndFontRegister");
  Record<&IMG_CommandFilterOps::GetFontRegister>(o, "GetFontRegister");
  Record<&IMG_CommandFilterOps::InitPath>(o, "InitPath");
  Record<&IMG_CommandFilterOps::MovePoint>(o, "MovePoint");
  Record<&IMG_CommandFilterOps::AddRectanglePath>(o, "AddRectanglePath");
  Record<&IMG_CommandFilterOps::AddLinePath>(o, "AddLinePath");
  Record<&IMG_CommandFilterOps::AddEllipsePath>(o, "AddEllipsePath");
  Record<&IMG_CommandFilterOps::AddCirclePath>(o, "AddCirclePath");
  Record<&IMG_CommandFilterOps::AddBezierPath>(o, "AddBezierPath");
  Record<&IMG_CommandFilterOps::AddRoundRectanglePath>(o, "AddRoundRectanglePath");
  Record<&IMG_CommandFilterOps::ClosePath>(o, "ClosePath");
  Record<&IMG_CommandFilterOps::DrawPath>(o, "DrawPath");
  Record<&IMG_CommandFilterOps::InitClip>(o, "InitClip");
  Record<&IMG_CommandFilterOps::SetRectangleClip>(o, "SetRectangleClip");
  Record<&IMG_CommandFilterOps::SetClipRegion>(o, "SetClipRegion");
  Record<&IMG_CommandFilterOps::ClipPath>(o, "ClipPath");
  Record<&IMG_CommandFilterOps::OffsetClip>(o, "OffsetClip");
  Record<&IMG_CommandFilterOps::SaveClip>(o, "SaveClip");
  Record<&IMG_CommandFilterOps::RestoreClip>(o, "RestoreClip");
  Record<&IMG_CommandFilterOps::StartClip>(o, "StartClip");
  Record<&IMG_CommandFilterOps::EndClip>(o, "EndClip");
  Record<&IMG_CommandFilterOps::SetSolidColor>(o, "SetSolidColor");
  Record<&IMG_CommandFilterOps::SetHatchPattern>(o, "SetHatchPattern");
  Record<&IMG_CommandFilterOps::SetMaskPattern>(o, "SetMaskPattern");
  Record<&IMG_CommandFilterOps::SetRasterPattern>(o, "SetRasterPattern");
  Record<&IMG_CommandFilterOps::SetDrawMode>(o, "SetDrawMode");
  Record<&IMG_CommandFilterOps::SetRopMode>(o, "SetRopMode");
  Record<&IMG_CommandFilterOps::SetFillMode>(o, "SetFillMode");
  Record<&IMG_CommandFilterOps::SetLineWidth>(o, "SetLineWidth");
  Record<&IMG_CommandFilterOps::SetLineCap>(o, "SetLineCap");
  Record<&IMG_CommandFilterOps::SetLineJoin>(o, "SetLineJoin");
  Record<&IMG_CommandFilterOps::SetMiterLimit>(o, "SetMiterLimit");
  Record<&IMG_CommandFilterOps::SetLineType>(o, "SetLineType");
  Record<&IMG_CommandFilterOps::SetGraphicMode>(o, "SetGraphicMode");
  Record<&IMG_CommandFilterOps::AdjustStroke>(o, "AdjustStroke");
  Record<&IMG_CommandFilterOps::SetMatrix>(o, "SetMatrix");
  Record<&IMG_CommandFilterOps::StartFixedTag>(o, "StartFixedTag");
  Record<&IMG_CommandFilterOps::EndFixedTag>(o, "EndFixedTag");
  // These replace the general recorders set above, so they must come after them. They copy what an
  // argument points to, free the buffers they are given, or write an answer back, none of which
  // the general recorder does.
  o->Destroy = DestroyRecording;
  o->DrawLine = DrawLine;
  o->DrawScanline = DrawScanline;
  o->DrawBezier = DrawBezier;
  o->AddBezierPath = AddBezierPath;
  o->AddLinePath = AddLinePath;
  o->SetLineType = SetLineType;
  o->DrawImage = DrawImage;
  o->DrawImageMask = DrawImageMask;
  o->SetLogFont = SetLogFont;
  o->DrawCodeFont = DrawCodeFont;
  o->SetSolidColor = SetSolidColor;
  o->SetHatchPattern = SetHatchPattern;
  o->SetMaskPattern = SetMaskPattern;
  o->SetRasterPattern = SetRasterPattern;
  // Counted on success only; a refused or unallocated filter returns earlier.
  ++gRecording->terminators;
  return f;
}

IMG_CommandFilter* CreateHoldingFilter(IMG_JobContext* context, int32_t pageCount,
                                       IMG_CommandFilter* next) {
  if (gRecording->failHolder) return nullptr;
  void* block = IMG_Sys_Alloc(context->services, sizeof(Holder));
  if (block == nullptr) return nullptr;
  auto* h = new (block) Holder{};
  IMG_CommandFilter_Init(&h->head, context, pageCount, next);
  // Fills the whole table, so it has to run before the two operations below are put in.
  IMG_CommandFilter_FillPassThrough(&h->head.ops);
  h->head.ops.Flush = FlushHolder;
  h->head.ops.Destroy = DestroyHolder;
  // A failed allocation does not fail the filter: held stays null and Give skips it.
  h->held = IMG_Sys_Alloc(context->services, static_cast<std::size_t>(gRecording->heldBytes));
  return &h->head;
}

namespace {
// Has static lifetime because the component table keeps a pointer to it after Components returns.
constexpr IMG_CommandFilterCreator kHolding[] = {CreateHoldingFilter};
}

IMG_JobComponents Components(bool holding) {
  // Starts from the defaults, so whatever is not replaced below remains the real component.
  IMG_JobComponents c = *IMG_JobComponents_Default();
  c.createRenderer = CreateRenderer;
  c.destroyRenderer = RendererNothing;
  c.startRendererJob = RendererNothing;
  c.endRendererJob = RendererNothing;
  c.renderPage = pmtest::RecordRender;
  FontProcessorDouble::Install(&c);
  c.createPage = CreatePage;
  c.destroyPage = DestroyPage;
  c.pageColorObject = PageColour;
  c.createTerminator = CreateRecordingFilter;
  c.filterCreators = holding ? kHolding : nullptr;
  c.filterCreatorCount = holding ? 1 : 0;
  return c;
}

// The former recording is remembered, so scopes can nest as long as they end in reverse order.
RecordingScope::RecordingScope(Recording* r) : previous(gRecording) { gRecording = r; }
RecordingScope::~RecordingScope() { gRecording = previous; }

const Call* Recording::Last(const std::string& op) const {
  // Searches from the newest call back. The result points into calls and goes stale when another
  // call is recorded.
  for (auto it = calls.rbegin(); it != calls.rend(); ++it)
    if (it->op == op) return &*it;
  return nullptr;
}

std::vector<std::string> Recording::Ops() const {
  std::vector<std::string> out;
  for (const Call& c : calls) out.push_back(c.op);
  return out;
}

// The buffers are vectors of 64-bit words to keep them aligned to eight bytes. Sizes are divided
// by 8 here and multiplied back for the job, so a dlBytes that is not a multiple of 8 is rounded
// down.
JobFixture::JobFixture(bool holding, std::size_t dlBytes)
    : dl(dlBytes / 8), rb((1u << 20) / 8), components(Components(holding)) {
  gRecording = &recording;
  gFixture = this;
  job = IMG_Imager_CreateJobWith(&components, dl.data(), dl.size() * 8, nullptr, 0, rb.data(),
                                 rb.size() * 8, 600, 600, 600, 600, 300, 300, 200, 200, TST_FolderSlash().c_str(),
                                 &distributor, reinterpret_cast<CST_Object*>(&colourObject));
  // The renderer is a member and exists before the job, so it can be given the job's services only
  // now. If creation fails, job stays null.
  if (job != nullptr) renderer.base = job->context.services;
}

JobFixture::~JobFixture() {
  // Must come before the pointers are cleared, because destroying filters and pages still writes
  // to the recording. The pointers are cleared and not restored, so fixtures are not meant to
  // nest.
  if (job != nullptr) IMG_Imager_DestroyJob(job);
  gRecording = nullptr;
  gFixture = nullptr;
}

int JobFixture::StartPage(uint16_t width, uint16_t height, uint16_t kind) {
  // The size goes in twice, as whole numbers and as floats.
  const IMG_PageRecord page{0, kind, width, height, 1, float(width), float(height)};
  return IMG_Imager_StartPage(job, &page, nullptr, pmParameter);
}

FontProcessorDouble* JobFixture::Font() const {
  // Needs a job that was really created; there is no null test here or in StartPage.
  return FontProcessorDouble::Of(job->context.fontProcessor);
}

}  // namespace imgtest
