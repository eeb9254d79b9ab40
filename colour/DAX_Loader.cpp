// The colour-correction loader's exports over the outside library.
#include "colour/DAX_Loader.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"

namespace {

// The cached pointer, looked up by name the first time it is needed.  A
// name the library lacks stays null and is asked for again next time.
template <typename Fn>
Fn daxResolve(DAXHANDLE* handle, Fn* slot, const char* name) {
  // The slot is a field of the same handle whose module is searched, so each loaded library keeps
  // its own pointers and one handle never calls into another's library.
  if (!*slot) *slot = reinterpret_cast<Fn>(GetProcAddress(handle->module, name));
  return *slot;
}

// DAX_LoadDAX32 returns a handle only with its module set, so for those handles this is mainly the
// null check.
bool daxUsable(const DAXHANDLE* handle) { return handle && handle->module; }

// The outside library's answers pass through in the 16-bit result.
int16_t daxAnswer(int answer) { return static_cast<int16_t>(answer); }

// Mode 0 is what a new zero-filled handle holds, so this test also refuses parameter calls made
// before a start has stored a mode.
bool daxModeValid(int mode) { return mode >= 1 && mode <= 6; }

// Releases each block with the allocator it came from: items and image area are from malloc or
// calloc, the block itself from GlobalAlloc. free accepts null, so a block with no items or no
// image needs no special case.
void daxFreeBlocks(DAXHANDLE* handle) {
  DAXIMGBLOCK* block = handle->firstBlock;
  while (block) {
    // The link must be read before GlobalFree releases the block that holds it.
    DAXIMGBLOCK* next = block->next;
    std::free(block->item1);
    std::free(block->item2);
    std::free(block->image);
    GlobalFree(block);
    block = next;
  }
  // An empty head lets the handle take new blocks after a clear and makes a second call do
  // nothing.
  handle->firstBlock = nullptr;
}

}  // namespace

DAX_EXPORT DAXHANDLE* DAX_LoadDAX32(const char16_t* path) {
  if (!path) return nullptr;
  std::u16string_view wide(path);
  std::string narrow;
  // A path that does not convert whole is not loaded under another name.
  if (wide.empty() || !CP_Utf16ToUtf8(wide, &narrow)) return nullptr;
  // GPTR asks for zero-filled memory. The rest relies on it: null function slots mean not yet
  // resolved, mode 0 means not started, and the block list begins empty.
  auto* handle = static_cast<DAXHANDLE*>(GlobalAlloc(GPTR, sizeof(DAXHANDLE)));
  if (!handle) return nullptr;
  handle->module = LoadLibraryA(narrow.c_str());
  if (!handle->module) {
    GlobalFree(handle);
    return nullptr;
  }
  return handle;
}

DAX_EXPORT int16_t DAX_FreeDAX32(DAXHANDLE* handle) {
  if (!handle) return 0;
  // The list head lives in the handle, so the blocks have to go before the handle does.
  daxFreeBlocks(handle);
  if (handle->module) FreeLibrary(handle->module);
  GlobalFree(handle);
  return 0;
}

DAX_EXPORT int16_t DAX_CreateParam_Begin32(DAXHANDLE* handle, int mode) {
  if (!daxUsable(handle)) return kDaxFailed;
  CIL_CreateHandleFn create = daxResolve(handle, &handle->createHandle, "cil_Create_Handle");
  if (!create) return kDaxFailed;
  // The correction handle is made before the mode is looked at, which is why a refused mode still
  // leaves one to delete.
  handle->correction = create();
  if (!handle->correction) return kDaxFailed;
  if (!daxModeValid(mode)) return kDaxBadMode;
  // Only the chosen family's name is looked up, so a library without the CB functions still serves
  // the YC modes.
  CIL_HandleFn init = mode == 2 ? daxResolve(handle, &handle->cbParamInit, "cil_Create_DAX_CB_Param_Init")
                                : daxResolve(handle, &handle->ycParamInit, "cil_Create_DAX_YC_Param_Init");
  if (!init) return kDaxFailed;
  // Stored once the init function is found and before it runs. The later calls pick their family
  // from this field, and a nonzero answer from init does not undo it.
  handle->mode = static_cast<uint8_t>(mode);
  return daxAnswer(init(handle->correction));
}

