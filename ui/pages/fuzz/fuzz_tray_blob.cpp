// The reader of "LM_InputTray": any bytes as the printer's tray value,
// every field of every tray asked for, and the emulated values.
#include <cstddef>
#include <cstdint>

#include "platform/store/Registry.h"
#include "settings/store/fuzz/STO_FuzzPrinter.h"
#include "ui/pages/TRY_Trays.h"

// Stores the input as a registry value and runs the tray readers over it for tray numbers 0 to 5,
// ignoring their answers, so a run fails only when a reader crashes or a sanitizer stops it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const HANDLE printer = STO_OpenFuzzPrinter("fuzz_tray_blob", "/nonexistent.ddd", u"Fuzz Driver");
  if (size > 4096) return 0;
  if (SetPrinterDataW(printer, u"LM_InputTray", REG_BINARY, data, static_cast<DWORD>(size)) != ERROR_SUCCESS) return 0;
  for (uint32_t tray = 0; tray < 6; ++tray) {
    // The buffer takes integers as well as text, hence the alignment for a 32-bit value.
    alignas(4) char16_t out[kTryTextChars];
    for (const char16_t* name : {u"NumberOfInputTray", u"InputTrayIndex", u"InputTrayMediaDirection",
                                 u"InputTrayMediaDimFeedDirChosen", u"InputTrayMediaDimXFeedDirChosen"})
      TRY_GetLocalValue(name, out, kTryTypeInt, printer, tray);
    TRY_GetLocalValue(u"InputTrayMediaType", out, kTryTypeText, printer, tray);
    TRY_GetEmulatedValue(out, tray, printer, 0, u"EMU_InputTrayMaxCapacityLevel");
  }
  // Four bytes in all, room for one 32-bit integer and no text.
  alignas(4) char16_t out[2];
  TRY_GetEmulatedValue(out, 0, printer, 0, u"EMU_InTrayEx1");
  TRY_GetEmulatedValue(out, 0, printer, 0, u"EMU_InTrayEx2");
  return 0;
}
