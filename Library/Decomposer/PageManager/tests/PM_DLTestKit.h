// A display-list generator over test services, with a recording renderer
// in place of the real one: every rendering (page close or fallback) is
// read back with the independent reader at the moment it happens, so the
// tests see what a renderer would have been handed.
#pragma once

#include <cstdio>
#include <vector>

#include "Library/Decomposer/PageManager/PM_DLGenerator.h"
#include "Library/Decomposer/PageManager/tests/PM_DLReader.h"
#include "Library/Decomposer/PageManager/tests/PM_TestGenerator.h"

namespace pmtest {

struct Rendering {
  DLPage list;
  RND_PageDescription page;
  bool hadOutputPair = false;
};

struct RecordingRenderer {
  IMG_Sys* base = nullptr;
  std::vector<Rendering> renderings;
  bool fail = false;
  // Writes this text into the first output file, as a page file would be.
  const char* mark = "page-file";
};

int RecordRender(RND_Renderer* renderer, void* distributor, RND_PageDescription* page,
                 const RND_Parameter* parameter, int32_t spare, const int32_t* location);

struct DLFixture {
  Services services;
  RecordingRenderer renderer;
  PM_Generator* handle = nullptr;
  PM_DLGenerator* g = nullptr;
  int w;
  int h;
  explicit DLFixture(int width = 64, int height = 48, size_t dlBytes = 8u << 20,
                     int32_t colourType = 2);
  ~DLFixture();
  // The current display list, read without closing the page.
  DLPage List() const;
  // Closes the page and reads what the renderer would get.
  DLPage Close();
  int Object(uint32_t colour = 0x11223300, uint32_t paint = 12, PM_Pattern* p = nullptr,
             int tag = 0);
};

// The text the first file of a pair holds from its start.
std::string FileText(std::FILE* f);

}  // namespace pmtest
