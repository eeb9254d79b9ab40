// Where a booklet page lands on its half of a sheet side.
#pragma once

#include "gfx/imp/IMP_Impose.h"

// The transform from the page's top-down pixels, measured from its
// printable area's corner, to the sheet's top-down pixels: 0, or -1 when a
// step fails.  The caller fills the mark layout with imp_FillMarkLayout
// and then says which half (rightHalf) and whether the side is turned.
int bkl_BuildPlacement(IMPMATRIX* out, const IMPMARKLAYOUT* mark);
