// Routines of the document lifecycle, the output sequencing and the
// imposition that the special output jobs call, declared here until their
// own headers exist.
#pragma once

#include <cstdint>

#include "gfx/fxc/SYS_CoverText.h"
#include "gfx/imp/IMP_Impose.h"
#include "gfx/pdev/PDEV_Record.h"

// Marks the document aborted and detaches its output: 0 or -1.
int doc_AbortDocument(GFXPDEV* pdev);
// Destination n of the PDEV's fax destination list (kGfxFaxDestinationSize
// bytes): 0 or -1.
int doc_GetDestination(GFXPDEV* pdev, uint32_t n, uint8_t* record);
int doc_ReadSendOptions(GFXPDEV* pdev, SYS_SEND_OPTIONS* record);
int doc_ReadCoverOptions(GFXPDEV* pdev, SYS_COVER_OPTIONS* record);
// The model's base paper (key 9); byte and pair are optional.  0 or -1.
int doc_ReadBasePaper(GFXPDEV* pdev, PAPERREC* record, uint8_t* byte, uint16_t* pair);
// Ends the stored page being recorded: 0 or -1.
int doc_EndStoredPage(GFXPDEV* pdev, uint16_t page);

// The EndDoc replay of a stored document (copy sets and passes): 0 or -1.
int seq_PlayCopies(GFXPDEV* pdev);

// The paper of the device mode as the imposition keeps it: 0 or -1.
int imp_FillPaper(GFXPDEV* pdev, DRV_DEVMODE* devmode, PAPERREC* record);
// The transform of the PDEV's current page: 0 or -1.
int imp_PageTransform(GFXPDEV* pdev, IMPMATRIX* out);
