// The watermark session: the library's handle, its settings and texts, and
// the copy of the job files it writes.
#include "gfx/wm/WM_Session.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "gfx/cmd/CMD_Context.h"
#include "gfx/esc/ESC_Records.h"
#include "gfx/job/JOB_Later.h"
#include "gfx/lib/GFX_Watermark.h"
#include "gfx/out/OUT_Output.h"
#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/kernel/Kernel.h"
#include "platform/spooler/SpoolerDoc.h"
#include "platform/store/Printers.h"
#include "settings/jcl/JCL_DocMon.h"
#include "settings/sys/SYS_Misc.h"
#include "settings/sys/SYS_Printer.h"
#include "settings/sys/SYS_Util.h"

namespace {

constexpr DDMID kWmIdModelText = 259;
// Both set: jobs after the first are announced to the document monitor.
constexpr DDMID kWmIdDocMonA = 8201, kWmIdDocMonB = 1321;
constexpr uint32_t kWmRecordValues = 4;

// The PDEV's printer name, empty when the spooler gives none.
std::u16string WmPrinterName(GFXPDEV* pdev) {
  BYTE* info = sys_GetPrinterInfo(pdev->printer, 2);
  if (info == nullptr) return std::u16string();
  const auto* p = reinterpret_cast<const PRINTER_INFO_2W*>(info);
  std::u16string name = p->pPrinterName != nullptr ? std::u16string(p->pPrinterName) : std::u16string();
  GlobalFree(info);
  return name;
}

// The watermark record the interface handed over: the first four 32-bit
// values of blob A.
bool WmRecord(const GFXPDEV* pdev, int32_t record[kWmRecordValues]) {
  if (pdev->blobA == nullptr || pdev->blobASize < kWmRecordValues * sizeof(int32_t)) return false;
  std::memcpy(record, pdev->blobA, kWmRecordValues * sizeof(int32_t));
  return true;
}

// The four texts as they are now, for an interface that sent no identity
// block.
void WmLookUpTexts(GFXPDEV* pdev, ESC_IDENTITYBLOCK* block) {
  char host[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD room = sizeof host;
  std::u16string computer;
  if (GetComputerNameA(host, &room)) CP_ToWide(CP_ACP, host, &computer);
  computer.resize(std::min<size_t>(computer.size(), kEscIdentityComputerChars - 1));
  std::copy(computer.begin(), computer.end(), block->computerName);
  const size_t document = sys_WcsLenMax(pdev->documentName, kEscIdentityDocumentChars - 1);
  std::copy(pdev->documentName, pdev->documentName + document, block->documentName);
  DWORD chars = kEscIdentityUserChars;
  if (sys_GetCurrentUserName(block->userName, &chars) == 0) block->userName[0] = 0;
  block->userName[kEscIdentityUserChars - 1] = 0;
  std::u16string printer = WmPrinterName(pdev);
  printer.resize(std::min<size_t>(printer.size(), kEscIdentityPrinterChars - 1));
  std::copy(printer.begin(), printer.end(), block->printerName);
}

// The job-information record of the job's four texts, sent in mode 1.
int WmSendJobTexts(GFXPDEV* pdev, QLW_HANDLE_BLOCK* handle) {
  ESC_IDENTITYBLOCK block{};
  const bool sent = std::any_of(pdev->identity, pdev->identity + kEscIdentityBytes, [](uint8_t b) { return b != 0; });
  if (sent)
    esc_ReadIdentityBlock(pdev->identity, kEscIdentityBytes, &block);
  else
    WmLookUpTexts(pdev, &block);
  const char16_t* texts[4] = {block.computerName, block.documentName, block.userName, block.printerName};
  uint8_t record[kQlwJobInfoSize];
  if (qlw_SetJobInfo(record, texts) != kQlwOk) return -1;
  return qlw_SendJobInfo(handle->handle, 1, record) == kQlwOk ? 0 : -1;
}

// Blob C holds at least one whole record.
bool WmHoldsIdentities(const GFXPDEV* pdev) {
  return pdev->blobC != nullptr && pdev->blobCSize >= kEscJobIdentityRecordBytes;
}

// Copies the job file into the output until a read comes back short; the
// output is flushed, so that a failure to send the last bytes counts.
int WmCopyFile(CMDCTX* out, int file, uint8_t* buffer) {
  for (;;) {
    uint32_t got = 0;
    if (!out_ReadFile(file, buffer, kWmCopyPiece, &got)) return -1;
    if (got != 0 && pst_Write(out, got, buffer) != got) return -1;
    if (got < kWmCopyPiece) return pst_FlushOutput(out) == 0 ? 0 : -1;
  }
}

// A separate spooler job whose copy failed is discarded: what was buffered
// for it is dropped and the job aborted, so closing it commits nothing.
void WmDiscardSeparateJob(GFXPDEV* pdev) {
  CMDCTX* ctx = pdev->command;
  if (ctx->output == 0 || ctx->output == pdev->printer) return;
  ctx->bufferFill = 0;
  AbortPrinter(ctx->output);
}

int WmOpenJobFile(const char16_t* path) {
  std::string p;
  if (!CP_Utf16ToUtf8(path, &p)) return -1;
  int fd;
  do fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// One watermark job: written by the library into temp, copied into its
// output, the output closed (committed when complete) and its identity
// released.
int WmCopyJob(QLW_HANDLE_BLOCK* handle, int32_t job, int32_t count, const char16_t* source, const char16_t* temp,
              GFXPDEV* pdev, uint8_t* buffer) {
  DMN_Session session = nullptr;
  const uint8_t* identity = wm_JobIdentity(pdev, static_cast<uint32_t>(job), &session);
  int r = qlw_WriteJob(handle->handle, job + 1, source, temp, identity) == kQlwOk ? 0 : -1;
  bool outputOpen = false;
  if (r == 0 && count > 1) {
    r = doc_OpenSeparateOutput(pdev, pdev->printer, pdev->documentName);
    outputOpen = r == 0;
  }
  const int file = r == 0 ? WmOpenJobFile(temp) : -1;
  if (r == 0 && file < 0) r = -1;
  if (r == 0) r = WmCopyFile(pdev->command, file, buffer);
  if (outputOpen) {
    if (r != 0) WmDiscardSeparateJob(pdev);
    if (doc_CloseSeparateOutput(pdev, r == 0 ? 1 : 0) != 0) r = -1;
  }
  if (file >= 0) ::close(file);
  if (session != nullptr) {
    if (wm_ReleaseIdentity(&session, r == 0 ? 1 : 0) != 0) r = -1;
    GlobalFree(const_cast<uint8_t*>(identity));
  }
  return r;
}

// The device mode's watermark model text when the outside library lists
// that model for the printer, otherwise empty.
std::u16string WmActiveModel(GFXPDEV* pdev) {
  if (!pdev_IsValid(pdev) || pdev->model == nullptr) return std::u16string();
  std::u16string model = pdev_GetSettingText(pdev, kWmIdModelText);
  if (model.empty() || qlw_IsAvailable(pdev->model, model.c_str()) != 1) return std::u16string();
  return model;
}

}  // namespace

int qlw_IsActiveForPdev(GFXPDEV* pdev) { return WmActiveModel(pdev).empty() ? 0 : 1; }

QLW_HANDLE_BLOCK* wm_OpenSession(GFXPDEV* pdev) {
  const std::u16string model = WmActiveModel(pdev);
  if (model.empty()) return nullptr;
  const std::u16string printer = WmPrinterName(pdev);
  if (printer.empty()) return nullptr;
  QLW_HANDLE_BLOCK* handle = nullptr;
  if (qlw_CreateHandle(printer.c_str(), model.c_str(), 0, &handle) != kQlwOk) return nullptr;
  return handle;
}

int wm_Prepare(GFXPDEV* pdev, QLW_HANDLE_BLOCK* handle) {
  if (!pdev_IsValid(pdev) || handle == nullptr || handle->handle == 0) return -1;
  int32_t record[kWmRecordValues];
  int32_t outputs = 0;
  if (!WmRecord(pdev, record) || qlw_ApplySettings(handle, record, &outputs) != kQlwOk) return -1;
  if (outputs != static_cast<int32_t>(pdev->escapePair[1])) return -1;
  QLW_SETTINGS_BLOCK* settings = nullptr;
  if (qlw_OpenSettings(handle, &pdev->devmode, pdev->settings, &settings) != kQlwOk) return -1;
  const int checked = qlw_CheckConflict(0, handle, settings, 0, 0);
  qlw_FreeSettings(settings);
  if (checked != kQlwOk) return -1;
  if (qlw_SetDriverSettings(handle->handle, record) != kQlwOk) return -1;
  return WmSendJobTexts(pdev, handle);
}

int wm_CopyJobs(QLW_HANDLE_BLOCK* handle, int32_t count, const char16_t* source, GFXPDEV* pdev) {
  if (!pdev_IsValid(pdev) || pdev->command == nullptr || handle == nullptr || count <= 0 || source == nullptr)
    return -1;
  auto* buffer = static_cast<uint8_t*>(GlobalAlloc(GPTR, kWmCopyPiece));
  if (buffer == nullptr) return -1;
  // The library is given a name that already exists, made exclusively in
  // the driver's own directory, so no other user can put a file there.
  char16_t temp[kOutputNameChars] = {};
  if (!out_MakeTempName(temp, nullptr)) {
    GlobalFree(buffer);
    return -1;
  }
  int r = 0;
  for (int32_t job = 0; job < count && r == 0; ++job) r = WmCopyJob(handle, job, count, source, temp, pdev, buffer);
  out_DeleteFile(temp);
  GlobalFree(buffer);
  return r;
}

const uint8_t* wm_JobIdentity(GFXPDEV* pdev, uint32_t index, DMN_Session* session) {
  if (session != nullptr) *session = nullptr;
  if (pdev == nullptr || session == nullptr) return nullptr;
  if (WmHoldsIdentities(pdev)) {
    const auto* records = static_cast<const uint8_t*>(pdev->blobC);
    const size_t count = pdev->blobCSize / kEscJobIdentityRecordBytes;
    for (size_t r = 0; r < count; ++r) {
      const uint8_t* record = records + r * kEscJobIdentityRecordBytes;
      if (esc_Load32(record + offsetof(ESC_JOBIDENTITY, index)) == uint64_t{index} + 1)
        return record + offsetof(ESC_JOBIDENTITY, identity);
    }
    return nullptr;
  }
  if (index == 0 || pdev_GetSettingLong(pdev, kWmIdDocMonA) == 0 || pdev_GetSettingLong(pdev, kWmIdDocMonB) == 0 ||
      jcl_DocMonAvailable() == 0)
    return nullptr;
  auto* block = static_cast<uint8_t*>(GlobalAlloc(GPTR, kEscJobIdentityBytes));
  if (block == nullptr) return nullptr;
  JCL_JOB_DESCRIPTION job{};
  job.printer = pdev->printer;
  job.model = pdev->model;
  job.devmode = &pdev->devmode;
  job.settings = pdev->settings;
  job.documentName = pdev->documentName;
  job.faxIndex = index;
  job.destinations = 1;
  *session = jcl_BuildJobIdentity(&job, reinterpret_cast<char*>(block));
  if (*session == nullptr) {
    GlobalFree(block);
    return nullptr;
  }
  return block;
}

int wm_ReleaseIdentity(DMN_Session* session, int completed) {
  if (session == nullptr) return -1;
  if (*session == nullptr) return 0;
  const DMN_Session s = *session;
  *session = nullptr;
  if (completed != 0) return jcl_DocMonCall(s) == kJclDocMonOk ? 0 : -1;
  return DMN_Unload(s) != 0 ? 0 : -1;
}
