// The page origin moved by the origin escape.  A file of its own, so that a
// program with its own origin offset does not take the rest of the PDEV
// entries' file with it.
#include "gfx/imp/IMP_Pdev.h"

int imp_OffsetTransform(GFXPDEV* pdev, IMPMATRIX* out, int32_t dx, int32_t dy, int32_t vertical) {
  return imp_OriginTransform(pdev, out, dx, dy, vertical);
}
