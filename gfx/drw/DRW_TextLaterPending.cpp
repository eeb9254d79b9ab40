// Stand-ins until the clip translation and the document lifecycle are
// built: the clip cannot be sent and no page can be opened, so text fails
// as it does when they fail; drawing is never suppressed and the page mode
// never leaves the clip alone.
#include "gfx/drw/DRW_TextLater.h"

[[gnu::weak]] int drw_EmitClipOnly(GFXPDEV*, CLIPOBJ*, const RECTL*) { return 0; }
[[gnu::weak]] int doc_EnsurePage(GFXPDEV*) { return -1; }
[[gnu::weak]] int doc_PageModeUnclipped(GFXPDEV*) { return 0; }
[[gnu::weak]] int doc_DrawingSuppressed(GFXPDEV*) { return 0; }
