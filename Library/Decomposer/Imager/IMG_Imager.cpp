// The Imager job and its entries.  Every entry runs its checks in the
// order callers have always seen them fail, converts the caller's codes
// and hands the call to exactly one operation of the page's command
// processor.
#include "Library/Decomposer/Imager/IMG_Imager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "Library/Decomposer/Imager/IMG_CommandProcessor.h"
#include "Library/Decomposer/Imager/IMG_JobComponents.h"
#include "Library/Decomposer/Imager/IMG_PageManagerInterface.h"
#include "Library/Decomposer/PageManager/PM_PageManager.h"
#include "rast/sys/IMG_Sys.h"

namespace {

// Printed as the file name in every failed check's message, in place of a path.
constexpr const char* kModule = "IMG_Imager";
// A typed constant, not a macro, so a check such as job != IMG_NULL compiles against a pointer and
// prints under this same name in the failure message.
constexpr std::nullptr_t IMG_NULL = nullptr;
// Caller flags are compared with these two values exactly. A flag of 2 is therefore refused by
// checks of the form polarity == TRUE || polarity == FALSE; it does not count as true.
constexpr int32_t TRUE = 1;
constexpr int32_t FALSE = 0;
constexpr int kSysKind = 2;

// Reports a failed check with its source text and line, then calls the hook. The context is null
// for checks made before a job is known. The condition text is part of the message, so rewording a
// check also changes what is reported.
void RequireFailed(const IMG_JobContext* context, const char* condition, int line) {
  IMG_ReportError(context, "REQUIRE(%s) failed\n file = %s\n line = %d\n", condition, kModule,
                  line);
  IMG_ErrorHook();
}

// The log is never opened in this system: messages are formatted and
// dropped unless a caller attaches a stream to the context.
void IMG_OpenLog(IMG_JobContext* context, const char*) { context->logStream = nullptr; }
// Closes whatever stream is attached to the context, so a caller that attaches one gives up its
// ownership and must not close it too. Clearing the pointer makes a second call do nothing.
void IMG_CloseLog(IMG_JobContext* context) {
  if (context->logStream != nullptr) std::fclose(context->logStream);
  context->logStream = nullptr;
}

// Turns the caller's 1, 2, 3 into the processor's 1, 0, 2. Any other value falls into 1, so
// entries check the range before converting.
int32_t IMG_MapDrawMethod(int32_t drawMethod) {
  return drawMethod == 2 ? 0 : (drawMethod == 3 ? 2 : 1);
}

// Caller codes 3, 4, 10 and 11 become 1, 0, 3 and 2. Code 4 has no case of its own: it shares the
// default with unknown codes, so a caller that must refuse unknown codes has to check before
// mapping.
int32_t IMG_MapColorSpace(int32_t colorSpace) {
  switch (colorSpace) {
    case 3: return 1;
    case 10: return 3;
    case 11: return 2;
    default: return 0;
  }
}

// One grey byte for colour space 3, three bytes for 4.
void IMG_CopyColor(int32_t colorSpace, const uint8_t* from, uint8_t to[3]) {
  // Clearing first gives the two unused bytes a defined value for grey: grey 128 becomes 128, 0,
  // 0. The source then needs only one readable byte for space 3, but three for any other code. The
  // code expected here is the caller's, not the mapped one.
  to[0] = to[1] = to[2] = 0;
  std::memcpy(to, from, colorSpace == 3 ? 1 : 3);
}

// Caller code 2 means transparent; the other accepted code, 1, becomes 0.
int32_t IMG_IsTransparent(int32_t transparency) { return transparency == 2 ? 1 : 0; }
// Caller hatches 1 to 7 become 0 to 6; the range is checked by the caller of this function.
int32_t IMG_MapHatch(int32_t hatch) { return hatch - 1; }
// Modes 2 to 5 keep their number and everything else becomes 1. The clip entries accept only 1 to
// 5, so for them the value comes through unchanged.
int32_t IMG_MapClipMode(int32_t clipMode) {
  return clipMode >= 2 && clipMode <= 5 ? clipMode : 1;
}

// Each angle must lie above -360 and at or below 360, so -360 itself is refused while 360 passes.
// The sweep is taken without its sign and may be at most a full turn, plus a tiny tolerance: -90
// to 270 is 360 and passes, -180 to 270 is 450 and fails. A NaN angle fails since its comparisons
// are false.
bool IMG_IsAngleRangeValid(float sangle, float eangle) {
  const auto inRange = [](float a) { return a > -360.0f && a <= 360.0f; };
  return inRange(sangle) && inRange(eangle) &&
         std::fabs(eangle - sangle) - 360.0f <= 1.0f / (1 << 23);
}

// Zero radii are accepted, unlike the corner radii of round rectangles, which must be positive.
// Negative and NaN radii fail.
bool isEllipseParamValid(float rx, float ry, float sangle, float eangle) {
  return rx >= 0.0f && ry >= 0.0f && IMG_IsAngleRangeValid(sangle, eangle);
}

// The same rules as for ellipses with a single radius, zero included.
bool isCircleParamValid(float r, float sangle, float eangle) {
  return r >= 0.0f && IMG_IsAngleRangeValid(sangle, eangle);
}

// Checks the mask arguments when there is a mask, then the image arguments when there is an image.
// The unnamed parameters are accepted without a check here; width and height are compared with the
// data sizes afterwards, in maskCoversRows and imageCoversRows. The result is one yes or no, so a
// refusal does not tell which argument was at fault.
bool isImageParameterValid(float, float, float, float, float, float, float, float, uint16_t,
                           uint16_t, int32_t mask, int32_t polarity, int32_t maskSize,
                           int32_t image, int32_t colorSpace, int32_t, int32_t paletteEntries,
                           int32_t paletteByteSize, const uint8_t* paletteData, int32_t order,
                           int32_t imageDataDepth, int32_t compressionMethod, int32_t imageSize,
                           const uint8_t* maskData, const uint8_t* imageData,
                           const char* dataFileName) {
  // Polarity, size and data matter only when a mask is present; without one they may hold
  // anything.
  if (mask == TRUE && ((polarity != 0 && polarity != 1) || maskSize == 0 || maskData == nullptr))
    return false;
  // A call that carries no image passes here, so its colour space, order, depth, compression,
  // palette and pixel source are not examined at all.
  if (image == FALSE) return true;
  if (colorSpace != 3 && colorSpace != 4 && colorSpace != 10 && colorSpace != 11) return false;
  if (order != 1 && order != 2) return false;
  if (imageDataDepth != 1 && imageDataDepth != 4 && imageDataDepth != 8) return false;
  // Method 1 is the only compression code accepted.
  if (compressionMethod != 1 || imageSize == 0) return false;
  // Pixels may come from memory or from a named file; one of the two is enough, and DrawImage
  // hands both pointers on.
  if (imageData == nullptr && dataFileName == nullptr) return false;
  // Spaces 3 and 4 carry their colour in the pixels and pass without a palette. What remains is 10
  // and 11, which need a non-zero entry count, a non-zero byte size and the table itself.
  if (colorSpace == 3 || colorSpace == 4) return true;
  return paletteEntries != 0 && paletteByteSize != 0 && paletteData != nullptr;
}

// The bytes a 1-bit mask of this size needs.
int64_t MaskBytes(uint16_t width, uint16_t height) {
  // Each row is padded to a whole byte: a mask 10 wide and 3 high needs (10 + 7) / 8 = 2 bytes a
  // row, 6 in all.
  return int64_t{height} * ((int64_t{width} + 7) / 8);
}

// Data shorter than its rows would be read past its end by the shapes.
bool maskCoversRows(uint16_t width, uint16_t height, int32_t size) {
  // More data than needed is accepted. The comparison is signed, so a negative size also fails,
  // even though the callers' own checks only rule out zero.
  return int64_t{size} >= MaskBytes(width, height);
}

bool imageCoversRows(uint16_t width, uint16_t height, int32_t colorSpace, int32_t depth,
                     int32_t size) {
  const int64_t bits = int64_t{depth} * (colorSpace == 4 ? 3 : 1);
  return int64_t{size} >= int64_t{height} * ((int64_t{width} * bits + 7) / 8);
}

}  // namespace

