// Records of the temporary files that directly faxed documents leave
// behind, kept in the current user's store with the window that owns each
// file, so that files whose owner is gone are cleaned when the next job or
// property sheet starts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/window/Window.h"
#include "platform/wintypes/WinTypes.h"

struct DDD_MODEL;

constexpr char16_t kFaxInfoPrefix[] = u"DFaxInfo_";
constexpr char16_t kFaxTempSuffix0[] = u"DirectFax\\TempFile";
constexpr char16_t kFaxTempSuffix1[] = u"TempFile";
constexpr size_t kFaxPathBytes = 524;
constexpr size_t kFaxPathChars = kFaxPathBytes / 2;
constexpr size_t kFaxRecordSize = 532;
// A file whose owner is gone is kept this long (seven days), for a window
// of another process that this one cannot see.
constexpr int64_t kFaxStaleSeconds = 604800;

struct FAX_TEMP_RECORD {
  char16_t path[kFaxPathChars];  // zero-terminated
  uint32_t window;
  uint32_t instance;
};
static_assert(sizeof(FAX_TEMP_RECORD) == kFaxRecordSize, "stored record layout");

// The driver key name of the variant (0 or 1) followed by the suffix; 0 when
// the name cannot be read or the path does not fit chars characters.
int usr_GetDriverKeyPath(DDD_MODEL* model, uint16_t variant, const char16_t* suffix, char16_t* out, size_t chars);
bool usr_IsFaxInfoValue(const char16_t* valueName);
// 1 when recorded or already recorded; 0 for a path that does not fit the
// record or a store failure.
int usr_RecordFaxTempFile(const char16_t* keyPath, const char16_t* filePath, HWND window, HINSTANCE instance);
void usr_CleanFaxTempKey(const char16_t* keyPath);
void usr_CleanStaleFaxFiles(DDD_MODEL* model, const char16_t* path1, const char16_t* path2);
int usr_CleanAndRecordFaxFile(DDD_MODEL* model, HWND window, const char16_t* filePath, void* ignored);

// The prefix of the interface's temporary file names ("QZF", then up to
// four hexadecimal digits, ".tmp"): the only files the cleaning deletes.
constexpr char kFaxTempPrefix[] = "QZF";

// The folder the driver writes its temporary files to: the user's private
// folder (SYSI_DriverTempFolder).  Only regular files of the user directly
// inside it, named as the driver names them, are ever deleted by the
// cleaning.
bool usr_GetFaxTempFolder(char16_t* out, size_t chars);
