// Stand-ins for the routines of the lifecycle until it is built: each
// fails, so that none of the special jobs reports output it did not make.
#include "gfx/seq/SEQ_JobsLater.h"

[[gnu::weak]] int doc_AbortDocument(GFXPDEV*) { return -1; }
[[gnu::weak]] int doc_GetDestination(GFXPDEV*, uint32_t, uint8_t*) { return -1; }
[[gnu::weak]] int doc_ReadSendOptions(GFXPDEV*, SYS_SEND_OPTIONS*) { return -1; }
[[gnu::weak]] int doc_ReadCoverOptions(GFXPDEV*, SYS_COVER_OPTIONS*) { return -1; }
[[gnu::weak]] int doc_ReadBasePaper(GFXPDEV*, PAPERREC*, uint8_t*, uint16_t*) { return -1; }
[[gnu::weak]] int doc_EndStoredPage(GFXPDEV*, uint16_t) { return -1; }
