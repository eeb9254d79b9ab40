// What the sequencing's files share: the small steps of opening, closing
// and setting up a page.  The state words they set and read are the
// lifecycle's (DOC_Document.h).
#pragma once

#include <cstdint>

#include "gfx/pg/PG_Page.h"

struct GFXPDEV;
struct PAPERREC;

// A stored page of kind begun in the open store, with the page's colour
// and census: 0 or -1.
int seq_OpenStoredPage(GFXPDEV* pdev, uint32_t kind);
// The stored page ended under the next number of the store: 0 or -1.
int seq_CloseStoredPage(GFXPDEV* pdev);
// The paper the page is printed on.
const PAPERREC& seq_PagePaper(const GFXPDEV* pdev);
// The paper of a set-up: the model's code with no size, A4 by its code,
// anything else by its size in millimetres.
void seq_SetUpPaper(GFXPDEV* pdev, uint8_t* code, PGPAPERSIZE* size);
// The tray's option value for the printer (the tray itself when the model
// has no record of it).
uint8_t seq_TrayByte(GFXPDEV* pdev, uint16_t tray);
// 1 when the model has the capability (a mask of word 0, or a bit), else 0.
int seq_HasCapability(GFXPDEV* pdev, uint32_t mask);
// Plays stored page page as one page, or as its tiles for a poster.
int seq_PlayOne(GFXPDEV* pdev, uint16_t page);