// Evaluates the condition once and, when it is false, reports it and returns the given value from
// the enclosing function. Anything that must be undone on failure therefore has to be undone
// before the check, as the clip save and restore do. The do/while makes the macro a single
// statement, and a comma in the condition must sit inside parentheses or it splits the arguments.
#define IMG_REQUIRE(context, condition, failure)              \
  do {                                                        \
    if (!(condition)) {                                       \
      RequireFailed((context), #condition, __LINE__);         \
      return failure;                                         \
    }                                                         \
  } while (0)

// The two checks of every entry that needs an open page.
#define IMG_REQUIRE_PAGE(job)                                 \
  IMG_REQUIRE(nullptr, job != IMG_NULL, -1);                  \
  IMG_REQUIRE(&job->context, job->processor != IMG_NULL, -1)

// A processor result reported as the entry's own.
#define IMG_REQUIRE_RESULT(job, call)                         \
  do {                                                        \
    const int ret = (call);                                   \
    IMG_REQUIRE(&job->context, ret == 0, -1);                 \
    return 0;                                                 \
  } while (0)

// Called after the report of every failed check and does nothing itself. Paths that simply return
// -1 or null without a check do not reach it.
void IMG_ErrorHook() {}

// Job lifecycle ---------------------------------------------------------------

IMG_Job* IMG_Imager_CreateJobWith(const IMG_JobComponents* components, void* dlAddress1,
                                  std::size_t dlSize1, void*, std::size_t, void* rbAddress,
                                  std::size_t rbSize, uint16_t outputResolutionX,
                                  uint16_t outputResolutionY, uint16_t inputResolutionX,
                                  uint16_t inputResolutionY, uint16_t imageResolutionX,
                                  uint16_t imageResolutionY, uint16_t maxPageWidth,
                                  uint16_t maxPageHeight, const char* temporaryDirectory,
                                  void* edgeSinkSet, CST_Object* cstParameter) {
  // The address is kept as an integer for the alignment arithmetic below. All the argument checks
  // run before anything is built, with a null context because no job exists yet.
  const std::uintptr_t dlAddress = reinterpret_cast<std::uintptr_t>(dlAddress1);
  IMG_REQUIRE(nullptr, dlAddress1 != 0, nullptr);
  // A first, coarse size check that ignores alignment; the exact one follows once the aligned
  // start is known.
  IMG_REQUIRE(nullptr, dlSize1 > sizeof(IMG_Job), nullptr);
  IMG_REQUIRE(nullptr, rbAddress != 0, nullptr);
  IMG_REQUIRE(nullptr, rbSize > 0, nullptr);
  IMG_REQUIRE(nullptr, inputResolutionX == inputResolutionY, nullptr);
  IMG_REQUIRE(nullptr, imageResolutionX == imageResolutionY, nullptr);
  // Together with the next check this keeps the ratios that DrawImage computes from these
  // resolutions at 1 or below.
  IMG_REQUIRE(nullptr, imageResolutionX <= outputResolutionX, nullptr);
  IMG_REQUIRE(nullptr, imageResolutionY <= outputResolutionY, nullptr);
  IMG_REQUIRE(nullptr, edgeSinkSet != IMG_NULL, nullptr);
  IMG_REQUIRE(nullptr, cstParameter != IMG_NULL, nullptr);
  // The job's record is aligned at the start of the area; an area that
  // cannot hold it aligned and leave room behind it is refused as too small.
  const std::uintptr_t start = (dlAddress + 15) / 16 * 16;
  // With an area at address 4104 the record starts at 4112, so 8 bytes are lost and the area must
  // be larger than 8 + IMG_JOB_BYTES. Both refusals on this line return null without a report.
  if (components == nullptr || start - dlAddress + IMG_JOB_BYTES >= dlSize1) return nullptr;

  // The record is built inside the caller's own area, so it is not allocated here and must not be
  // deleted; the area has to outlive the job. Value initialisation matters as well: DestroyJob
  // tells by the null pointers which parts of a half-built job exist.
  auto* job = new (reinterpret_cast<void*>(start)) IMG_Job{};
  job->components = components;
  job->freeArea = reinterpret_cast<unsigned char*>(start) + IMG_JOB_BYTES;
  // Kept for later calls: DrawImage derives its scaling ratios from the output and image
  // resolutions.
  job->outputResolutionX = outputResolutionX;
  job->outputResolutionY = outputResolutionY;
  job->inputResolutionX = inputResolutionX;
  job->inputResolutionY = inputResolutionY;
  job->imageResolutionX = imageResolutionX;
  job->imageResolutionY = imageResolutionY;
  job->maxPageWidth = maxPageWidth;
  job->maxPageHeight = maxPageHeight;

  // The services work in two areas: what is left of the first one behind the job record, and the
  // whole of the second. The first size is reduced by both the alignment gap and the record, so
  // the two never overlap.
  void* addresses[2] = {job->freeArea, rbAddress};
  const std::size_t sizes[2] = {dlSize1 - (start - dlAddress) - IMG_JOB_BYTES, rbSize};
  IMG_Sys* services = IMG_Sys_Create(addresses, sizes, kSysKind, temporaryDirectory);
  // Nothing but the record exists at this point, so there is nothing to take down and the fail
  // path is not used.
  if (services == nullptr) return nullptr;
  job->context.services = services;
  job->context.job = job;
  job->context.edgeSinkSet = edgeSinkSet;
  // A component that cannot be made fails the job; what was made is taken
  // down again, since a component may hold more than its share of the areas
  // (files, the renderer's own buffers).
  const auto fail = [job]() -> IMG_Job* {
    // DestroyJob copes with a job in any stage after the services exist, because each part is
    // stored in the job or its context before the next one is made.
    IMG_Imager_DestroyJob(job);
    return nullptr;
  };
  // The order of creation follows what each part is given: the renderer needs the services, the
  // page manager needs the renderer, and the font processor needs the page manager.
  auto* renderer = components->createRenderer(services, outputResolutionX, outputResolutionY,
                                              maxPageWidth, maxPageHeight, cstParameter);
  if (renderer == nullptr) return fail();
  job->context.renderer = renderer;
  // The page manager gets its generator from the same component set and a fixed clip save depth,
  // PM_CLIP_SAVE_DEPTH.
  PM_PageManager* pm = PM_PageManager_CreateWith(
      components->makeGenerator, services, renderer, edgeSinkSet, outputResolutionX,
      outputResolutionY, maxPageWidth, maxPageHeight, PM_CLIP_SAVE_DEPTH);
  if (pm == nullptr) return fail();
  job->context.pageManager = pm;
  FONT_Processor* font = components->createFont(services, pm, outputResolutionX,
                                                outputResolutionY, maxPageWidth, maxPageHeight);
  if (font == nullptr) return fail();
  job->context.fontProcessor = font;
  IMG_OpenLog(&job->context, "IMG_LOG.txt");
  // Made last, because it is given the context, which by now holds the services, renderer, page
  // manager and font processor.
  job->pmi = IMG_PMI_CreateWith(components, &job->context);
  if (job->pmi == nullptr) return fail();
  job->currentSaveLevel = 0;
  return job;
}

// Builds a job from the default component set. Checks, ownership and takedown on failure are those
// of IMG_Imager_CreateJobWith.
IMG_Job* IMG_Imager_CreateJob(void* dlAddress1, std::size_t dlSize1, void* secondArea,
                              std::size_t secondSize, void* rbAddress, std::size_t rbSize,
                              uint16_t outputResolutionX, uint16_t outputResolutionY,
                              uint16_t inputResolutionX, uint16_t inputResolutionY,
                              uint16_t imageResolutionX, uint16_t imageResolutionY,
                              uint16_t maxPageWidth, uint16_t maxPageHeight,
                              const char* temporaryDirectory, void* edgeSinkSet,
                              CST_Object* cstParameter) {
  return IMG_Imager_CreateJobWith(IMG_JobComponents_Default(), dlAddress1, dlSize1, secondArea,
                                  secondSize, rbAddress, rbSize, outputResolutionX,
                                  outputResolutionY, inputResolutionX, inputResolutionY,
                                  imageResolutionX, imageResolutionY, maxPageWidth,
                                  maxPageHeight, temporaryDirectory, edgeSinkSet, cstParameter);
}

// Takes the job down in the reverse order of creation, and also serves half-built jobs, which is
// why each part is tested for null. Results of the individual steps are not checked; once the job
// is non-null the call returns 0. The job's memory stays with the caller.
int IMG_Imager_DestroyJob(IMG_Job* job) {
  IMG_REQUIRE(nullptr, job != IMG_NULL, -1);
  const IMG_JobComponents* c = job->components;
  // A page may still be open. Its processor goes first since it was created on the context whose
  // parts are destroyed below; the page is not ended, only dropped.
  if (job->processor != nullptr) IMG_CommandProcessor_Destroy(job->processor);
  job->processor = nullptr;
  if (job->pmi != nullptr) job->pmi->destroy(job->pmi);
  job->pmi = nullptr;
  IMG_CloseLog(&job->context);
  if (job->context.fontProcessor != nullptr)
    c->destroyFont(static_cast<FONT_Processor*>(job->context.fontProcessor));
  if (job->context.pageManager != nullptr)
    PM_PageManager_Destroy(static_cast<PM_PageManager*>(job->context.pageManager));
  if (job->context.renderer != nullptr)
    c->destroyRenderer(static_cast<RND_Renderer*>(job->context.renderer));
  // The services go last because the components were created with them.
  IMG_Sys_Destroy(job->context.services);
  // Clears the pointers to the destroyed parts, so the record holds no stale ones.
  job->context = IMG_JobContext{};
  return 0;
}

// Stores the pattern mode, then starts the renderer and the page manager. Both are started before
// either result is looked at, so a failure of the renderer does not keep the page manager from
// starting, and the job may be partly started when -1 comes back.
int IMG_Imager_StartJob(IMG_Job* job, int32_t patternMode) {
  IMG_REQUIRE(nullptr, job != IMG_NULL, -1);
  IMG_REQUIRE(&job->context, patternMode == 0 || patternMode == 1 || patternMode == 2, -1);
  job->patternMode = patternMode;
  const int ret1 = job->components->startRendererJob(
      static_cast<RND_Renderer*>(job->context.renderer));
  const int ret2 = PM_PageManager_StartJob(static_cast<PM_PageManager*>(job->context.pageManager));
  IMG_REQUIRE(&job->context, ret1 == 0, -1);
  IMG_REQUIRE(&job->context, ret2 == 0, -1);
  return 0;
}

// Ends the page manager before the renderer, the reverse of StartJob. Both are ended whatever the
// first returns, and only then are the results checked.
int IMG_Imager_EndJob(IMG_Job* job) {
  IMG_REQUIRE(nullptr, job != IMG_NULL, -1);
  const int ret1 = PM_PageManager_EndJob(static_cast<PM_PageManager*>(job->context.pageManager));
  const int ret2 = job->components->endRendererJob(
      static_cast<RND_Renderer*>(job->context.renderer));
  IMG_REQUIRE(&job->context, ret1 == 0, -1);
  IMG_REQUIRE(&job->context, ret2 == 0, -1);
  return 0;
}

// Opens a page: creates the command processor, then starts the page in the page manager interface.
// A non-null processor is what marks a page as open for all other entries, so a second StartPage
// without an EndPage is refused.
int IMG_Imager_StartPage(IMG_Job* job, const IMG_PageRecord* page, const void*,
                         void* pmParameter) {
  IMG_REQUIRE(nullptr, job != IMG_NULL, -1);
  IMG_REQUIRE(&job->context, job->processor == IMG_NULL, -1);
  IMG_REQUIRE(&job->context, pmParameter != IMG_NULL, -1);
  // A missing page record and an unknown kind are refused quietly, without a report or a call of
  // the hook.
  if (page == nullptr) return -1;
  int32_t pageFlag;
  if (page->kind == 1) {
    // Kind 1 becomes flag 1 and kind 2 becomes flag 0; the processor and the page manager
    // interface receive the same flag.
    pageFlag = 1;
  } else if (page->kind == 2) {
    pageFlag = 0;
  } else {
    return -1;
  }
  job->processor =
      IMG_CommandProcessor_Create(&job->context, job, page->width, page->height, pageFlag);
  IMG_REQUIRE(&job->context, job->processor != IMG_NULL, -1);
  if (job->pmi->startPage(job->pmi, page->width, page->height, pageFlag, pmParameter,
                          page->orientation) != 0)
    return -1;
  // Counts only pages for which both steps succeeded.
  ++job->pageCount;
  return 0;
}

// Ends and destroys the processor and clears the pointer before looking at either result. A failed
// end thus still closes the page, and a later StartPage is not refused because of it. The page
// manager interface is told to end its page only when both processor steps succeeded.
int IMG_Imager_EndPage(IMG_Job* job) {
  IMG_REQUIRE_PAGE(job);
  const int ret1 = IMG_CommandProcessor_EndPage(job->processor);
  const int ret2 = IMG_CommandProcessor_Destroy(job->processor);
  job->processor = nullptr;
  IMG_REQUIRE(&job->context, ret1 == 0, -1);
  IMG_REQUIRE(&job->context, ret2 == 0, -1);
  return job->pmi->endPage(job->pmi) == 0 ? 0 : -1;
}

// Renders the open page in two steps: the processor's own show, then the page manager interface's
// rendering with the page's colour object. It has to come before EndPage, which destroys the
// processor and with it the access to the page.
int IMG_Imager_ShowPage(IMG_Job* job, int32_t* location, void* rndParameter) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE(&job->context, job->processor->page != IMG_NULL, -1);
  IMG_REQUIRE(&job->context, location != IMG_NULL, -1);
  IMG_REQUIRE(&job->context, rndParameter != IMG_NULL, -1);
  int ret = IMG_CommandProcessor_ShowPage(job->processor);
  IMG_REQUIRE(&job->context, ret == 0, -1);
  // The colour object is looked up from the processor's page, which is why the check above insists
  // that the page is there.
  CST_Object* colour = job->components->pageColorObject(job->processor->page);
  ret = job->pmi->renderPage(job->pmi, rndParameter, colour, location);
  IMG_REQUIRE(&job->context, ret == 0, -1);
  return 0;
}

