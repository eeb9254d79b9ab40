// Two-pass printer queries.
#include "settings/sys/SYS_Printer.h"

#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"

namespace {

template <typename Query>
BYTE* TwoPass(Query query) {
  DWORD needed = 0;
  if (query(nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) return nullptr;
  auto* block = static_cast<BYTE*>(GlobalAlloc(GPTR, needed));
  if (block == nullptr) return nullptr;
  DWORD again = 0;
  // The record may have grown between the two calls; that is a failure
  // here, not a cut copy.
  if (!query(block, needed, &again)) {
    GlobalFree(block);
    return nullptr;
  }
  return block;
}

}  // namespace

BYTE* sys_GetPrinterInfo(HANDLE printer, DWORD level) {
  if (printer == 0) return nullptr;
  return TwoPass([&](BYTE* b, DWORD size, DWORD* needed) { return GetPrinterW(printer, level, b, size, needed) != 0; });
}

BYTE* sys_GetPrinterDriverInfo(HANDLE printer, DWORD level) {
  if (printer == 0) return nullptr;
  return TwoPass([&](BYTE* b, DWORD size, DWORD* needed) {
    return GetPrinterDriverW(printer, nullptr, level, b, size, needed) != 0;
  });
}
