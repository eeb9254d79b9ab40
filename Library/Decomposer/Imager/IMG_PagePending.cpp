// The page and the terminator filter until their modules exist: neither
// can be made, so a page cannot start (creation gives NULL, which the
// command processor reports as its own creation failure).
#include "Library/Decomposer/Imager/IMG_CommandFilterTerminator.h"
#include "Library/Decomposer/Imager/IMG_Page.h"

IMG_Page* IMG_Page_Create(IMG_JobContext*, uint16_t, uint16_t, int32_t) { return nullptr; }
int IMG_Page_Destroy(IMG_Page*) { return -1; }
CST_Object* IMG_Page_GetColorObject(IMG_Page*) { return nullptr; }
IMG_CommandFilter* IMG_CommandFilterTerminator_Create(IMG_JobContext*, int32_t, IMG_Page*) {
  return nullptr;
}
