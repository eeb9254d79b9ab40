// What the pens and brushes call in the document lifecycle and the colour
// matching; gfx/drw/DRW_LaterPending.cpp answers until they are built.
#pragma once

#include <cstdint>

struct GFXPDEV;
struct CMXSTATE;
struct DRV_DEVMODE;

// Whether the page mode set by the escapes is on (drawing goes to its
// target), and the screen value of solid colours in it (0: none).
int doc_InPageMode(GFXPDEV* pdev);
int32_t doc_PageModeScreen(GFXPDEV* pdev);

// Text (group 0) and graphics (group 1) colours: 1 the destination holds
// blue, green, red triples, 2 one grey byte per pixel, negative on failure.
int cmx_ConvertImage(CMXSTATE* state, uint32_t* greyCell, GFXPDEV* pdev, DRV_DEVMODE* devmode, const uint8_t* source,
                     uint8_t* destination, int32_t width, int32_t rows, int32_t unused, int32_t group, int32_t first);
// Records the colour content of what the page receives: 0, or -1.
int cmx_DetectImageColour(uint32_t* greyCell, void* collector, GFXPDEV* pdev, const uint8_t* data, int32_t width,
                          int32_t rows, const uint8_t* palette, int32_t entries, int32_t format, int32_t depth);
