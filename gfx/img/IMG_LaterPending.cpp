// Stand-ins until the clip translation and the document lifecycle are
// built: no clip can be sent or copied and no page opened, so every image
// transfer fails as it does when its clip or page fails.
#include "gfx/img/IMG_Later.h"

[[gnu::weak]] int drw_EmitClip(GFXPDEV*, CLIPOBJ*, const RECTL*, const DRWSAVEDCLIP*) { return 0; }
[[gnu::weak]] int drw_EmitClipOnly(GFXPDEV*, CLIPOBJ*, const RECTL*) { return 0; }
[[gnu::weak]] int drw_SaveClipPath(PATHOBJ*, void**, uint32_t*, uint32_t*) { return 3; }
[[gnu::weak]] int doc_EnsurePage(GFXPDEV*) { return -1; }
[[gnu::weak]] int doc_DrawingSuppressed(GFXPDEV*) { return 0; }
