// Stand-ins until the sequencing's sheet state and the document's page
// store are built: the front side, no page tray, and neither can be kept;
// no store can be ended.
#include "gfx/pg/PG_Later.h"

[[gnu::weak]] uint32_t seq_SideIndex(GFXPDEV*) { return 0; }
[[gnu::weak]] int seq_SetSideIndex(GFXPDEV*, uint32_t) { return -1; }
[[gnu::weak]] int32_t seq_PageTray(GFXPDEV*) { return 0; }
[[gnu::weak]] int seq_SetPageTray(GFXPDEV*, int32_t) { return -1; }
[[gnu::weak]] int doc_EndStore(GFXPDEV*) { return -1; }
