// Stands in for the font processor: it records every call the Imager's
// page-manager interface makes, with the records it was handed, and can be
// told to fail a chosen operation.  Install puts its entry points into a
// components table; the job then makes one double per job through them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Library/Decomposer/Imager/FONT_Processor.h"
#include "Library/Decomposer/Imager/IMG_JobComponents.h"

struct FontProcessorDouble {
  IMG_Sys* services = nullptr;
  void* pageManager = nullptr;
  int32_t resolutionX = 0;
  int32_t resolutionY = 0;

  std::vector<std::string> calls;  // operation names, in order
  FONT_PageRecord page{};          // the last page start's record
  FONT_TextPaint paint{};          // the last text start's paint
  intptr_t words[4] = {};          // the last text, glyph or font call's words
  double offset[2] = {};           // the last DrawText's device offset
  void* registerHead = nullptr;    // what GetFontRegister answers
  int32_t registerCount = 0;
  std::string failOperation;       // this operation answers 1

  static FontProcessorDouble* Of(void* processor) {
    return static_cast<FontProcessorDouble*>(processor);
  }
  // Overwrites the font entries of the table with the double's.
  static void Install(IMG_JobComponents* components);
  // A double made outside any job (freed by its Destroy or by delete).
  static FONT_Processor* Create(IMG_Sys* services, void* pageManager, int32_t resolutionX,
                                int32_t resolutionY, int32_t, int32_t);
  int Record(const char* operation);
};
