// Small services the settings model and the interface share: bounded
// texts, conversions into new blocks, the driver's shared data folder, file
// age, key/value multi-string lists and the font substitution table built
// from them, the probe of the companion component and the grey conversion
// of RGB rows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ole/Ole.h"
#include "platform/wintypes/WinTypes.h"

struct DDD_MODEL;
struct DDD_FILE;

int sys_IsAtLeast(uint32_t a, uint32_t b);
int sys_WToI(const char16_t* text);
size_t sys_WcsLenMax(const char16_t* text, size_t n);
size_t sys_StrLenMax(const char* text, size_t n);
void sys_WcsAppendMax(char16_t* buffer, size_t n, const char16_t* text);
int sys_FreeIfSet(void* block);
size_t sys_GetBlockSize(const void* block);
int sys_ToAnsiAlloc(const char16_t* text, char** out, DWORD* length, UINT codePage);
int sys_ToWideAlloc(const char* text, char16_t** out, DWORD* chars, UINT codePage);

// The shared documents folder is the machine setting "SharedDocuments" of
// the key below ("C:" when it is not set).
constexpr char16_t kSysSettingsKey[] = u"Software\\Vor\\Settings";
int sys_GetSharedDocumentsFolder(char16_t* buffer, DWORD* remaining);
int sys_GetSharedDataPath(int kind, char16_t* buffer, size_t chars);
// The user's own data folder of a kind (1 models, 2 settings, 3 logs):
// $XDG_DATA_HOME (else ~/.local/share), then the folder names of the
// resource module; the folders missing are made, for the user alone.
constexpr int kUserDataModels = 1;
constexpr int kUserDataSettings = 2;
constexpr int kUserDataLogs = 3;
int sys_GetUserDataPath(int kind, char16_t* buffer, size_t chars);
int sys_IsFileOlderThan(const char16_t* fileName, int64_t seconds);

// Largest new key and value pair, terminators included, in bytes.
constexpr size_t kMultiSzPairBytes = 136;
const char16_t* sys_MultiSzLookup(const char16_t* list, const char16_t* key);
char16_t* sys_BuildMultiSz(const char16_t* list, const char16_t* key, const char16_t* value);
char16_t* ddd_BuildFontSubTable(DDD_MODEL* model);

// The companion (print-time prompt) component: its class and interface.
constexpr CLSID kSysCompanionClass = {0x7C31D0A2, 0x5B94, 0x4E1F, {0x9A, 0x08, 0x3D, 0x6E, 0x2F, 0x4B, 0x51, 0xC7}};
constexpr IID kSysCompanionInterface = {0x0E92B6F4, 0x1A37, 0x4C58, {0x8D, 0x2B, 0x96, 0xF0, 0xC3, 0xA7, 0xE4, 0x15}};
constexpr DWORD kSysCompanionContext = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
// Under the model's capability for it, whether the companion component can
// be created (the object made is released at once): *flag 1 when it can.
int sys_CreateComObject(DDD_FILE* mainFile, int* flag);
void clr_RgbToGray(const uint8_t* source, uint8_t* destination, uint32_t pixels, uint32_t rows);
