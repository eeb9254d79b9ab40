// Page manager entry layer: owns the record, makes and destroys its two
// halves, and forwards every call to one of them.
#include "Library/Decomposer/PageManager/PM_PageManager.h"

#include "Library/Decomposer/PageManager/PM_Error.h"
#include "rast/sys/IMG_Sys.h"

namespace {
// Goes into the module part of the "ERR:" line; in this layer only PM_PageManager_Destroy prints
// one.
constexpr const char* kModule = "PM_PageManager";
}

// Builds the record first, then the generator, then the clip manager, which needs the finished
// generator. Each failure undoes what was already made and returns NULL without a report.
PM_PageManager* PM_PageManager_CreateWith(PM_GeneratorFactory makeGenerator, IMG_Sys* services,
                                          void* renderer, void* edgeSinkSet,
                                          int32_t resolutionX, int32_t resolutionY,
                                          int32_t maxPageWidth, int32_t maxPageHeight,
                                          int32_t clipSaveDepth) {
  // These tests run before anything is allocated, so they can simply return. A null edgeSinkSet is
  // not refused but passed on to the factory.
  if (makeGenerator == nullptr || services == nullptr || renderer == nullptr ||
      resolutionX < 1 || resolutionX > PM_MAX_RESOLUTION || resolutionY < 1 ||
      resolutionY > PM_MAX_RESOLUTION) {
    return nullptr;
  }
  // The sums are formed in 64 bits because a 32-bit sum could overflow before it was tested: 1200
  // + 2147483647 is 2147484847, above INT32_MAX, and is refused below. An ordinary case such as
  // 600 + 5100 gives a capacity of 5700.
  const int64_t widthCapacity = static_cast<int64_t>(resolutionX) + maxPageWidth;
  const int64_t heightCapacity = static_cast<int64_t>(resolutionY) + maxPageHeight;
  // Only the sums are tested, not the page sizes themselves, and a capacity of 0 passes. After
  // this test the casts to int32_t below lose nothing.
  if (widthCapacity < 0 || widthCapacity > INT32_MAX || heightCapacity < 0 ||
      heightCapacity > INT32_MAX) {
    return nullptr;
  }
  auto* pm = static_cast<PM_PageManager*>(IMG_Sys_Alloc(services, sizeof(PM_PageManager)));
  if (pm == nullptr) return nullptr;
  // The mode is fixed to the display-list generator, whichever factory was passed in.
  pm->generator = makeGenerator(services, renderer, edgeSinkSet, static_cast<int32_t>(widthCapacity),
                                static_cast<int32_t>(heightCapacity), PM_GENERATOR_MODE_DL);
  if (pm->generator == nullptr) {
    IMG_Sys_Free(services, pm);
    return nullptr;
  }
  // The clip manager gets the same capacities and the same generator handle as the record, so
  // drawing that passes the clip and the calls forwarded directly reach one generator.
  pm->clipManager = PM_ClipManager_Create(services, static_cast<int32_t>(widthCapacity),
                                          static_cast<int32_t>(heightCapacity), clipSaveDepth,
                                          pm->generator);
  if (pm->clipManager == nullptr) {
    // The generator has to go before the record is freed, since pm holds the only pointer to it in
    // this function.
    PM_Generator_Destroy(pm->generator);
    IMG_Sys_Free(services, pm);
    return nullptr;
  }
  // Stored for PM_PageManager_Destroy, which gets no services argument. The failure paths above
  // use the parameter instead, as this field is not yet set there.
  pm->services = services;
  return pm;
}

PM_PageManager* PM_PageManager_Create(IMG_Sys* services, void* renderer, void* edgeSinkSet,
                                      int32_t resolutionX, int32_t resolutionY,
                                      int32_t maxPageWidth, int32_t maxPageHeight,
                                      int32_t clipSaveDepth) {
  return PM_PageManager_CreateWith(PM_Generator_Create, services, renderer, edgeSinkSet,
                                   resolutionX, resolutionY, maxPageWidth, maxPageHeight,
                                   clipSaveDepth);
}

// The only entry in this layer that tests pm for null. The forwarding entries below read a field
// of pm at once, so they need a record from a successful create.
int PM_PageManager_Destroy(PM_PageManager* pm) {
  if (pm == nullptr) return PM_ERR(kModule);
  // The generator goes first although the clip manager was given its handle, so
  // PM_ClipManager_Destroy must not call the generator. The results of both calls are dropped, and
  // the function returns 0 even if one of them failed.
  PM_Generator_Destroy(pm->generator);
  PM_ClipManager_Destroy(pm->clipManager);
  // Has to be last, because the lines above and this call's own arguments read fields of pm.
  IMG_Sys_Free(pm->services, pm);
  return 0;
}

// Job start and end touch no state, so the record keeps whatever it held from one job call to the
// next, and even a null pm gives 0.
int PM_PageManager_StartJob(PM_PageManager*) { return 0; }
int PM_PageManager_EndJob(PM_PageManager*) { return 0; }
// The resolutions are ignored: the answer is 0x800000, or 8388608 bytes, for any arguments.
int32_t PM_PageManager_GetMemSize(uint16_t, uint16_t) { return PM_MEM_SIZE; }

// Starting and closing a page go through the clip manager, whereas EndPage and ExecFallback go
// straight to the generator. Rerouting StartPage or ClosePage to the generator would leave the
// clip manager unaware of the page change.
int PM_PageManager_StartPage(PM_PageManager* pm, int32_t width, int32_t height, int32_t modeFlag,
                             const void* pageParameter) {
  return PM_ClipManager_StartPage(pm->clipManager, width, height, modeFlag, pageParameter);
}

