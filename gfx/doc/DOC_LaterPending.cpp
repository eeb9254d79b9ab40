// Stand-ins until the page set-up and the special jobs are built: no page
// can be set up, shown or ended on the raster library, and no fax cover
// page can be made, so a document fails at its first page.
#include "gfx/doc/DOC_Later.h"
#include "gfx/pg/PG_Page.h"

[[gnu::weak]] int pg_SetUp(GFXPDEV*, uint8_t, uint8_t, uint8_t, const PGPAPERSIZE*) { return -1; }
[[gnu::weak]] int pg_Show(GFXPDEV*) { return -1; }
[[gnu::weak]] int pg_End(GFXPDEV*) { return -1; }
[[gnu::weak]] int seq_EmitFaxCover(GFXPDEV*, const uint8_t*) { return -1; }
