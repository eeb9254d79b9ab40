// What the document lifecycle calls in the page set-up and the special
// jobs' code; gfx/doc/DOC_LaterPending.cpp answers until they are built.
#pragma once

#include <cstdint>

struct GFXPDEV;

// The cover page of a fax job for one destination record: 0 or -1.
int seq_EmitFaxCover(GFXPDEV* pdev, const uint8_t* destination);
