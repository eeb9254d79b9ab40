// What the device context calls in the document, escape, imposition and
// drawing code.  Until that code is built,
// gfx/pdev/PDEV_LaterPending.cpp answers for it.
#pragma once

#include "gfx/pdev/PDEV_Record.h"
#include "platform/gdi/Gdi.h"

// The job's layout record from the requested paper (gfx/imp).
int lay_InitFromPaper(GFXPDEV* pdev);
// Resets the document state of the PDEV.
void doc_ResetState(GFXPDEV* pdev);
// The document moved from old to new in mid-document: 0 or -1.
int doc_NoteReset(GFXPDEV* oldPdev, GFXPDEV* newPdev);
