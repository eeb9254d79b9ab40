// The components an Imager job is made of, as one table of entry points:
// the renderer, the page manager's generator, the font processor, and what
// the command processor builds per page.  A job, its page-manager interface
// and its command processors call the components only through this table,
// so a job can be run over stand-ins (a recording renderer, a rasterising
// generator, a recording font processor) without changing a line of it.
#pragma once

#include <cstdint>

#include "Library/Decomposer/Imager/FONT_Processor.h"
#include "Library/Decomposer/PageManager/PM_Generator.h"

struct IMG_Sys;
struct IMG_JobContext;
struct IMG_Page;
struct IMG_CommandFilter;
struct CST_Object;
struct RND_Renderer;
struct RND_PageDescription;
struct RND_Parameter;

// Makes one filter in front of next (NULL on failure).
using IMG_CommandFilterCreator = IMG_CommandFilter* (*)(IMG_JobContext* context,
                                                        int32_t pageCount,
                                                        IMG_CommandFilter* next);

struct IMG_JobComponents {
  RND_Renderer* (*createRenderer)(IMG_Sys* services, int32_t resolutionX, int32_t resolutionY,
                                  int32_t maxPageWidth, int32_t maxPageHeight,
                                  CST_Object* cstParameter);
  int (*destroyRenderer)(RND_Renderer* renderer);
  int (*startRendererJob)(RND_Renderer* renderer);
  int (*endRendererJob)(RND_Renderer* renderer);
  int (*renderPage)(RND_Renderer* renderer, void* distributor, RND_PageDescription* page,
                    const RND_Parameter* parameter, int32_t spare, const int32_t* location);

  // How the page manager makes its generator (PM_Generator_Create).
  PM_GeneratorFactory makeGenerator;

  FONT_Processor* (*createFont)(IMG_Sys*, void* pageManager, int32_t, int32_t, int32_t,
                                int32_t);
  int (*destroyFont)(FONT_Processor*);
  int (*fontStartPage)(FONT_Processor*, const FONT_PageRecord*);
  int (*fontEndPage)(FONT_Processor*);
  int (*fontStartText)(FONT_Processor*, const FONT_TextPaint*);
  int (*fontEndText)(FONT_Processor*);
  int (*fontSetLogFont)(FONT_Processor*, intptr_t, intptr_t);
  int (*fontDrawText)(FONT_Processor*, intptr_t, intptr_t, intptr_t, intptr_t, double, double);
  int (*fontDrawGlyphs)(FONT_Processor*, intptr_t, intptr_t, intptr_t);
  int (*fontStartFontRegister)(FONT_Processor*);
  int (*fontEndFontRegister)(FONT_Processor*);
  int (*fontGetFontRegister)(FONT_Processor*, void**, int32_t*);

  IMG_Page* (*createPage)(IMG_JobContext*, uint16_t width, uint16_t height, int32_t pageMode);
  int (*destroyPage)(IMG_Page*);
  CST_Object* (*pageColorObject)(IMG_Page*);
  IMG_CommandFilter* (*createTerminator)(IMG_JobContext*, int32_t pageCount, IMG_Page*);
  // The filters above the terminator, nearest the terminator first.
  const IMG_CommandFilterCreator* filterCreators;
  int32_t filterCreatorCount;
};

// The job's own components: the renderer's, page manager's, font
// processor's and page's entry points.
const IMG_JobComponents* IMG_JobComponents_Default();