// The outside library is never handed a correction handle of 0: after
// DAX_DeleteParam32 (or before any Begin) these calls fail instead.
DAX_EXPORT int16_t DAX_CreateParam32(DAXHANDLE* handle, const uint8_t* data, uint16_t count, uint16_t value) {
  if (!daxUsable(handle) || !data) return kDaxFailed;
  // The mode is tested before the correction handle. After a delete the mode stays set, so the
  // result is then -1; before any successful start it is -3.
  if (!daxModeValid(handle->mode)) return kDaxBadMode;
  if (!handle->correction) return kDaxFailed;
  CIL_ParamFn param = handle->mode == 2 ? daxResolve(handle, &handle->cbParam, "cil_Create_DAX_CB_Param")
                                        : daxResolve(handle, &handle->ycParam, "cil_Create_DAX_YC_Param");
  if (!param) return kDaxFailed;
  return daxAnswer(param(handle->correction, data, count, value));
}

DAX_EXPORT int16_t DAX_CreateParam_End32(DAXHANDLE* handle) {
  if (!daxUsable(handle)) return kDaxFailed;
  if (!daxModeValid(handle->mode)) return kDaxBadMode;
  if (!handle->correction) return kDaxFailed;
  // Mode 2 finishes through its own function and never reaches the sub-mode call.
  if (handle->mode == 2) {
    CIL_HandleFn finish = daxResolve(handle, &handle->cbParamFinish, "cil_Create_DAX_CB_Param_Finish");
    return finish ? daxAnswer(finish(handle->correction)) : kDaxFailed;
  }
  if (handle->mode >= 3) {
    CIL_SetModeFn setMode = daxResolve(handle, &handle->setMode, "cil_SetDAXMode");
    if (!setMode) return kDaxFailed;
    // Modes 3, 4, 5 and 6 become sub-modes 0, 1, 2 and 3. Mode 1 skips this step.
    const int answer = setMode(handle->correction, handle->mode - 3);
    // A refused sub-mode ends the call here, so the parameters are not finished.
    if (answer != 0) return daxAnswer(answer);
  }
  CIL_HandleFn finish = daxResolve(handle, &handle->ycParamFinish, "cil_Create_DAX_YC_Param_Finish");
  return finish ? daxAnswer(finish(handle->correction)) : kDaxFailed;
}

DAX_EXPORT int16_t DAX_DeleteParam32(DAXHANDLE* handle) {
  if (!daxUsable(handle) || !handle->correction) return kDaxFailed;
  CIL_HandleFn del = daxResolve(handle, &handle->deleteHandle, "cil_Delete_Handle");
  if (!del) return kDaxFailed;
  const int answer = del(handle->correction);
  // Cleared whatever the library answered, so the same correction handle is not deleted twice or
  // used by a later call.
  handle->correction = nullptr;
  return daxAnswer(answer);
}

DAX_EXPORT int16_t DAX_ColorConvert32(DAXHANDLE* handle, const uint8_t* source, uint8_t* destination,
                                      uint16_t count, uint16_t value) {
  if (!daxUsable(handle) || !handle->correction) return kDaxFailed;
  CIL_CorrectFn correct = handle->mode == 2 ? daxResolve(handle, &handle->cbCorrect, "cil_DAX_CB_Correct")
                                            : daxResolve(handle, &handle->ycCorrect, "cil_DAX_YC_Correct");
  if (!correct) return kDaxFailed;
  return daxAnswer(correct(handle->correction, source, destination, count, value));
}

