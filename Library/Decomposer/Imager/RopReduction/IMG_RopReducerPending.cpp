// The reducer until its templates exist: no raster operation opens a
// reduction, so the filter passes every call on as it came.
#include "Library/Decomposer/Imager/RopReduction/IMG_Command.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_DrawingAttribute.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_RopReducer.h"

bool IMG_RopReducer_IsCandidateRop(int32_t, int32_t) { return false; }

IMG_RopReducer* IMG_RopReducer_Create(IMG_JobContext*, IMG_DrawingAttribute* start, int32_t,
                                      int32_t, int32_t) {
  if (start != nullptr) IMG_DrawingAttribute_Destroy(start);
  return nullptr;
}

int IMG_RopReducer_SetRopMode(IMG_RopReducer*, int32_t, int32_t, IMG_CommandFilter*, int32_t*) {
  return -1;
}
int IMG_RopReducer_AddCommand(IMG_RopReducer*, IMG_Command* command, IMG_CommandFilter*,
                              int32_t*) {
  if (IMG_Command_IsValid(command)) IMG_Command_Release(command);
  return -1;
}
int IMG_RopReducer_Finish(IMG_RopReducer*, IMG_CommandFilter*) { return -1; }
int IMG_RopReducer_Flush(IMG_RopReducer*, IMG_CommandFilter*) { return -1; }
int IMG_RopReducer_Destroy(IMG_RopReducer*) { return -1; }
