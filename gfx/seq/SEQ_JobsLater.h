// Routines of the document lifecycle that the special output jobs call,
// declared here until their own header exists; the sequencing's and the
// imposition's are in theirs.
#pragma once

#include <cstdint>

#include "gfx/fxc/SYS_CoverText.h"
#include "gfx/imp/IMP_Impose.h"
#include "gfx/imp/IMP_Pdev.h"
#include "gfx/pdev/PDEV_Record.h"
#include "gfx/seq/SEQ_Sequence.h"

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