// Entries without a page ------------------------------------------------------

int IMG_Imager_SetPatternResolution(IMG_Job* job, uint16_t resolution) {
  // Needs a job but no page, and can be called whether or not one is open. The value is stored
  // without a range check.
  IMG_REQUIRE(nullptr, job != IMG_NULL, -1);
  job->patternResolution = resolution;
  return 0;
}

namespace {
// Splits a mode and a parameter into four fields. Bit 0 of the mode goes to enable and bit 1 to
// second; the upper half of the parameter is masked but not shifted down. Mode 2 with parameter
// 0x3A gives enable 0, second 1, low 0x0A and high 0x30.
void StoreMode(IMG_ModeSettings* m, uint16_t mode, uint8_t parameter) {
  m->enable = static_cast<uint8_t>(mode & 1);
  m->second = static_cast<uint8_t>((mode >> 1) & 1);
  m->low = parameter & 0x0F;
  m->high = parameter & 0xF0;
}
}  // namespace

// Refused while a page is open, so the setting that DrawImage copies into its records cannot be
// changed through this entry in the middle of a page. Mode 3, both bits at once, is refused here.
int IMG_Imager_SetRasterSmoothingMode(IMG_Job* job, uint16_t mode, uint8_t parameter) {
  IMG_REQUIRE(nullptr, job != IMG_NULL, -1);
  IMG_REQUIRE(&job->context, job->processor == IMG_NULL, -1);
  IMG_REQUIRE(&job->context, mode == 0 || mode == 1 || mode == 2, -1);
  StoreMode(&job->smoothing, mode, parameter);
  return 0;
}

