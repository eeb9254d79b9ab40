// tincol, the colour-correction loader (libtincol.so): it loads an outside
// adaptive colour-correction library by path, resolves each of that
// library's functions by name on first use, keeps the pointer in the
// handle and forwards the call.  It also keeps lists of image blocks for
// callers that collect images before correcting them.
//
// Results are 16-bit: -1 failure, -3 a mode outside 1-6, anything else the
// outside library's own answer.
#pragma once

#include <cstdint>

#include "colour/CIL_Library.h"
#include "platform/dynload/DynLoad.h"

#define DAX_EXPORT extern "C" __attribute__((visibility("default")))

// Blocks live from DAX_CreateImgBlock32 to DAX_ClearStoredData32 or
// DAX_FreeDAX32.  Positions inside the image area are byte offsets.
struct DAXIMGBLOCK {
  uint32_t item1Size;
  uint8_t* item1;
  uint32_t item2Size;
  uint8_t* item2;
  uint64_t imageSize;  // width x rows x 3
  uint8_t* image;      // zero-filled; null when the size is 0
  uint64_t writePosition;
  DAXIMGBLOCK* next;
};

struct DAXHANDLE {
  HMODULE module;
  CIL_HANDLE correction;  // null when none
  uint8_t mode;           // 1-6 once a parameter start succeeded
  DAXIMGBLOCK* firstBlock;
  // Each null until first needed; a resolved pointer is never looked up again.
  CIL_CreateHandleFn createHandle;
  CIL_HandleFn deleteHandle;
  CIL_HandleFn ycParamInit;
  CIL_HandleFn cbParamInit;
  CIL_ParamFn ycParam;
  CIL_ParamFn cbParam;
  CIL_HandleFn ycParamFinish;
  CIL_HandleFn cbParamFinish;
  CIL_CorrectFn ycCorrect;
  CIL_CorrectFn cbCorrect;
  CIL_SetModeFn setMode;
};

constexpr int16_t kDaxFailed = -1;
constexpr int16_t kDaxBadMode = -3;

constexpr int16_t kDaxItem1 = 1;
constexpr int16_t kDaxItem2 = 2;
constexpr int16_t kDaxImage = 3;

// A new handle with the library at path (UTF-16) loaded; null when the path
// does not convert, memory is short or the library does not load.
DAX_EXPORT DAXHANDLE* DAX_LoadDAX32(const char16_t* path);
// Frees the image blocks, unloads the library and frees the handle; 0, also
// for null.
DAX_EXPORT int16_t DAX_FreeDAX32(DAXHANDLE* handle);

// Creates the correction handle, then starts the parameters of mode 1-6
// (2 the CB functions, the others the YC ones).  A mode outside 1-6 gives
// -3 and keeps the correction handle, for DAX_DeleteParam32 to drop.
DAX_EXPORT int16_t DAX_CreateParam_Begin32(DAXHANDLE* handle, int mode);
DAX_EXPORT int16_t DAX_CreateParam32(DAXHANDLE* handle, const uint8_t* data, uint16_t count, uint16_t value);
// Modes 3-6 set the library's sub-mode (mode - 3) before finishing.
DAX_EXPORT int16_t DAX_CreateParam_End32(DAXHANDLE* handle);
DAX_EXPORT int16_t DAX_DeleteParam32(DAXHANDLE* handle);
DAX_EXPORT int16_t DAX_ColorConvert32(DAXHANDLE* handle, const uint8_t* source, uint8_t* destination,
                                      uint16_t count, uint16_t value);

// Appends a block with a zero-filled image area of width x rows x 3 bytes;
// null when memory is short (nothing is appended).
DAX_EXPORT DAXIMGBLOCK* DAX_CreateImgBlock32(DAXHANDLE* handle, uint16_t width, uint16_t rows);
DAX_EXPORT DAXIMGBLOCK* DAX_GetHeadImgBlock32(DAXHANDLE* handle);
DAX_EXPORT DAXIMGBLOCK* DAX_GetNextImgBlock32(DAXIMGBLOCK* block);
// Kinds 1 and 2 keep a copy of the bytes, once per kind; kind 3 copies them
// to the image area's write position, which advances.  A write that does
// not fit the image area is refused whole.  0 or -1.
DAX_EXPORT int16_t DAX_StoreData32(DAXIMGBLOCK* block, int16_t kind, const void* source, uint32_t length);
// Kinds 1 and 2: copies at most length bytes of the item (its length to
// *outLength); 0, or -1 when nothing is stored.  Kind 3: reads at most length
// bytes of the image area from *position (from its start when position is
// null) and returns the offset after them, or 0 when a read from a given
// position reaches the end; -1 for other kinds, no image or a position past
// the end.
DAX_EXPORT int64_t DAX_GetStoredData32(DAXIMGBLOCK* block, int16_t kind, void* destination, uint32_t length,
                                       uint32_t* outLength, const uint64_t* position);
// Frees every block with its items and image area; 0, -1 for a null handle.
DAX_EXPORT int16_t DAX_ClearStoredData32(DAXHANDLE* handle);