DAX_EXPORT DAXIMGBLOCK* DAX_CreateImgBlock32(DAXHANDLE* handle, uint16_t width, uint16_t rows) {
  if (!daxUsable(handle)) return nullptr;
  auto* block = static_cast<DAXIMGBLOCK*>(GlobalAlloc(GPTR, sizeof(DAXIMGBLOCK)));
  if (!block) return nullptr;
  // Widened to 64 bits before multiplying: 65535 x 65535 x 3 is 12884508675, which does not fit in
  // 32 bits.
  block->imageSize = uint64_t(width) * rows * 3;
  if (block->imageSize) {
    block->image = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(block->imageSize), 1));
    if (!block->image) {
      GlobalFree(block);
      return nullptr;
    }
  }
  // Follows the links by address, so an empty list and a filled one are handled alike. Blocks are
  // therefore listed in the order they were created.
  DAXIMGBLOCK** tail = &handle->firstBlock;
  while (*tail) tail = &(*tail)->next;
  *tail = block;
  return block;
}

DAX_EXPORT DAXIMGBLOCK* DAX_GetHeadImgBlock32(DAXHANDLE* handle) {
  return daxUsable(handle) ? handle->firstBlock : nullptr;
}

DAX_EXPORT DAXIMGBLOCK* DAX_GetNextImgBlock32(DAXIMGBLOCK* block) { return block ? block->next : nullptr; }

DAX_EXPORT int16_t DAX_StoreData32(DAXIMGBLOCK* block, int16_t kind, const void* source, uint32_t length) {
  if (!block || (!source && length)) return kDaxFailed;
  if (kind == kDaxItem1 || kind == kDaxItem2) {
    uint8_t** item = kind == kDaxItem1 ? &block->item1 : &block->item2;
    uint32_t* size = kind == kDaxItem1 ? &block->item1Size : &block->item2Size;
    // A kept item is never replaced; it lasts until the blocks are freed.
    if (*item) return kDaxFailed;
    // A length of 0 still allocates one byte, because a non-null pointer is what marks the item as
    // stored. Reading it back then succeeds with length 0.
    auto* copy = static_cast<uint8_t*>(std::malloc(length ? length : 1));
    if (!copy) return kDaxFailed;
    if (length) std::memcpy(copy, source, length);
    *item = copy;
    *size = length;
    return 0;
  }
  if (kind != kDaxImage || !block->image) return kDaxFailed;
  // Writes go no further than the image area that width x rows x 3 gave.
  if (length > block->imageSize - block->writePosition) return kDaxFailed;
  if (length) std::memcpy(block->image + block->writePosition, source, length);
  // The position never passes imageSize, so the subtraction in the check above cannot wrap. With
  // 18 bytes and 10 written, 8 are left and a write of 9 is refused.
  block->writePosition += length;
  return 0;
}

DAX_EXPORT int64_t DAX_GetStoredData32(DAXIMGBLOCK* block, int16_t kind, void* destination, uint32_t length,
                                       uint32_t* outLength, const uint64_t* position) {
  if (!block || (!destination && length)) return kDaxFailed;
  if (kind == kDaxItem1 || kind == kDaxItem2) {
    const uint8_t* item = kind == kDaxItem1 ? block->item1 : block->item2;
    const uint32_t size = kind == kDaxItem1 ? block->item1Size : block->item2Size;
    if (!item) return kDaxFailed;
    const uint32_t n = length < size ? length : size;
    if (n) std::memcpy(destination, item, n);
    if (outLength) *outLength = n;
    return 0;
  }
  if (kind != kDaxImage || !block->image) return kDaxFailed;
  const uint64_t start = position ? *position : 0;
  // A start equal to the size is accepted and reads 0 bytes; only one beyond it fails.
  if (start > block->imageSize) return kDaxFailed;
  const uint64_t left = block->imageSize - start;
  const uint64_t n = length < left ? length : left;
  if (n) std::memcpy(destination, block->image + start, static_cast<size_t>(n));
  if (outLength) *outLength = static_cast<uint32_t>(n);
  const uint64_t next = start + n;
  // The caller's position is not changed, so the caller carries the returned offset into the next
  // call. With 18 bytes read 7 at a time from a given position, the answers are 7, 14 and 0.
  // Without a position, a read of all 18 returns 18.
  if (position && next == block->imageSize) return 0;
  return static_cast<int64_t>(next);
}

DAX_EXPORT int16_t DAX_ClearStoredData32(DAXHANDLE* handle) {
  if (!handle) return kDaxFailed;
  daxFreeBlocks(handle);
  return 0;
}