// The counterpart for image masks: DrawImageMask copies this setting into its record. Unlike the
// smoothing mode it accepts 3, which sets both mode bits.
int IMG_Imager_SetRasterMode(IMG_Job* job, uint16_t mode, uint8_t parameter) {
  IMG_REQUIRE(nullptr, job != IMG_NULL, -1);
  IMG_REQUIRE(&job->context, job->processor == IMG_NULL, -1);
  IMG_REQUIRE(&job->context, mode == 0 || mode == 1 || mode == 2 || mode == 3, -1);
  StoreMode(&job->rasterMode, mode, parameter);
  return 0;
}

// State -----------------------------------------------------------------------

int IMG_Imager_SetColorParameter(IMG_Job* job, CST_Object* colour) {
  // The pattern of the entries below: a null job is reported without a context, a job without an
  // open page with its own context. Any non-zero processor result is then reported and becomes -1.
  // The result macro always returns, so a statement placed after it would not run.
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_SetColorParameter(job->processor, colour));
}

int IMG_Imager_SetMatrix(IMG_Job* job, float a, float b, float c, float d, float tx, float ty) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_SetMatrix(job->processor, a, b, c, d, tx, ty));
}

int IMG_Imager_SetLineWidth(IMG_Job* job, float width) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_SetLineWidth(job->processor, width));
}

// Caller caps 1 to 3 become 0 to 2. The check must precede the subtraction, or cap 0 would turn
// into -1.
int IMG_Imager_SetLineCap(IMG_Job* job, uint16_t cap) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE(&job->context, cap == 1 || cap == 2 || cap == 3, -1);
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_SetLineCap(job->processor, cap - 1));
}

// Joins are shifted in the same way as caps, from 1 to 3 down to 0 to 2.
int IMG_Imager_SetLineJoin(IMG_Job* job, uint16_t join) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE(&job->context, join == 1 || join == 2 || join == 3, -1);
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_SetLineJoin(job->processor, join - 1));
}

int IMG_Imager_SetMiterLimit(IMG_Job* job, float limit) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_SetMiterLimit(job->processor, limit));
}

// Line types 0 to 6 are accepted, so the narrowing to a byte loses nothing. The dash count and
// array are passed on unchecked.
int IMG_Imager_SetLineType(IMG_Job* job, uint16_t line, float offset, int32_t count,
                           const float* dashes) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE(&job->context, line <= 6, -1);
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_SetLineType(job->processor,
                                                           static_cast<uint8_t>(line), offset,
                                                           count, dashes));
}

int IMG_Imager_AdjustStroke(IMG_Job* job, int32_t strokeMode) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE(&job->context, strokeMode == TRUE || strokeMode == FALSE, -1);
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_AdjustStroke(job->processor, strokeMode));
}

// Fill modes 1 and 2 become 0 and 1.
int IMG_Imager_SetFillMode(IMG_Job* job, uint16_t fillMode) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE(&job->context, fillMode == 1 || fillMode == 2, -1);
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_SetFillMode(job->processor, fillMode - 1));
}

int IMG_Imager_SetDrawMode(IMG_Job* job, uint16_t drawMethod) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE(&job->context, drawMethod == 1 || drawMethod == 2 || drawMethod == 3, -1);
  IMG_REQUIRE_RESULT(job,
                     IMG_CommandProcessor_SetDrawMode(job->processor, IMG_MapDrawMethod(drawMethod)));
}

// Looks only at the low two bits: 1 becomes 0 and 2 becomes 1, so a value of 0x06 counts as 2. The
// higher bits are ignored and the rop code is passed on as given.
int IMG_Imager_SetRopMode(IMG_Job* job, uint8_t ropModeValue, int32_t rop) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE(&job->context, (ropModeValue & 0x3) != 0, -1);
  const int kind = ropModeValue & 0x3;
  // Both bits set is refused like neither bit, but without a report.
  if (kind == 3) return -1;
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_SetRopMode(job->processor, kind == 2 ? 1 : 0, rop));
}

// The two flags are converted differently: fill is inverted, so 0 becomes 1, while line keeps its
// sense.
int IMG_Imager_SetGraphicsMode(IMG_Job* job, uint16_t fill, uint16_t line) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE(&job->context, fill == 0 || fill == 1, -1);
  IMG_REQUIRE(&job->context, line == 0 || line == 1, -1);
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_SetGraphicMode(job->processor, fill == 0 ? 1 : 0,
                                                              line != 0 ? 1 : 0));
}

// Clips -----------------------------------------------------------------------

int IMG_Imager_InitClip(IMG_Job* job) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_InitClip(job->processor));
}

int IMG_Imager_OffsetClip(IMG_Job* job, float dx, float dy) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_OffsetClip(job->processor, dx, dy));
}

// Levels run from 0 to IMG_MAX_SAVE_LEVEL; a save that would go beyond is refused before the
// processor is called.
int IMG_Imager_SaveClip(IMG_Job* job) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE(&job->context, job->currentSaveLevel + 1 <= IMG_MAX_SAVE_LEVEL, -1);
  ++job->currentSaveLevel;
  const int ret = IMG_CommandProcessor_SaveClip(job->processor);
  // A save that did not happen must not count, or the level and the page
  // manager's stack part for the rest of the job.
  if (ret != 0) --job->currentSaveLevel;
  IMG_REQUIRE(&job->context, ret == 0, -1);
  return 0;
}

