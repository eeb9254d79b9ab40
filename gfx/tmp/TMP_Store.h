// File-backed temporary stores of a document (its recorded pages and its
// image scratch data) and their records in the settings store, by which
// the next document finds and deletes what a broken job left behind.
//
// The files live in a private directory per process (made with mkdtemp,
// mode 0700) inside the user's private folder (SYSI_DriverTempFolder);
// each file is created exclusively there, held with
// an exclusive lock while its store is open, so that a clean-up never
// takes the file of a running job.  The records live in the user's own part
// of the store (HKEY_CURRENT_USER, driver key + "TempFile\\" + the path with
// '/' for '\\'): the files are the user's, an ordinary user can never write
// the machine's part, and everyone reads it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/resmod/ResModule.h"

constexpr int kTmpPathChars = 260;

struct TMPSTORE {
  const RSM_Module* resources;
  int file;  // -1 when none
  char16_t name[kTmpPathChars];
  uint32_t size;
  uint32_t position;
  uint32_t open;
};

int tmp_InitStore(TMPSTORE* store, int clean, const RSM_Module* resources);
int tmp_CreateStore(TMPSTORE* store);
int tmp_DeleteStore(TMPSTORE* store);
int tmp_IsOpen(const TMPSTORE* store);
int tmp_MarkFailed(TMPSTORE* store);
int64_t tmp_Write(TMPSTORE* store, const void* bytes, uint32_t length);
int64_t tmp_Read(TMPSTORE* store, void* buffer, uint32_t length);
int64_t tmp_Seek(TMPSTORE* store, uint32_t offset);
int64_t tmp_SeekEnd(TMPSTORE* store);
int64_t tmp_GetSize(const TMPSTORE* store);
int tmp_AskDiskSpace(const TMPSTORE* store);
int tmp_SetRegistryKey(const char16_t* path);
std::u16string tmp_RegistryKey();
void tmp_ToSlashes(char16_t* path);
int tmp_RegisterFile(const char16_t* path);
int tmp_UnregisterFile(const char16_t* path);
int tmp_DeleteStaleFiles();

// The private directory of this process's temporary files, made on first
// use; empty when it cannot be made.
std::string tmp_PrivateDirectory();
// The file name prefix of the driver's temporary files.
constexpr char kTmpPrefix[] = "QZP";
