// Device capabilities, the colour profile and the fax destination records.
#include "ui/SHT_Caps.h"

void SHT_FreeFaxInfo(FAXINFO*) {}
DWORD DrvDeviceCapabilities(HANDLE, LPWSTR, WORD, void*, DEVMODEW*) { return static_cast<DWORD>(-1); }
BOOL DrvQueryColorProfile(HANDLE, DEVMODEW*, ULONG, void*, ULONG*, ULONG*) { return 0; }
int SHT_ReadFaxRecords(HANDLE, DDD_MODEL*, const char16_t*, int, FAXINFO*, uint8_t*, void**, uint32_t*) { return 0; }
int SHT_WriteFaxRecords(HANDLE, DDD_MODEL*, const char16_t*, int, const FAXINFO*, const uint8_t*, const void*,
                        uint32_t) {
  return 0;
}
int SHT_PackFaxRecords(uint8_t*, uint32_t, const FAXINFO*) { return 0; }
int SHT_UnpackFaxRecords(FAXINFO*, const void*) { return 0; }