// The mirror of SaveClip: a restore without a matching save is refused at level 0.
int IMG_Imager_RestoreClip(IMG_Job* job) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE(&job->context, job->currentSaveLevel - 1 >= 0, -1);
  --job->currentSaveLevel;
  const int ret = IMG_CommandProcessor_RestoreClip(job->processor);
  // Takes the step back when the processor did not restore, for the same reason as in SaveClip; it
  // has to happen before the check, which returns.
  if (ret != 0) ++job->currentSaveLevel;
  IMG_REQUIRE(&job->context, ret == 0, -1);
  return 0;
}

// Each point is an x, y pair of integers, converted to the float coordinates the processor takes.
int IMG_Imager_SetRectangleClip(IMG_Job* job, uint16_t clipMode, const int32_t* point1,
                                const int32_t* point2) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE(&job->context, 1 <= clipMode && clipMode <= 5, -1);
  IMG_REQUIRE(&job->context, point1 != IMG_NULL && point2 != IMG_NULL, -1);
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_SetRectangleClip(
                              job->processor, IMG_MapClipMode(clipMode), float(point1[0]),
                              float(point1[1]), float(point2[0]), float(point2[1])));
}

// Only an empty region and a null array are refused here; the array must be as long as num
// implies, which this entry cannot check.
int IMG_Imager_SetClipRegion(IMG_Job* job, uint16_t clipMode, uint16_t num, const float* data) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE(&job->context, 1 <= clipMode && clipMode <= 5, -1);
  IMG_REQUIRE(&job->context, num > 0, -1);
  IMG_REQUIRE(&job->context, data != IMG_NULL, -1);
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_SetClipRegion(job->processor,
                                                             IMG_MapClipMode(clipMode), num, data));
}

int IMG_Imager_ClipPath(IMG_Job* job, uint16_t clipMode) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE(&job->context, 1 <= clipMode && clipMode <= 5, -1);
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_ClipPath(job->processor, IMG_MapClipMode(clipMode)));
}

// Paths -----------------------------------------------------------------------

int IMG_Imager_InitPath(IMG_Job* job) {
  // The path entries pass their values straight on; apart from the round rectangle and ellipse
  // entries, they check nothing but the open page.
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_InitPath(job->processor));
}

int IMG_Imager_ClosePath(IMG_Job* job) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_ClosePath(job->processor));
}

int IMG_Imager_DrawPath(IMG_Job* job) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_DrawPath(job->processor));
}

int IMG_Imager_MovePoint(IMG_Job* job, float x, float y) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_MovePoint(job->processor, x, y));
}

// The count and the array reach the processor as given, without a check for null or a negative
// count.
int IMG_Imager_AddLinePath(IMG_Job* job, int32_t count, const float* points) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_AddLinePath(job->processor, count, points));
}

int IMG_Imager_AddBezierPath(IMG_Job* job, int32_t count, const float* points) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_AddBezierPath(job->processor, count, points));
}

int IMG_Imager_AddRectanglePath(IMG_Job* job, float x, float y) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_AddRectanglePath(job->processor, x, y));
}

// Both radii must be above zero, so square corners cannot be asked for here.
int IMG_Imager_AddRoundRectanglePath(IMG_Job* job, float x0, float y0, float x1, float y1,
                                     float rx, float ry) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE(&job->context, rx > 0.0 && ry > 0.0, -1);
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_AddRoundRectanglePath(job->processor, x0, y0, x1,
                                                                     y1, rx, ry));
}

namespace {
// Shared by the three path entries below, which differ only in kind: 0 for an arc, 1 for a chord,
// 2 for a pie. A failed check reports the line in this helper, not in the entry that was called.
int AddEllipse(IMG_Job* job, float x, float y, float rx, float ry, float sangle, float eangle,
               int32_t kind) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE(&job->context, isEllipseParamValid(rx, ry, sangle, eangle), -1);
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_AddEllipsePath(job->processor, x, y, rx, ry,
                                                              sangle, eangle, kind));
}

// The drawing counterpart of AddEllipse, with the same checks and kinds but a different processor
// operation.
int DrawEllipse(IMG_Job* job, float x, float y, float rx, float ry, float sangle, float eangle,
                int32_t kind) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE(&job->context, isEllipseParamValid(rx, ry, sangle, eangle), -1);
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_DrawEllipse(job->processor, x, y, rx, ry, sangle,
                                                           eangle, kind));
}

// Uses the kinds of the ellipse helpers; the circle entries ask only for an arc, 0, or a pie, 2.
int DrawCircle(IMG_Job* job, float x, float y, float r, float sangle, float eangle,
               int32_t kind) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE(&job->context, isCircleParamValid(r, sangle, eangle), -1);
  IMG_REQUIRE_RESULT(job,
                     IMG_CommandProcessor_DrawCircle(job->processor, x, y, r, sangle, eangle, kind));
}
}  // namespace

int IMG_Imager_AddEllipseArcPath(IMG_Job* job, float x, float y, float rx, float ry,
                                 float sangle, float eangle) {
  return AddEllipse(job, x, y, rx, ry, sangle, eangle, 0);
}

int IMG_Imager_AddEllipseChordPath(IMG_Job* job, float x, float y, float rx, float ry,
                                   float sangle, float eangle) {
  return AddEllipse(job, x, y, rx, ry, sangle, eangle, 1);
}

int IMG_Imager_AddEllipsePiePath(IMG_Job* job, float x, float y, float rx, float ry,
                                 float sangle, float eangle) {
  return AddEllipse(job, x, y, rx, ry, sangle, eangle, 2);
}

// Drawing ---------------------------------------------------------------------

int IMG_Imager_DrawLine(IMG_Job* job, int32_t count, const int16_t* points) {
  // The caller counts segments while the processor counts points.
  IMG_REQUIRE_PAGE(job);
  // count segments have count + 1 points; a total past the chain's 16-bit
  // counts is refused by the processor, so only the sum must not wrap here.
  const int32_t pointCount = count < 0 || count == INT32_MAX ? -1 : count + 1;
  // Three segments arrive here as 4 points. A negative count and INT32_MAX both arrive as -1, so
  // the addition cannot overflow.
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_DrawLine(job->processor, pointCount, points));
}

// Count and both arrays are handed on unchecked.
int IMG_Imager_DrawScanline(IMG_Job* job, int32_t count, const int16_t* starts,
                            const uint16_t* lengths) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_DrawScanline(job->processor, count, starts, lengths));
}

// Mode 1 is passed as 1 and every other value as 0; no mode is refused.
int IMG_Imager_DrawRectangle(IMG_Job* job, float x0, float y0, float x1, float y1,
                             uint16_t mode) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_DrawRectangle(job->processor, x0, y0, x1, y1,
                                                             mode == 1 ? 1 : 0));
}

// Both counts must be above zero and all five arrays present. Their lengths are not known here, so
// the caller has to make them match the counts.
int IMG_Imager_DrawRectangleSet(IMG_Job* job, uint16_t nrect, uint16_t blocks, float startY,
                                const uint16_t* lines, const uint16_t* columns,
                                const float* height, const float* x, const float* width) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE(&job->context, nrect > 0, -1);
  IMG_REQUIRE(&job->context, blocks > 0, -1);
  IMG_REQUIRE(&job->context, lines != IMG_NULL, -1);
  IMG_REQUIRE(&job->context, columns != IMG_NULL, -1);
  IMG_REQUIRE(&job->context, height != IMG_NULL, -1);
  IMG_REQUIRE(&job->context, x != IMG_NULL, -1);
  IMG_REQUIRE(&job->context, width != IMG_NULL, -1);
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_DrawRectangleSet(job->processor, nrect, blocks,
                                                                startY, lines, columns, height, x,
                                                                width));
}

