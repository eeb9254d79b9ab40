// The Imager job: the drawing side of a print job.  It lies at the start
// of the display-list area and ties together the Imager's services, the
// renderer, the page manager, the font processor and the page-manager
// interface; per page it owns one command processor.
#pragma once

#include <cstdint>

#include "Library/Decomposer/Imager/IMG_JobContext.h"
#include "Library/Decomposer/Imager/IMG_Records.h"

struct IMG_PageManagerInterface;
struct IMG_CommandProcessor;
struct IMG_JobComponents;

// At most this many clip saves can be outstanding.
constexpr int32_t IMG_MAX_SAVE_LEVEL = 31;

struct IMG_Job {
  unsigned char* freeArea;  // the display-list area behind the job
  IMG_JobContext context;
  IMG_PageManagerInterface* pmi;
  IMG_CommandProcessor* processor;  // the open page's, NULL between pages
  uint16_t outputResolutionX;
  uint16_t outputResolutionY;
  uint16_t inputResolutionX;
  uint16_t inputResolutionY;
  uint16_t imageResolutionY;
  uint16_t imageResolutionX;
  uint16_t maxPageWidth;   // output pixels
  uint16_t maxPageHeight;
  uint16_t patternResolution;  // 0 until set
  int32_t patternMode;         // 0..2
  IMG_ModeSettings smoothing;
  IMG_ModeSettings rasterMode;
  int32_t pageCount;           // pages whose start succeeded
  int32_t currentSaveLevel;    // 0..31, over the whole job
  const IMG_JobComponents* components;
};

// What the job takes of the display-list area, kept aligned for what the
// services carve behind it.
constexpr std::size_t IMG_JOB_BYTES = (sizeof(IMG_Job) + 15) / 16 * 16;
