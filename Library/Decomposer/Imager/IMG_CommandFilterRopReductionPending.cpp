// The raster-operation reduction filter until the reducer exists: it holds
// nothing back and passes every call unchanged to the next filter, so the
// page is drawn exactly as the caller gave it.
#include <new>

#include "Library/Decomposer/Imager/IMG_CommandFilter.h"
#include "Library/Decomposer/Imager/IMG_CommandFilterRopReduction.h"
#include "Library/Decomposer/Imager/IMG_JobContext.h"
#include "rast/sys/IMG_Sys.h"

IMG_CommandFilter* IMG_CommandFilterRopReduction_Create(IMG_JobContext* context,
                                                        int32_t pageCount,
                                                        IMG_CommandFilter* next) {
  if (context == nullptr || context->services == nullptr) return nullptr;
  void* block = IMG_Sys_Alloc(context->services, sizeof(IMG_CommandFilter));
  if (block == nullptr) {
    IMG_ReportError(context, "Cannot allocate object %s file = %s line = %d\n",
                    "IMG_CommandFilterRopReduction", "IMG_CommandFilterRopReduction", __LINE__);
    return nullptr;
  }
  auto* filter = new (block) IMG_CommandFilter{};
  IMG_CommandFilter_Init(filter, context, pageCount, next);
  IMG_CommandFilter_FillPassThrough(&filter->ops);
  return filter;
}
