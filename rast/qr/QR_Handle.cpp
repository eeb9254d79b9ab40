// The library handle: QR_Initialize builds the library state of one document
// from the caller's six blocks, QR_Finalize takes it down again.
#include <cstdlib>
#include <cstring>

#include "Library/Decomposer/Imager/IMG_Imager.h"
#include "Library/Decomposer/PageManager/PM_PageManager.h"
#include "Library/Decomposer/Renderer/RND_Renderer.h"
#include "platform/fpenv/FpEnv.h"
#include "rast/controller/DCP_Controller.h"
#include "rast/qr/QR_Api.h"
#include "rast/sys/ES_Sys.h"

namespace {

// A fixed figure that QR_GetMemSize reports through outA whatever the resolutions; the renderer's
// answer goes to outB.
constexpr int32_t kMemSizeA = 0xFF0000;
constexpr int kEsSysKind = 1;

// The search is bounded by the field, so a path without a NUL is refused without reading past it;
// the longest path accepted has 259 characters.
bool Terminated(const char* field) { return std::memchr(field, 0, QR_PATH_BYTES) != nullptr; }

// The blocks are the caller's: a missing one, a path that runs past its
// field or an input resolution of 0 (which every coordinate is divided by)
// is refused before anything is made.
bool BlocksAcceptable(const QR_InitParams* params, const QR_OutputChannel* channel,
                      const QR_EdgeSinkSpec* sink, const QR_ColorParams* colour,
                      const QR_DebugFile* debug, const QR_ResourcePath* resources) {
  // This test has to come first, because the checks below read through the pointers.
  if (params == nullptr || channel == nullptr || sink == nullptr || colour == nullptr ||
      debug == nullptr || resources == nullptr)
    return false;
  // An empty field is all zero, so it is terminated too.
  if (!Terminated(params->temporaryDirectory) || !Terminated(resources->path) ||
      !Terminated(channel->libraryPath) || !Terminated(channel->filePath))
    return false;
  if (params->inputResolutionX == 0 || params->inputResolutionY == 0) return false;
  return true;
}

// The Imager job goes first: its stores close and remove their files while
// the controller's services still stand.
int Release(QR_Handle* handle) {
  // A failing DCP_Destroy only changes the answer. The teardown runs on to the end, so the handle
  // is gone even when -1 is returned and must not be finalized again.
  int result = 0;
  if (handle->imagerJob != nullptr) IMG_Imager_DestroyJob(handle->imagerJob);
  handle->imagerJob = nullptr;
  if (handle->controllerJob != nullptr && DCP_Destroy(handle->controllerJob) != 0) result = -1;
  handle->controllerJob = nullptr;
  // The memory areas go last, since both jobs were built over them.
  QR_FreeHandle(handle);
  return result;
}

}  // namespace

// calloc leaves the pointers null, so QR_FreeHandle can take a handle whose areas were only partly
// allocated.
QR_Handle* QR_NewHandle(const QR_InitParams* params) {
  auto* handle = static_cast<QR_Handle*>(std::calloc(1, sizeof(QR_Handle)));
  if (handle == nullptr) return nullptr;
  // Size 0 means no area and is not a failure, so the check below counts a null pointer as out of
  // memory only where a size was asked for.
  const auto area = [](uint32_t size) { return size == 0 ? nullptr : std::malloc(size); };
  handle->displayListArea = area(params->displayListAreaSize);
  handle->controllerArea = area(params->controllerAreaSize);
  handle->renderBuffer = area(params->renderBufferSize);
  if ((params->displayListAreaSize != 0 && handle->displayListArea == nullptr) ||
      (params->controllerAreaSize != 0 && handle->controllerArea == nullptr) ||
      (params->renderBufferSize != 0 && handle->renderBuffer == nullptr)) {
    QR_FreeHandle(handle);
    return nullptr;
  }
  return handle;
}

// Frees memory only. Jobs still held by the handle have to be destroyed first, as Release does.
void QR_FreeHandle(QR_Handle* handle) {
  if (handle == nullptr) return;
  std::free(handle->displayListArea);
  std::free(handle->controllerArea);
  std::free(handle->renderBuffer);
  std::free(handle->reserved);
  std::free(handle);
}

QR_EXPORT int QR_GetMemSize(uint16_t resolutionX, uint16_t resolutionY, int32_t* outA,
                            int32_t* outB) {
  FpEnvGuard fp;
  const int32_t renderer = RND_Renderer_GetMemSize(resolutionX, resolutionY);
  const int32_t pageManager = PM_PageManager_GetMemSize(resolutionX, resolutionY);
  // The page manager's figure serves only as a check. On failure neither output is written.
  if (renderer == 0 || pageManager == 0 || outA == nullptr || outB == nullptr) return -1;
  *outB = renderer;
  *outA = kMemSizeA;
  return 0;
}

QR_EXPORT QR_Handle* QR_Initialize(const QR_InitParams* params, const QR_OutputChannel* channel,
                                   const QR_EdgeSinkSpec* sink, const QR_ColorParams* colour,
                                   const QR_DebugFile* debug, const QR_ResourcePath* resources) {
  FpEnvGuard fp;
  if (!BlocksAcceptable(params, channel, sink, colour, debug, resources)) return nullptr;
  // The defaults go into this copy, and the later steps read sizes from it, so the areas allocated
  // and the sizes passed on agree.
  QR_InitParams p = *params;
  DCP_ApplyMemoryDefaults(&p);
  QR_Handle* handle = QR_NewHandle(&p);
  if (handle == nullptr) return nullptr;

  // The services are given the handle's controller area, so the handle has to outlive them.
  void* const addresses[1] = {handle->controllerArea};
  const std::size_t sizes[1] = {p.controllerAreaSize};
  ES_Sys* services = ES_Sys_Create(addresses, sizes, kEsSysKind, p.temporaryDirectory);
  if (services == nullptr) {
    QR_FreeHandle(handle);
    return nullptr;
  }
  handle->controllerJob = DCP_Create(services, &p, channel, sink, colour, debug, resources);
  if (handle->controllerJob == nullptr) {
    // Only here are the services destroyed directly; once the controller job exists, failures go
    // through Release, which destroys that job instead.
    ES_Sys_Destroy(services);
    QR_FreeHandle(handle);
    return nullptr;
  }
  ES_Distributor* distributor = DCP_GetEdgeSinkSet(handle->controllerJob);
  CST_Object* colourObject = DCP_GetColorParameter(handle->controllerJob);
  if (distributor == nullptr) {
    Release(handle);
    return nullptr;
  }
  handle->imagerJob = IMG_Imager_CreateJob(
      handle->displayListArea, p.displayListAreaSize, nullptr, 0, handle->renderBuffer,
      p.renderBufferSize, p.outputResolutionX, p.outputResolutionY, p.inputResolutionX,
      p.inputResolutionY, p.imageResolutionX, p.imageResolutionY, p.maxPageWidth, p.maxPageHeight,
      p.temporaryDirectory, distributor, colourObject);
  // The job is stored in the handle before it is attached, so Release also destroys it when
  // attaching fails. The order of the two tests keeps a null job from being passed on.
  if (handle->imagerJob == nullptr ||
      DCP_SetImagerJob(handle->controllerJob, handle->imagerJob) != 0) {
    Release(handle);
    return nullptr;
  }
  return handle;
}

QR_EXPORT int QR_Finalize(QR_Handle* handle) {
  if (handle == nullptr) return -1;
  return Release(handle);
}

// Runs the same teardown as QR_Finalize, with the same answers.
QR_EXPORT int QR_ErrorFinalize(QR_Handle* handle) { return QR_Finalize(handle); }