int IMG_Imager_DrawBezier(IMG_Job* job, int32_t count, float x, float y, const float* points) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_DrawBezier(job->processor, count, x, y, points));
}

// The radii follow the rule of AddRoundRectanglePath: strictly positive, with NaN refused as well.
int IMG_Imager_DrawRoundRectangle(IMG_Job* job, float x0, float y0, float x1, float y1, float rx,
                                  float ry) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE(&job->context, rx > 0.0 && ry > 0.0, -1);
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_DrawRoundRectangle(job->processor, x0, y0, x1, y1,
                                                                  rx, ry));
}

int IMG_Imager_DrawCircleArc(IMG_Job* job, float x, float y, float r, float sangle,
                             float eangle) {
  return DrawCircle(job, x, y, r, sangle, eangle, 0);
}

int IMG_Imager_DrawCirclePie(IMG_Job* job, float x, float y, float r, float sangle,
                             float eangle) {
  return DrawCircle(job, x, y, r, sangle, eangle, 2);
}

int IMG_Imager_DrawEllipseArc(IMG_Job* job, float x, float y, float rx, float ry, float sangle,
                              float eangle) {
  return DrawEllipse(job, x, y, rx, ry, sangle, eangle, 0);
}

int IMG_Imager_DrawEllipseChord(IMG_Job* job, float x, float y, float rx, float ry,
                                float sangle, float eangle) {
  return DrawEllipse(job, x, y, rx, ry, sangle, eangle, 1);
}

int IMG_Imager_DrawEllipsePie(IMG_Job* job, float x, float y, float rx, float ry, float sangle,
                              float eangle) {
  return DrawEllipse(job, x, y, rx, ry, sangle, eangle, 2);
}

// Colours and brushes ---------------------------------------------------------

int IMG_Imager_SetSolidColor(IMG_Job* job, uint16_t drawMethod, uint16_t colorSpace,
                             const uint8_t* data) {
  // The colour data needs one readable byte for space 3 and three for space 4. The converted copy
  // lives only as long as this call.
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE(&job->context, colorSpace == 3 || colorSpace == 4, -1);
  IMG_REQUIRE(&job->context, drawMethod == 1 || drawMethod == 2 || drawMethod == 3, -1);
  IMG_REQUIRE(&job->context, data != IMG_NULL, -1);
  uint8_t colour[3];
  IMG_CopyColor(colorSpace, data, colour);
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_SetSolidColor(job->processor,
                                                             IMG_MapDrawMethod(drawMethod),
                                                             IMG_MapColorSpace(colorSpace), colour));
}

// Checks every code, gathers the converted values in a record and passes it on with the draw
// method beside it.
int IMG_Imager_SetHatchPattern(IMG_Job* job, const int32_t* startPoint, uint16_t drawMethod,
                               uint16_t foregroundColorSpace, uint16_t backgroundColorSpace,
                               int32_t polarity, const uint8_t* foregroundColor,
                               const uint8_t* backgroundColor, uint16_t transparency,
                               uint16_t hatch) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE(&job->context, startPoint != IMG_NULL, -1);
  IMG_REQUIRE(&job->context, drawMethod == 1 || drawMethod == 2 || drawMethod == 3, -1);
  IMG_REQUIRE(&job->context, foregroundColorSpace == 3 || foregroundColorSpace == 4, -1);
  IMG_REQUIRE(&job->context, backgroundColorSpace == 3 || backgroundColorSpace == 4, -1);
  IMG_REQUIRE(&job->context, polarity == TRUE || polarity == FALSE, -1);
  IMG_REQUIRE(&job->context, foregroundColor != IMG_NULL, -1);
  IMG_REQUIRE(&job->context, backgroundColor != IMG_NULL, -1);
  IMG_REQUIRE(&job->context, transparency == 1 || transparency == 2, -1);
  IMG_REQUIRE(&job->context, 1 <= hatch && hatch <= 7, -1);
  IMG_HatchRecord r{};
  r.start = IMG_Point{float(startPoint[0]), float(startPoint[1])};
  r.foregroundSpace = IMG_MapColorSpace(foregroundColorSpace);
  r.backgroundSpace = IMG_MapColorSpace(backgroundColorSpace);
  // The copy takes the caller's colour space, not the mapped one in the record. A mapped grey is
  // 1, which would make IMG_CopyColor read three bytes where the caller gave one.
  IMG_CopyColor(foregroundColorSpace, foregroundColor, r.foreground);
  IMG_CopyColor(backgroundColorSpace, backgroundColor, r.background);
  // The sense is turned round: TRUE is stored as 0 and FALSE as 1. The mask pattern and image mask
  // records do the same.
  r.polarity = polarity == FALSE ? 1 : 0;
  r.transparent = IMG_IsTransparent(transparency);
  r.hatch = IMG_MapHatch(hatch);
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_SetHatchPattern(
                              job->processor, IMG_MapDrawMethod(drawMethod), &r));
}

// Follows SetHatchPattern, with a 1-bit tile in place of a hatch number. There is no size
// argument: the caller must supply as many bytes as the width and height call for.
int IMG_Imager_SetMaskPattern(IMG_Job* job, const int32_t* startPoint, uint16_t drawMethod,
                              uint16_t foregroundColorSpace, uint16_t backgroundColorSpace,
                              int32_t polarity, const uint8_t* foregroundColor,
                              const uint8_t* backgroundColor, uint16_t transparency,
                              uint16_t width, uint16_t height, const uint8_t* pattern) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE(&job->context, startPoint != IMG_NULL, -1);
  IMG_REQUIRE(&job->context, drawMethod == 1 || drawMethod == 2 || drawMethod == 3, -1);
  IMG_REQUIRE(&job->context, foregroundColorSpace == 3 || foregroundColorSpace == 4, -1);
  IMG_REQUIRE(&job->context, backgroundColorSpace == 3 || backgroundColorSpace == 4, -1);
  IMG_REQUIRE(&job->context, polarity == TRUE || polarity == FALSE, -1);
  IMG_REQUIRE(&job->context, foregroundColor != IMG_NULL, -1);
  IMG_REQUIRE(&job->context, backgroundColor != IMG_NULL, -1);
  IMG_REQUIRE(&job->context, transparency == 1 || transparency == 2, -1);
  IMG_REQUIRE(&job->context, width > 0 && height > 0, -1);
  IMG_REQUIRE(&job->context, pattern != IMG_NULL, -1);
  IMG_MaskPatternRecord r{};
  r.start = IMG_Point{float(startPoint[0]), float(startPoint[1])};
  r.foregroundSpace = IMG_MapColorSpace(foregroundColorSpace);
  r.backgroundSpace = IMG_MapColorSpace(backgroundColorSpace);
  IMG_CopyColor(foregroundColorSpace, foregroundColor, r.foreground);
  IMG_CopyColor(backgroundColorSpace, backgroundColor, r.background);
  r.polarity = polarity == FALSE ? 1 : 0;
  r.transparent = IMG_IsTransparent(transparency);
  r.width = width;
  r.height = height;
  // A tile 12 wide and 10 high gets 2 bytes a row and a size of 20. Even the widest tile, 65535,
  // needs only 8192 bytes a row, so the narrowing loses nothing; the largest size, 536,862,720,
  // fits 32 bits too.
  r.rowBytes = static_cast<uint16_t>((width + 7) / 8);
  r.size = static_cast<int32_t>(MaskBytes(width, height));
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_SetMaskPattern(
                              job->processor, IMG_MapDrawMethod(drawMethod), &r, pattern));
}

