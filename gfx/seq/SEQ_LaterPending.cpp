// Stand-ins until the document lifecycle's page store and the page set-up
// are built: no store can be opened, no page set up, shown, ended or
// played, and no destination list freed.
#include "gfx/seq/SEQ_Later.h"

[[gnu::weak]] int doc_BeginStore(GFXPDEV*, uint16_t, uint16_t) { return -1; }
[[gnu::weak]] int doc_BeginStoredPage(GFXPDEV*, uint32_t, uint32_t, int32_t, int32_t, int32_t) { return -1; }
[[gnu::weak]] int doc_EndStoredPage(GFXPDEV*, uint16_t) { return -1; }
[[gnu::weak]] int doc_EndStore(GFXPDEV*) { return -1; }
[[gnu::weak]] int doc_FreeDestinationList(GFXPDEV*) { return -1; }
[[gnu::weak]] int pg_SetUp(GFXPDEV*, uint8_t, uint8_t, uint8_t, const PGPAPERSIZE*) { return -1; }
[[gnu::weak]] int pg_Show(GFXPDEV*) { return -1; }
[[gnu::weak]] int pg_End(GFXPDEV*) { return -1; }
[[gnu::weak]] int seq_PlayPage(GFXPDEV*, uint16_t, uint32_t, const IMPMATRIX*, int32_t, int, uint16_t) { return -1; }
[[gnu::weak]] int seq_PlayAnalysedPage(GFXPDEV*) { return -1; }
