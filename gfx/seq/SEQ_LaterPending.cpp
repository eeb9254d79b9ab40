// Stand-ins until the document lifecycle's page store is built: no store
// can be opened and no destination list freed.
#include "gfx/seq/SEQ_Later.h"

[[gnu::weak]] int doc_BeginStore(GFXPDEV*, uint16_t, uint16_t) { return -1; }
[[gnu::weak]] int doc_BeginStoredPage(GFXPDEV*, uint32_t, uint32_t, int32_t, int32_t, int32_t) { return -1; }
[[gnu::weak]] int doc_EndStoredPage(GFXPDEV*, uint16_t) { return -1; }
[[gnu::weak]] int doc_EndStore(GFXPDEV*) { return -1; }
[[gnu::weak]] int doc_FreeDestinationList(GFXPDEV*) { return -1; }
