// What the pens and brushes call in the document lifecycle;
// gfx/drw/DRW_LaterPending.cpp and gfx/cmx/CMX_LaterPending.cpp answer until
// it is built.
#pragma once

#include <cstdint>

struct GFXPDEV;

// Whether the page mode set by the escapes is on (drawing goes to its
// target), and the screen value of solid colours in it (0: none).
int doc_InPageMode(GFXPDEV* pdev);
int32_t doc_PageModeScreen(GFXPDEV* pdev);

