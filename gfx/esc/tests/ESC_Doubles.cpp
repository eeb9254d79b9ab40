// The test doubles of what the escapes call in code built elsewhere.
#include "gfx/esc/tests/ESC_Doubles.h"

#include <sstream>

#include "gfx/esc/ESC_Later.h"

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
int imp_OffsetTransform(GFXPDEV*, IMPMATRIX* out, int32_t dx, int32_t dy, int32_t vertical) {
  Log("OffsetTransform", dx, dy, vertical);
  *out = escDoubles().offsetMatrix;
  return escDoubles().offset;
}
uint32_t seq_SideCount(GFXPDEV*) { return escDoubles().sides; }
uint32_t seq_LogicalPageCount(GFXPDEV*) { return escDoubles().pages; }
