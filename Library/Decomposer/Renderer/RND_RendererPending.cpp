// Entry points of the renderer until its module exists: nothing can be
// rendered yet, so every operation reports failure and creation gives NULL.
// Only the memory figure is already what the renderer will ask for.
#include "Library/Decomposer/Renderer/RND_Renderer.h"

RND_Renderer* RND_Renderer_Create(IMG_Sys*, int32_t, int32_t, int32_t, int32_t, CST_Object*) {
  return nullptr;
}
int RND_Renderer_Destroy(RND_Renderer*) { return 1; }
int RND_Renderer_StartJob(RND_Renderer*) { return 1; }
int RND_Renderer_EndJob(RND_Renderer*) { return 1; }
int RND_Renderer_RenderPage(RND_Renderer*, void*, RND_PageDescription*, const RND_Parameter*,
                            int32_t, const int32_t*) {
  return 1;
}
int32_t RND_Renderer_GetMemSize(uint16_t, uint16_t) { return RND_MEM_SIZE; }
