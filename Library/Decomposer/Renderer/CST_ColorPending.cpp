// Entry points of the colour converter until its module exists.  A job may
// start (there is nothing to prepare before a page asks for conversion), but
// a page that needs its colours converted cannot be prepared, so it fails;
// pages whose colours need no conversion render without the converter.
#include "Library/Decomposer/Renderer/CST_Color.h"

int CST_StartJob(CST_Object*) { return 0; }
int CST_EndJob(CST_Object*) { return 0; }
int CST_StartPage(CST_Object*) { return 1; }
int CST_EndPage() { return 0; }
int CST_ConvertPixel(CST_Object*, uint8_t*, int32_t) { return 1; }
int CST_ConvertRow(CST_Object*, const RND_PixelRun*, const RND_PixelRun*, int32_t) { return 1; }
