// Recording renderer and generator fixture.
#include "Library/Decomposer/PageManager/tests/PM_DLTestKit.h"

#include <cstring>
#include <string>

#include "rast/sys/IMG_Sys.h"

namespace pmtest {

int RecordRender(RND_Renderer* renderer, void*, RND_PageDescription* page, const RND_Parameter*,
                 int32_t, const int32_t*) {
  // The fixture passes its RecordingRenderer as the renderer, so the cast gets back the same
  // object.
  auto* r = reinterpret_cast<RecordingRenderer*>(renderer);
  if (r->fail) return 1;
  Rendering out;
  out.page = *page;
  // The list is expanded during the call, so the recording does not depend on what the generator
  // does with its memory afterwards.
  out.list = ReadDisplayList(r->base, static_cast<const PM_DLRowTable*>(page->displayList),
                             page->width, page->height);
  // The mark is written only when both files of the pair exist, and flushed so that it is in the
  // file when the call returns.
  out.hadOutputPair = page->pageFileOut[0] != nullptr && page->pageFileOut[1] != nullptr;
  if (out.hadOutputPair) {
    std::fputs(r->mark, page->pageFileOut[0]);
    std::fflush(page->pageFileOut[0]);
  }
  r->renderings.push_back(out);
  return 0;
}

DLFixture::DLFixture(int width, int height, size_t dlBytes, int32_t colourType)
    : services(dlBytes), w(width), h(height) {
  renderer.base = services.sys;
  handle = PM_DLGenerator_Create(services.sys, &renderer, nullptr, width + 8, height + 8);
  g = PM_DLGenerator_Of(handle);
  if (g != nullptr) {
    // Must be set before the page starts, so that no page of this fixture reaches another
    // renderer.
    g->render = RecordRender;
    PM_Generator_StartPage(handle, width, height, 0, &colourType);
  }
}

DLFixture::~DLFixture() {
  // The generator goes first: services is a member and is destroyed only after this body has run.
  if (handle != nullptr) PM_Generator_Destroy(handle);
}

DLPage DLFixture::List() const { return ReadDisplayList(services.sys, g->rowTable, w, h); }

DLPage DLFixture::Close() {
  RND_PageDescription* page = nullptr;
  // A failed close shows up as an error text in an otherwise empty page, so tests that check error
  // notice it.
  if (PM_Generator_ClosePage(handle, &page) != 0) return DLPage{{}, {}, {}, "close failed"};
  return ReadDisplayList(services.sys, static_cast<const PM_DLRowTable*>(page->displayList),
                         page->width, page->height);
}

int DLFixture::Object(uint32_t colour, uint32_t paint, PM_Pattern* p, int tag) {
  return PM_Generator_StartObject(handle, tag, colour, p, paint);
}

std::string FileText(std::FILE* f) {
  std::string s;
  if (f == nullptr) return s;
  // Reads from the start whatever the current position, and leaves the file at its end.
  std::rewind(f);
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

}  // namespace pmtest
