// The test doubles of what the escapes call in code built elsewhere.
#include "gfx/esc/tests/ESC_Doubles.h"

#include <sstream>

#include "gfx/esc/ESC_Later.h"

// Built on first use and shared by the whole process, so a test that does not reset it sees the
// calls of the one before.
EscDoubles& escDoubles() {
  static EscDoubles d;
  return d;
}

namespace {

// Joins the name and the values with single spaces: offsets 3 and 4 with vertical 1 are kept as
// "OffsetTransform 3 4 1".
template <typename... T>
void Log(const char* name, T... values) {
  std::ostringstream s;
  s << name;
  ((s << ' ' << values), ...);
  escDoubles().calls.push_back(s.str());
}

}  // namespace

int drw_FlushPending(GFXPDEV*, int flag) {
  Log("FlushPending", flag);
  return escDoubles().flush;
}
int imp_OffsetTransform(GFXPDEV*, IMPMATRIX* out, int32_t dx, int32_t dy, int32_t vertical) {
  Log("OffsetTransform", dx, dy, vertical);
  *out = escDoubles().offsetMatrix;
  return escDoubles().offset;
}

void escA4Layout(PAGELAYOUT& l) {
  l.paperWidth = 2100;
  l.paperLength = 2970;
  l.printWidth = 2100 - 86;
  l.printLength = 2970 - 102;
  l.marginLeft = 42;
  l.marginRight = 44;
  l.marginTop = 50;
  l.marginBottom = 52;
  l.resolutionX = l.resolutionY = 600;
}
