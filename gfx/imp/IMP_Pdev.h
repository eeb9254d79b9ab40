// The imposition over a device context: the layout record filled from the
// PDEV's device mode and papers, the transforms of the PDEV's current page
// (its cell on the current side), of the page origin moved by an escape and
// of the poster cut marks, the cells' rectangles for their frames, and the
// cut marks themselves.
#pragma once

#include <cstdint>

#include "gfx/imp/IMP_Impose.h"
#include "gfx/pdev/PDEV_Record.h"
#include "settings/ddd/DDD_Record.h"

// Pseudo identifiers of the model records found by a value.
constexpr uint32_t kImpPaperSourceList = 0x8002;  // by tray
constexpr uint32_t kImpMediaList = 0x8003;        // by media type
constexpr uint32_t kImpPaperRecordId = 0x8001;    // by paper code

// The model record of a pseudo identifier for value, when it has the kind
// asked for; null when the model has none or it cannot be read.  Released
// with ddd_ReleaseRecord.
DDD_RECORD* imp_ModelRecord(GFXPDEV* pdev, uint32_t id, uint16_t value, uint16_t kind);
// The number (from 1) of the entry of a paper-source or media list that
// names paperCode; 0 when none does.
uint16_t imp_PaperListEntry(const DDD_RECORD* list, uint16_t paperCode);

// The tray's turn flag for back sides of the PDEV's page: for the manual
// feed from the paper's entry in its paper option list, else item 1352.
int imp_PageTurnFlag(GFXPDEV* pdev);

// The form the application draws on (the requested paper, else the
// output paper until it is resolved).
const PAPERGEOM* imp_JobForm(GFXPDEV* pdev);
// The layout items of the device mode: 0.
int imp_ReadSettings(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, IMPSETTINGS* values);
// The page's paper (item 262; the requested paper when it asks for the
// document's size, 267) with its printable area and margins, and whether
// the page's tray can take it: 0 or -1.
int imp_FillPaper(GFXPDEV* pdev, DRV_DEVMODE* devmode, PAPERREC* paper);

// The transform of the PDEV's current page: its cell on the current side.
int imp_PageTransform(GFXPDEV* pdev, IMPMATRIX* out);
// The current page's transform with its origin moved by (dx, dy) device
// pixels (vertical: the page lies across); 0 or -1.
int imp_OffsetTransform(GFXPDEV* pdev, IMPMATRIX* out, int32_t dx, int32_t dy, int32_t vertical);
// The computation both the origin offset and the cut marks use.
int imp_OriginTransform(GFXPDEV* pdev, IMPMATRIX* out, int32_t dx, int32_t dy, int32_t vertical);
// The sheet transform the poster cut marks are drawn with.
int imp_MarkTransform(GFXPDEV* pdev, IMPMATRIX* out);
// The rectangle of cell (0..31) on the current side in top-down sheet
// pixels (x0, y0, x1, y1): 0 or -1.
int imp_CellRectangle(GFXPDEV* pdev, int32_t rect[4], int32_t cell);
// The twelve dashed cut marks of a poster page: 0 or -1.
int imp_DrawPosterMarks(GFXPDEV* pdev);
