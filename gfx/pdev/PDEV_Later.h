// What the device context calls in the document, escape, imposition,
// drawing, raster-library, temporary-file and device-font code.  Until
// that code is built, gfx/pdev/PDEV_LaterPending.cpp answers for it.
#pragma once

#include "gfx/pdev/PDEV_Record.h"
#include "platform/gdi/Gdi.h"

// The device-font tables of the PDEV; 0 or -1.
int fnt_SetupPdevFonts(GFXPDEV* pdev);
// The default font of DEVINFO.
void fnt_GetDefaultLogFont(GFXPDEV* pdev, LOGFONTW* font);
// The job's layout record from the requested paper.
int lay_InitFromPaper(GFXPDEV* pdev);
// The registry key path of the temporary-file records (the model's text).
void tmp_SetRecordKeyPath(const char16_t* path);
// Releases the raster library still bound for the PDEV's document.
void rlb_UnloadForPdev(GFXPDEV* pdev);
// Resets the document state of the PDEV.
void doc_ResetState(GFXPDEV* pdev);
// The document moved from old to new in mid-document: 0 or -1.
int doc_NoteReset(GFXPDEV* oldPdev, GFXPDEV* newPdev);
