// The test doubles of what the escapes call in code built elsewhere.
#include "gfx/esc/tests/ESC_Doubles.h"

#include <sstream>

#include "gfx/esc/ESC_Later.h"
#include "gfx/rec/REC_Emitters.h"

EscDoubles& escDoubles() {
  static EscDoubles d;
  return d;
}

namespace {

template <typename... T>
void Log(const char* name, T... values) {
  std::ostringstream s;
  s << name;
  ((s << ' ' << values), ...);
  escDoubles().calls.push_back(s.str());
}

// The command layer's answer when the test gives one, else the set result.
int Drawn(int sent) {
  if (escDoubles().draw != 0) return escDoubles().draw;
  return sent < 0 ? -1 : 0;
}

}  // namespace

int doc_EnsurePage(GFXPDEV*) {
  Log("EnsurePage");
  return escDoubles().ensurePage;
}
int doc_OpenPage(GFXPDEV*) {
  Log("OpenPage");
  return escDoubles().openPage;
}
int doc_InPageMode(GFXPDEV*) { return escDoubles().inPageMode; }
int doc_SetPageMode(GFXPDEV*, int32_t a, int32_t b) {
  Log("SetPageMode", a, b);
  return escDoubles().setPageMode;
}
int doc_MarkPageColour(GFXPDEV*) {
  Log("MarkPageColour");
  return escDoubles().markColour;
}
int doc_BuildDestinations(GFXPDEV*, uint32_t size, const void*) {
  Log("BuildDestinations", size);
  return escDoubles().buildDestinations;
}
int doc_FreeDestinations(GFXPDEV*) {
  Log("FreeDestinations");
  return 0;
}
int drw_FlushPending(GFXPDEV*, int flag) {
  Log("FlushPending", flag);
  return escDoubles().flush;
}
int drw_SetAxis(DRAWSTATE*, float a, float b, float c, float d, float tx, float ty) {
  Log("SetAxis", a, b, c, d, tx, ty);
  CMDCTX* ctx = escDoubles().ctx;
  return Drawn(ctx != nullptr ? rec_SetAxis(ctx, a, b, c, d, tx, ty) : 0);
}
int drw_SetRopMode(DRAWSTATE*, int32_t kind, uint32_t code) {
  Log("SetRopMode", kind, code);
  CMDCTX* ctx = escDoubles().ctx;
  return Drawn(ctx != nullptr ? rec_SetRopMode(ctx, static_cast<uint8_t>(kind), code) : 0);
}
int drw_InitClip(DRAWSTATE*) {
  Log("InitClip");
  CMDCTX* ctx = escDoubles().ctx;
  return Drawn(ctx != nullptr ? rec_InitClip(ctx) : 0);
}
int drw_SetRectangleClip(DRAWSTATE*, const RECTL* r) {
  Log("SetRectangleClip", r->left, r->top, r->right, r->bottom);
  CMDCTX* ctx = escDoubles().ctx;
  return Drawn(ctx != nullptr ? rec_SetRectangleClipI(ctx, r->left, r->top, r->right, r->bottom) : 0);
}
int drw_DrawImage(DRAWSTATE*, const CMDIMAGE* image) {
  Log("DrawImage", image->width, image->height);
  CMDCTX* ctx = escDoubles().ctx;
  return Drawn(ctx != nullptr ? rec_DrawImage(ctx, image) : 0);
}
int drw_SendImageData(DRAWSTATE*, const void* data, uint32_t length) {
  Log("SendImageData", length);
  CMDCTX* ctx = escDoubles().ctx;
  return Drawn(ctx != nullptr ? rec_ImageData(ctx, data, length) : 0);
}
int imp_OffsetTransform(GFXPDEV*, IMPMATRIX* out, int32_t dx, int32_t dy, int32_t vertical) {
  Log("OffsetTransform", dx, dy, vertical);
  *out = escDoubles().offsetMatrix;
  return escDoubles().offset;
}
uint32_t seq_SideCount(GFXPDEV*) { return escDoubles().sides; }
uint32_t seq_LogicalPageCount(GFXPDEV*) { return escDoubles().pages; }