// Takes a tile of real colour samples, grey or RGB, with exactly 8 bits a sample; palette spaces
// are refused.
int IMG_Imager_SetRasterPattern(IMG_Job* job, const int32_t* startPoint, uint16_t drawMethod,
                                uint16_t colorSpace, uint16_t depth, uint16_t width,
                                uint16_t height, uint16_t order, int32_t size,
                                const uint8_t* pattern) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE(&job->context, startPoint != IMG_NULL, -1);
  IMG_REQUIRE(&job->context, drawMethod == 1 || drawMethod == 2 || drawMethod == 3, -1);
  IMG_REQUIRE(&job->context, colorSpace == 3 || colorSpace == 4, -1);
  IMG_REQUIRE(&job->context, depth == 8, -1);
  IMG_REQUIRE(&job->context, width > 0 && height > 0, -1);
  IMG_REQUIRE(&job->context, order == 1 || order == 2, -1);
  IMG_REQUIRE(&job->context, size > 0, -1);
  IMG_REQUIRE(&job->context, pattern != IMG_NULL, -1);
  IMG_RasterPatternRecord r{};
  r.start = IMG_Point{float(startPoint[0]), float(startPoint[1])};
  r.colourSpace = IMG_MapColorSpace(colorSpace);
  r.depth = depth;
  r.width = width;
  r.height = height;
  // Order 1 stays 1 and order 2 becomes 0, as in DrawImage.
  r.order = order == 1 ? 1 : 0;
  r.size = size;
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_SetRasterPattern(
                              job->processor, IMG_MapDrawMethod(drawMethod), &r, pattern));
}

// Images ----------------------------------------------------------------------

int IMG_Imager_DrawImageMask(IMG_Job* job, float x, float y, float a, float b, float c, float d,
                             float tx, float ty, uint16_t width, uint16_t height,
                             int32_t polarity, int32_t dataSize, const uint8_t* maskData) {
  // Draws a 1-bit mask through the caller's placement values, which go into the record unchecked.
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE(&job->context, width != 0, -1);
  IMG_REQUIRE(&job->context, height != 0, -1);
  IMG_REQUIRE(&job->context, polarity == TRUE || polarity == FALSE, -1);
  IMG_REQUIRE(&job->context, dataSize != 0, -1);
  IMG_REQUIRE(&job->context, maskData != NULL, -1);
  // A mask 20 wide and 4 high needs 3 bytes a row, so at least 12 bytes. This check also catches
  // negative sizes, which pass the test for zero above.
  IMG_REQUIRE(&job->context, maskCoversRows(width, height, dataSize), -1);
  IMG_ImageMaskRecord r{};
  r.x = x;
  r.y = y;
  r.a = a;
  r.b = b;
  r.c = c;
  r.d = d;
  r.tx = tx;
  r.ty = ty;
  r.width = width;
  r.height = height;
  r.invertedPolarity = polarity == FALSE ? 1 : 0;
  r.dataSize = dataSize;
  // The setting is copied, so the record carries the raster mode in force when the mask is drawn.
  r.rasterMode = job->rasterMode;
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_DrawImageMask(job->processor, &r, maskData));
}

// Draws an image, a mask or both in one call. The checks go from cheap flags to sizes, and the
// record is filled only when all have passed. What the call does not use, such as a palette for
// RGB, is passed on as zero or null, so leftover caller values do not reach the processor.
int IMG_Imager_DrawImage(IMG_Job* job, float x, float y, float a, float b, float c, float d,
                         float tx, float ty, uint16_t width, uint16_t height, int32_t mask,
                         int32_t polarity, int32_t maskSize, int32_t image, int32_t colorSpace,
                         int32_t colorDepth, int32_t paletteEntries, int32_t paletteByteSize,
                         const uint8_t* paletteData, int32_t order, int32_t imageDataDepth,
                         int32_t compressionMethod, int32_t imageSize, const uint8_t* maskData,
                         const uint8_t* imageData, const char* dataFileName) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE(&job->context, mask == TRUE || mask == FALSE, -1);
  IMG_REQUIRE(&job->context, image == TRUE || image == FALSE, -1);
  IMG_REQUIRE(&job->context, width != 0 && height != 0, -1);
  // The data must divide into equal rows, because the row length is later taken as imageSize /
  // height. The height check has to come first or this would divide by zero. It applies without an
  // image too; a size of 0 passes.
  IMG_REQUIRE(&job->context, imageSize % height == 0, -1);
  IMG_REQUIRE(&job->context,
              isImageParameterValid(x,y,a,b,c,d,tx,ty,width,height,mask,polarity,maskSize,
                                    image,colorSpace,colorDepth,paletteEntries,paletteByteSize,paletteData,order,
                                    imageDataDepth,compressionMethod,imageSize,maskData,imageData,
                                    dataFileName),
              -1);
  // Runs after the general check, which has made sure that a mask has data and a non-zero size.
  IMG_REQUIRE(&job->context, mask == FALSE || maskCoversRows(width, height, maskSize), -1);
  IMG_REQUIRE(&job->context,
              image == FALSE ||
                  imageCoversRows(width, height, colorSpace, imageDataDepth, imageSize),
              -1);
  // Decided from the caller's code, before mapping: only 10 and 11 use a palette.
  const bool palette = colorSpace == 10 || colorSpace == 11;
  IMG_ImageRecord r{};
  r.x = x;
  r.y = y;
  r.a = a;
  r.b = b;
  r.c = c;
  r.d = d;
  r.tx = tx;
  r.ty = ty;
  r.width = width;
  r.height = height;
  r.mask = mask == TRUE ? 1 : 0;
  // Converted even when there is no mask, in which case the polarity has not been checked.
  r.maskPolarity = polarity == FALSE ? 1 : 0;
  r.maskSize = mask == TRUE ? maskSize : 0;
  r.image = image;
  r.colourSpace = IMG_MapColorSpace(colorSpace);
  r.colourDepth = colorDepth;
  r.paletteEntries = palette ? paletteEntries : 0;
  r.paletteByteSize = palette ? paletteByteSize : 0;
  r.order = order == 1 ? 1 : 0;
  r.bitsPerPixel = imageDataDepth;
  r.compressionMethod = compressionMethod;
  r.imageSize = imageSize;
  // Rows may be longer than their pixels need. For 100 RGB pixels of 8 bits by 50 rows, 15000
  // bytes would do; with 16000 the row length becomes 320, of which 300 hold pixels.
  r.rowBytes = imageSize / height;
  r.smoothing = job->smoothing;
  // Image resolution over output resolution: 600 over 1200 gives 0.5. CreateJobWith keeps it at 1
  // or below, and a zero output resolution gives 0 in place of a division by zero.
  r.ratioX = job->outputResolutionX != 0
                 ? float(job->imageResolutionX) / float(job->outputResolutionX)
                 : 0.0f;
  r.ratioY = job->outputResolutionY != 0
                 ? float(job->imageResolutionY) / float(job->outputResolutionY)
                 : 0.0f;
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_DrawImage(
                              job->processor, &r, mask == TRUE ? maskData : nullptr,
                              palette ? paletteData : nullptr, imageData, dataFileName));
}

// Text ------------------------------------------------------------------------

