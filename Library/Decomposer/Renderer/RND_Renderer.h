// The renderer's entry points and the records it is handed for every page:
// the page description the display-list generator fills at page close (and
// at every low-memory fallback), and the render parameters of the page.
//
// Every operation returns 0 for success and 1 for failure, except Create
// (the renderer or NULL) and GetMemSize (a byte count).
#pragma once

#include <cstdint>
#include <cstdio>

struct IMG_Sys;
struct CST_Object;
struct RND_Renderer;

// The page's render parameters: colour space 0..4, output bytes per pixel
// (1 or 4), where the spare byte of a four-byte pixel goes (1 first, 2 last),
// and the output byte order 0..3.
struct RND_Parameter {
  int32_t colorspace;
  int32_t bytes;
  int32_t padPosition;
  int32_t order;
};
static_assert(sizeof(RND_Parameter) == 16, "four words");

// What one rendering of a page (or of the part gathered before a fallback)
// is made of.  The file pairs are open store files of the page-file format.
struct RND_PageDescription {
  int32_t width;
  int32_t height;
  int32_t needsPixels;          // some object uses a raster operation other than the copy
  int32_t previousNeedsPixels;  // the same for the part before the last fallback
  int32_t patternFlag;          // some pattern is not a two-colour mask
  int32_t previousPatternFlag;
  int32_t colourModel;          // 0: working colours, 2: device colours already
  int32_t directMode;           // 1: painted into a page buffer
  int32_t partialPage;          // 1 once a fallback rendered part of the page
  std::FILE* pageFileIn[2];     // earlier partial rendering to lay the page over, or NULL
  std::FILE* pageFileOut[2];    // receives this rendering as a page file, or NULL
  // The display list's row table (PM_DLRowTable), or the page buffer of the
  // direct generator.
  void* displayList;
};

constexpr int32_t RND_MEM_SIZE = 0x500000;

// NULL for missing services or colour object, a resolution X below 1 or a
// resolution Y above 1200, or any allocation failure.
RND_Renderer* RND_Renderer_Create(IMG_Sys* services, int32_t resolutionX, int32_t resolutionY,
                                  int32_t maxPageWidth, int32_t maxPageHeight,
                                  CST_Object* cstParameter);
int RND_Renderer_Destroy(RND_Renderer* renderer);
int RND_Renderer_StartJob(RND_Renderer* renderer);
int RND_Renderer_EndJob(RND_Renderer* renderer);
// Renders one closed page, or the part of it a fallback hands over, into
// the distributor (or into the page's output file pair when it has one).
// parameter may be NULL (the fallback's page-file rendering); the spare
// word is not read; location is the job's per-page file pair or NULL.
int RND_Renderer_RenderPage(RND_Renderer* renderer, void* distributor,
                            RND_PageDescription* page, const RND_Parameter* parameter,
                            int32_t spare, const int32_t* location);
int32_t RND_Renderer_GetMemSize(uint16_t resolutionX, uint16_t resolutionY);
