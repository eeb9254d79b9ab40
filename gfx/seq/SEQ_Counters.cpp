// The document's counters as the escapes report them.
// A file of its own, so that a program with counters of its own does not
// take the sequencing with them.
#include "gfx/seq/SEQ_Sequence.h"

uint32_t seq_SideCount(GFXPDEV* pdev) { return pdev != nullptr ? pdev->seq.sideCount : 0; }

uint32_t seq_LogicalPageCount(GFXPDEV* pdev) { return pdev != nullptr ? pdev->seq.logicalPageCount : 0; }
