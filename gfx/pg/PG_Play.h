// What the page events and the play of a stored page share inside the
// module.
#pragma once

#include "gfx/imp/IMP_Impose.h"

struct GFXPDEV;

// Sends the axis to the library whatever the page records: 0 or -1.
int pg_SendTransform(GFXPDEV* pdev, const IMPMATRIX& m);
