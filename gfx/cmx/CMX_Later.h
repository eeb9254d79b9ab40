// What the colour matching calls in the document lifecycle (page mode,
// the page's colour state and its colour census) and in the deferred-band
// flush of the drawing layer; gfx/cmx/CMX_LaterPending.cpp answers until
// those are built.
#pragma once

#include <cstdint>

struct GFXPDEV;
struct PGCCENSUS;

// Whether drawing goes to the page-mode target of the escapes: nonzero
// while it does.
int doc_InPageMode(GFXPDEV* pdev);
// Nonzero unless the page is fully started and its colour is still being
// decided (colour state 0).
int doc_PageColourKnown(GFXPDEV* pdev);
// The page's colour state becomes 2 (colour) when it is being decided: 0,
// else -1.
int doc_MarkPageColour(GFXPDEV* pdev);

// Whether the page's colour census still collects colours.
int pgc_IsActive(const PGCCENSUS* census);
// Adds the colours of an image (1, 4 or 8 bits with a palette of three
// bytes an entry, or 24 bits): 0, or -1.
int pgc_AddImage(PGCCENSUS* census, const uint8_t* data, uint32_t width, uint32_t rows, int depth,
                 const uint8_t* palette, uint32_t entries);

// Sends the deferred image bands after the colour matching's pass over
// them (flag: its keep argument); the queue is empty afterwards.  0 when
// every band was sent, else -1.
int drw_FlushPending(GFXPDEV* pdev, int flag);