int IMG_Imager_DrawFont(IMG_Job* job, const int32_t* point, const void* bitmap) {
  // The point is an integer pair turned into floats. The bitmap is passed on without a null check.
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE(&job->context, point != IMG_NULL, -1);
  const IMG_Point position{float(point[0]), float(point[1])};
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_DrawFont(job->processor, &position, bitmap));
}

// Packs the font description into a record, lets the processor select the font and hands back the
// character set the processor left in the record.
int IMG_Imager_SetLogFont(IMG_Job* job, int32_t lfHeight, int32_t lfWidth, int32_t lfEscapement,
                          int32_t lfOrientation, int32_t lfWeight, int32_t lfItalic,
                          int32_t lfUnderline, int32_t lfStrikeOut, int32_t lfCharSet,
                          int32_t lfOutPrecision, int32_t lfClipPrecision, int32_t lfQuality,
                          int32_t lfPitchAndFamily, int32_t faceNameSize,
                          const uint8_t* lfFaceName, uint8_t fontFlags,
                          int32_t faceNameEncoding, uint8_t* charSet) {
  IMG_REQUIRE_PAGE(job);
  // The size travels as a byte: 256 is 0.
  const uint8_t lfFaceNameSize = static_cast<uint8_t>(faceNameSize);
  IMG_REQUIRE(&job->context, lfFaceName != IMG_NULL, -1);
  // Tests the narrowed size, so any multiple of 256 is refused, and 300 counts as 44.
  IMG_REQUIRE(&job->context, lfFaceNameSize != 0, -1);
  IMG_LogFontRecord r{};
  r.lfHeight = lfHeight;
  r.lfWidth = lfWidth;
  r.lfEscapement = lfEscapement;
  r.lfOrientation = lfOrientation;
  r.lfWeight = lfWeight;
  // From here to the pitch and family only the low eight bits of each value are kept.
  r.lfItalic = static_cast<uint8_t>(lfItalic);
  r.lfUnderline = static_cast<uint8_t>(lfUnderline);
  r.lfStrikeOut = static_cast<uint8_t>(lfStrikeOut);
  r.lfCharSet = static_cast<uint8_t>(lfCharSet);
  r.lfOutPrecision = static_cast<uint8_t>(lfOutPrecision);
  r.lfClipPrecision = static_cast<uint8_t>(lfClipPrecision);
  r.lfQuality = static_cast<uint8_t>(lfQuality);
  r.lfPitchAndFamily = static_cast<uint8_t>(lfPitchAndFamily);
  // The field holds 64 bytes whatever the size byte claims; a longer name
  // is cut at the field's end instead of overrunning it.
  const std::size_t copied = std::min<std::size_t>(lfFaceNameSize, IMG_FACE_NAME_BYTES);
  // Stores the length actually copied, so a claimed 100 becomes 64. A name that fills the field
  // has no terminating zero, which makes this length the only mark of its end.
  r.lfFaceNameSize = static_cast<uint8_t>(copied);
  std::memcpy(r.lfFaceName, lfFaceName, copied);
  r.faceNameEncoding = static_cast<uint32_t>(faceNameEncoding);
  r.fontFlags = fontFlags;
  const int ret = IMG_CommandProcessor_SetLogFont(job->processor, &r);
  // Written before the result is checked, so a processor failure sets it as well; it is 0 then
  // unless the processor filled it in. A call refused by the checks above leaves it untouched.
  // Null means the caller does not want it.
  if (charSet != nullptr) *charSet = r.returnedCharSet;
  IMG_REQUIRE(&job->context, ret == 0, -1);
  return 0;
}

// Draws a run of character codes at a position. Pitch data and codes must be present and not
// empty; code type, alignment, flags and the box go through unchecked.
int IMG_Imager_DrawCodeFont(IMG_Job* job, float x, float y, uint8_t pitchMode,
                            uint16_t pitchLength, const float* pitchData, uint16_t codeSize,
                            const uint8_t* codePtr, uint8_t codeType, uint16_t alignment,
                            uint16_t bkTransparency, uint16_t bkColorSpace,
                            const uint8_t* bkColor, uint16_t flags, float boxX0, float boxY0,
                            float boxX1, float boxY1) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE(&job->context, bkColorSpace == 3 || bkColorSpace == 4, -1);
  IMG_REQUIRE(&job->context, bkColor != IMG_NULL, -1);
  IMG_REQUIRE(&job->context, bkTransparency == 1 || bkTransparency == 2, -1);
  IMG_REQUIRE(&job->context, pitchMode == 1 || pitchMode == 2 || pitchMode == 3, -1);
  IMG_REQUIRE(&job->context, codeSize != 0, -1);
  IMG_REQUIRE(&job->context, codePtr != IMG_NULL, -1);
  IMG_REQUIRE(&job->context, pitchLength != 0, -1);
  IMG_REQUIRE(&job->context, pitchData != IMG_NULL, -1);
  IMG_TextRecord text{};
  text.pitchMode = pitchMode;
  text.pitchLength = pitchLength;
  // The record points at the caller's pitch data, and at the codes below, without copying them.
  text.pitchData = pitchData;
  text.codeSize = codeSize;
  text.code = codePtr;
  text.codeType = codeType;
  text.alignment = alignment;
  // Keeps the caller's 1 or 2, unlike the pattern records, which store a converted flag.
  text.backgroundMode = bkTransparency;
  if (bkColorSpace == 3) {
    // Grey is spread over all three bytes here: 128 becomes 128, 128, 128. IMG_CopyColor, by
    // contrast, fills only the first byte, so the two are not interchangeable.
    text.background[0] = text.background[1] = text.background[2] = bkColor[0];
  } else {
    std::memcpy(text.background, bkColor, 3);
  }
  // Passed to the processor as a pointer to a non-const local, so a change made to it does not
  // come back to the caller.
  IMG_Point position{x, y};
  const IMG_TextBox box{boxX0, boxY0, boxX1, boxY1};
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_DrawCodeFont(job->processor, &position, &text,
                                                            flags, &box));
}

// Draws one glyph from data the caller supplies, which must not be null.
int IMG_Imager_DrawDataFont(IMG_Job* job, float x, float y, int32_t glyphId,
                            const void* dataPtr) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE(&job->context, dataPtr != IMG_NULL, -1);
  const IMG_Point position{x, y};
  // The id is reinterpreted as unsigned, so -1 becomes 4294967295. The data is referred to, not
  // copied.
  const IMG_GlyphReference glyph{static_cast<uint32_t>(glyphId), dataPtr};
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_DrawDataFont(job->processor, &position, &glyph));
}

int IMG_Imager_StartFontRegister(IMG_Job* job) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_StartFontRegister(job->processor));
}

int IMG_Imager_EndFontRegister(IMG_Job* job) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE_RESULT(job, IMG_CommandProcessor_EndFontRegister(job->processor));
}

// Both output pointers are required, even by a caller interested in only one of the values. The
// page must still be open, since its processor supplies them.
int IMG_Imager_GetFontRegister(IMG_Job* job, void** dataAddress, int32_t* numOfChar) {
  IMG_REQUIRE_PAGE(job);
  IMG_REQUIRE(&job->context, dataAddress != IMG_NULL, -1);
  IMG_REQUIRE(&job->context, numOfChar != IMG_NULL, -1);
  IMG_REQUIRE_RESULT(job,
                     IMG_CommandProcessor_GetFontRegister(job->processor, dataAddress, numOfChar));
}
