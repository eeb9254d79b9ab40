// Per-user settings of one printer.  The user's key is named after the
// driver family and a lasting printer identity ("PRNID" in the printer's
// data, the MD5 digest of a time and the printer's name), so that renaming
// the printer keeps the user's settings; the user-settings record
// "UserSettingInfo" lives in that key in three layouts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/store/Registry.h"
#include "platform/wintypes/WinTypes.h"
#include "settings/store/USR_Upgrade.h"

struct DDD_MODEL;

constexpr size_t kUsrIdentitySize = 16;
// Room for a user key path, characters with the terminator.
constexpr size_t kUsrPathChars = 520;

// The clock the identity is made from (seconds); tests may set it (0 goes
// back to the system's).
int64_t sys_Now();
void sys_SetNowForTests(int64_t seconds);

int usr_MakePrinterIdentity(HANDLE printer, uint8_t identity[16]);
int usr_GetPrinterIdentity(HANDLE printer, uint8_t identity[16]);
// Stores a new identity; 1 also when one exists (it is never replaced).
int usr_SetPrinterIdentity(HANDLE printer, const uint8_t identity[16]);
// 0 when the path does not fit chars characters.
int usr_MakeUserKeyPath(char16_t* out, size_t chars, const char16_t* driverKeyName, const uint8_t identity[16],
                        const char16_t* subkey);
// The caller closes *key.
int usr_OpenUserKey(HANDLE printer, DDD_MODEL* model, const char16_t* subkey, HKEY* key);
int usr_DeleteUserKey(HANDLE printer, DDD_MODEL* model, const char16_t* subkey);
int usr_WriteSettingValue(HANDLE printer, DDD_MODEL* model, const void* data, DWORD bytes, DWORD type,
                          const char16_t* subkey, const char16_t* valueName);
// 0 read (*block GlobalFree), 1 identity, key or value missing, -1 bad
// argument or failure.
int usr_QuerySettingValue(DDD_MODEL* model, HANDLE printer, void** block, DWORD* bytes, DWORD* type,
                          const char16_t* subkey, const char16_t* valueName);
// As the query, into the caller's buffer of capacity bytes: of a longer
// value only the first capacity bytes are copied.
int usr_ReadSettingValue(HANDLE printer, DDD_MODEL* model, void* buffer, DWORD capacity, const char16_t* subkey,
                         const char16_t* valueName);

int usr_HasUserSettingInfo(HANDLE printer, DDD_MODEL* model);
int usr_DeleteUserSettingInfo(HANDLE printer, DDD_MODEL* model);
// Mode 3: printer data only; 1 and 2 keep the stored section A or B; 0
// writes the record as it is.
int usr_WriteUserSettingInfo(HANDLE printer, DDD_MODEL* model, const uint8_t record[980], int mode);
int usr_ReadUserSettingInfo(HANDLE printer, DDD_MODEL* model, uint8_t record[980], int mode, int upgrade);
void usr_InitUserSettingInfo(DDD_MODEL* model, uint8_t record[980]);

int usr_GetStampKeyPath(HANDLE printer, DDD_MODEL* model, char16_t* out, size_t chars, int kind);
int usr_GetPaperMarginKeyPath(HANDLE printer, DDD_MODEL* model, char16_t* out, size_t chars);
int usr_CopyKeyTree(HKEY destination, HKEY source);
