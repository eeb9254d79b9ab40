// The driver's own bytes on their way out: the spooler and file wrappers,
// the command context's output buffer by mode, the page store of recorded
// pages, and the form file of a form registration.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/cmd/CMD_Context.h"
#include "platform/wintypes/WinTypes.h"

constexpr int kOutInvalidFile = -1;
constexpr uint32_t kOutPrinterPiece = 1000000;

// Files are descriptors here; -1 is the invalid handle.
int out_CreateFile(const char16_t* path, uint32_t flags);
BOOL out_CloseFile(int file);
BOOL out_ReadFile(int file, void* buffer, uint32_t count, uint32_t* done);
BOOL out_WriteFile(int file, const void* buffer, uint32_t count, uint32_t* done);
int64_t out_SeekFile(int file, int64_t distance);
int64_t out_SeekEnd(int file, int64_t distance);
BOOL out_DeleteFile(const char16_t* path);
// A new empty file of the private directory, created exclusively (the
// name in buffer, 260 characters); FALSE when none can be made.
BOOL out_MakeTempName(char16_t* buffer, const char16_t* prefix);
HANDLE out_UsePrinterHandle(HANDLE printer);
BOOL out_ReleaseHandle(HANDLE printer);
HANDLE out_OpenPrinterJob(HANDLE printer, const char16_t* documentName);
BOOL out_ClosePrinterJob(HANDLE printer);
BOOL out_WritePrinter(HANDLE printer, const void* data, uint32_t size, uint32_t* written);

CMDCTX* cmd_AllocContext(const RSM_Module* resources);
int cmd_CreateContext(GFXPDEV* pdev);
int cmd_FreeContext(CMDCTX* ctx);
int cmd_DestroyContext(GFXPDEV* pdev);

int64_t pst_Write(CMDCTX* ctx, uint32_t count, const void* bytes);
int pst_FlushOutput(CMDCTX* ctx);
int pst_SetMode(CMDCTX* ctx, uint16_t mode);
int pst_OpenFile(CMDCTX* ctx, const char16_t* path, int64_t* end, int create);
int pst_CloseFile(CMDCTX* ctx, int64_t* end);
int pst_OpenCopyFile(CMDCTX* ctx, const char16_t* path);
int pst_EndCopyFile(CMDCTX* ctx);
int pst_DetachOutput(CMDCTX* ctx, int flag);
int doc_OpenOutput(CMDCTX* ctx, HANDLE printer, const char16_t* documentName);
int doc_CloseOutput(CMDCTX* ctx, int flag);
// The retry box of a failed file write: IDOK or IDCANCEL.
int pst_AskRetry(CMDCTX* ctx);

int pst_ResetStore(CMDCTX* ctx);
int pst_FreeStore(CMDCTX* ctx);
int pst_BeginStore(CMDCTX* ctx, uint16_t firstPage, uint16_t descriptorSize, uint16_t growth);
int pst_BeginPage(CMDCTX* ctx, uint16_t page);
int pst_EndPage(CMDCTX* ctx);
int pst_WriteSegment(CMDCTX* ctx, uint16_t kind, uint16_t length, const void* data);
int pst_PutPageDesc(CMDCTX* ctx, uint16_t page, uint16_t size, const void* descriptor);
int pst_GetPageDesc(CMDCTX* ctx, uint16_t page, uint16_t size, void* descriptor);
int pst_OpenStoredPage(CMDCTX* ctx, uint16_t page);
int64_t pst_ReadStoredBytes(CMDCTX* ctx, uint32_t count, void* buffer);
int pst_NextSegment(CMDCTX* ctx, uint8_t header[8]);
int64_t pst_ReadSegmentData(CMDCTX* ctx, uint32_t count, void* buffer);
int pst_EndStore(CMDCTX* ctx);

// The 8-byte segment header: kind, data length, distance to the next
// header of the page (0 for the last).
struct SEGHEADER {
  uint16_t kind;
  uint16_t length;
  uint32_t distance;
};
constexpr uint32_t kSegHeaderSize = 8;

// Folder levels of a path; 0, -1 (OK: go on without) or -2 (Cancel).
int doc_CreateFolderPath(const RSM_Module* resources, const char16_t* path);
int doc_CreateFolder(const RSM_Module* resources, const char16_t* path);

// The folder levels doc_CreateFolderPath creates, in order.
std::vector<std::u16string> doc_FolderLevels(const std::u16string& path);

int doc_OpenFormFile(GFXPDEV* pdev);
// documentState: the document's state word (0x2: a sheet is open).
int doc_WriteOutput(GFXPDEV* pdev, uint32_t count, const void* bytes, uint32_t documentState);
int doc_OpenSeparateOutput(GFXPDEV* pdev, HANDLE printer, const char16_t* documentName);
int doc_EndCopyFile(GFXPDEV* pdev);
int doc_CloseSeparateOutput(GFXPDEV* pdev, int flag);
int doc_FinishOutput(GFXPDEV* pdev, int flag);