int PM_PageManager_ClosePage(PM_PageManager* pm, RND_PageDescription** pageDescription) {
  return PM_ClipManager_ClosePage(pm->clipManager, pageDescription);
}

int PM_PageManager_EndPage(PM_PageManager* pm) { return PM_Generator_EndPage(pm->generator); }

int PM_PageManager_ExecFallback(PM_PageManager* pm) {
  return PM_Generator_ExecFallback(pm->generator);
}

int PM_PageManager_InitClip(PM_PageManager* pm) { return PM_ClipManager_InitClip(pm->clipManager); }
int PM_PageManager_StartClip(PM_PageManager* pm, int32_t buildType) {
  return PM_ClipManager_StartClip(pm->clipManager, buildType);
}
int PM_PageManager_EndClip(PM_PageManager* pm) { return PM_ClipManager_EndClip(pm->clipManager); }
int PM_PageManager_OffsetClip(PM_PageManager* pm, int32_t dx, int32_t dy) {
  return PM_ClipManager_Offset(pm->clipManager, dx, dy);
}
int PM_PageManager_SaveClip(PM_PageManager* pm) { return PM_ClipManager_SaveClip(pm->clipManager); }
int PM_PageManager_RestoreClip(PM_PageManager* pm) {
  return PM_ClipManager_RestoreClip(pm->clipManager);
}
int PM_PageManager_ClipRectangle(PM_PageManager* pm, PM_PixelBox* box, int32_t* status,
                                 PM_SpanTriple** spans, int32_t* count) {
  return PM_ClipManager_ClipRectangle(pm->clipManager, box, status, spans, count);
}

// Objects bypass the clip manager, so the paint given here is not passed to it by this call. The
// shapes that follow do go through it.
int PM_PageManager_StartObject(PM_PageManager* pm, int32_t tag, uint32_t colour,
                               PM_Pattern* pattern, uint32_t paintWord) {
  return PM_Generator_StartObject(pm->generator, tag, colour, pattern, paintWord);
}
int PM_PageManager_EndObject(PM_PageManager* pm) { return PM_Generator_EndObject(pm->generator); }

int PM_PageManager_FillBoxFloor(PM_PageManager* pm, const PM_BoxRecord* box) {
  return PM_ClipManager_FillBoxFloor(pm->clipManager, box);
}
int PM_PageManager_FillBox(PM_PageManager* pm, const PM_BoxRecord* box) {
  return PM_ClipManager_FillBox(pm->clipManager, box);
}
// The record is not const because the clip manager may rewrite it, so a caller that needs the
// original edges afterwards must keep a copy. The same holds for FillTrapezoid.
int PM_PageManager_ClipTrapezoid(PM_PageManager* pm, PM_TrapezoidRecord* trapezoid) {
  return PM_ClipManager_ClipTrapezoid(pm->clipManager, trapezoid);
}
int PM_PageManager_FillTrapezoid(PM_PageManager* pm, PM_TrapezoidRecord* trapezoid) {
  return PM_ClipManager_FillTrapezoid(pm->clipManager, trapezoid);
}
int PM_PageManager_ClipHSpan(PM_PageManager* pm, const PM_HSpanRecord* span) {
  return PM_ClipManager_ClipHSpan(pm->clipManager, span);
}
int PM_PageManager_DrawHSpan(PM_PageManager* pm, const PM_HSpanRecord* span) {
  return PM_ClipManager_DrawHSpanEntry(pm->clipManager, span);
}
int PM_PageManager_ClipVSpan(PM_PageManager* pm, const PM_VSpanRecord* span) {
  return PM_ClipManager_ClipVSpan(pm->clipManager, span);
}
int PM_PageManager_DrawVSpan(PM_PageManager* pm, const PM_VSpanRecord* span) {
  return PM_ClipManager_DrawVSpanEntry(pm->clipManager, span);
}
int PM_PageManager_DrawLine(PM_PageManager* pm, const PM_LineRecord* line) {
  return PM_ClipManager_DrawLineEntry(pm->clipManager, line);
}
int PM_PageManager_DrawScaledBitmap(PM_PageManager* pm, const PM_ScaledBitmapRecord* bitmap) {
  return PM_ClipManager_DrawScaledBitmapEntry(pm->clipManager, bitmap);
}
int PM_PageManager_DrawBitmap(PM_PageManager* pm, const PM_BitmapRecord* bitmap) {
  return PM_ClipManager_DrawBitmapEntry(pm->clipManager, bitmap);
}
int PM_PageManager_DrawGlyphBitmap(PM_PageManager* pm, const PM_GlyphRunRecord* glyphs) {
  return PM_ClipManager_DrawGlyphBitmapEntry(pm->clipManager, glyphs);
}
int PM_PageManager_StartImage(PM_PageManager* pm, PM_ImageRecord* image) {
  return PM_ClipManager_StartImageEntry(pm->clipManager, image);
}
// Takes no span list, unlike PM_Generator_EndImage, which wants spans and a count. The visible
// spans are therefore the clip manager's to supply, and this call can't be sent directly to the
// generator.
int PM_PageManager_EndImage(PM_PageManager* pm) {
  return PM_ClipManager_EndImageEntry(pm->clipManager);
}
int PM_PageManager_StartPattern(PM_PageManager* pm, PM_PatternRecord* pattern) {
  return PM_ClipManager_StartPatternEntry(pm->clipManager, pattern);
}
// Works like PM_PageManager_EndImage: the caller gives no spans, so the call has to pass through
// the clip manager.
int PM_PageManager_EndPattern(PM_PageManager* pm) {
  return PM_ClipManager_EndPatternEntry(pm->clipManager);
}
