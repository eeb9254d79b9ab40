// Stand-ins for the routines of the lifecycle, the sequencing, the
// imposition and the page set-up until they are built: each fails, so
// that none of the special jobs reports output it did not make.
#include "gfx/pg/PG_Page.h"
#include "gfx/seq/SEQ_JobsLater.h"

[[gnu::weak]] int doc_AbortDocument(GFXPDEV*) { return -1; }
[[gnu::weak]] int doc_GetDestination(GFXPDEV*, uint32_t, uint8_t*) { return -1; }
[[gnu::weak]] int doc_ReadSendOptions(GFXPDEV*, SYS_SEND_OPTIONS*) { return -1; }
[[gnu::weak]] int doc_ReadCoverOptions(GFXPDEV*, SYS_COVER_OPTIONS*) { return -1; }
[[gnu::weak]] int doc_ReadBasePaper(GFXPDEV*, PAPERREC*, uint8_t*, uint16_t*) { return -1; }
[[gnu::weak]] int doc_EndStoredPage(GFXPDEV*, uint16_t) { return -1; }
[[gnu::weak]] int seq_PlayCopies(GFXPDEV*) { return -1; }
[[gnu::weak]] int imp_FillPaper(GFXPDEV*, DRV_DEVMODE*, PAPERREC*) { return -1; }
[[gnu::weak]] int imp_PageTransform(GFXPDEV*, IMPMATRIX*) { return -1; }
[[gnu::weak]] int pg_SetUp(GFXPDEV*, uint8_t, uint8_t, uint8_t, const PGPAPERSIZE*) { return -1; }
[[gnu::weak]] int pg_SetTransform(GFXPDEV*, const IMPMATRIX*) { return -1; }
[[gnu::weak]] int pg_Show(GFXPDEV*) { return -1; }
[[gnu::weak]] int pg_End(GFXPDEV*) { return -1; }
[[gnu::weak]] int seq_PlayPage(GFXPDEV*, uint16_t, uint32_t, const IMPMATRIX*, int32_t, int, uint16_t) { return -1; }
