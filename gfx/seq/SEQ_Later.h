// What the sequencing calls in the document lifecycle (the page store of
// the document) and in the page set-up; gfx/seq/SEQ_LaterPending.cpp
// answers until they are built.
#pragma once

#include <cstdint>

#include "gfx/pg/PG_Page.h"

struct GFXPDEV;

// The page store of the document: opened for pages numbered from
// firstPage with room for entries descriptors, one stored page begun with
// its kind and colour value and ended under its number, the store closed
// and deleted.  0 or -1.
int doc_BeginStore(GFXPDEV* pdev, uint16_t firstPage, uint16_t entries);
int doc_BeginStoredPage(GFXPDEV* pdev, uint32_t kind, uint32_t value, int32_t censusMode, int32_t censusLimit,
                        int32_t layoutFlag);
int doc_EndStoredPage(GFXPDEV* pdev, uint16_t page);
int doc_EndStore(GFXPDEV* pdev);
// Opens the page when it is not open (the sequencing's page start runs
// inside): 0 or -1.
int doc_OpenPage(GFXPDEV* pdev);
// Frees the fax destination list: 0, or -1 when freeing fails.
int doc_FreeDestinationList(GFXPDEV* pdev);
