// A rendering driver as the graphics engine drives it: loaded by file name,
// enabled, given a device, a PDEV made from a device mode and its surface,
// and called for documents, pages and escapes.  The printer device contexts
// and the document player both drive their driver through one of these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/GdiEngine.h"

struct GDI_DriverSession {
  void* lib = nullptr;
  DRVENABLEDATA ded{};
  HDEV device = nullptr;
  DHPDEV pdev = nullptr;
  HSURF surface = nullptr;
  SURFOBJ* so = nullptr;
  HANDLE printer = 0;             // handed to DrvEnablePDEV
  std::vector<uint8_t> devmode;   // the mode the next PDEV is made from
  std::u16string deviceName;
  std::vector<std::string>* calls = nullptr;  // when set: each driver call and its result
  GDIINFO info{};  // what the last DrvEnablePDEV answered

  template <typename F>
  F Fn(ULONG index) {
    return reinterpret_cast<F>(GDI_DriverFunction(device, index));
  }
  // An export of the loaded driver's file; null without one.
  void* Symbol(const char* name) const;
  void Note(const std::string& call, long result);

  // Loads the file and enables the driver; false with the reason ("cannot
  // be loaded: ...", "DrvEnableDriver failed").  The driver stays loaded
  // after Unload: the settings library inside it keeps its process-wide
  // state until the process ends.
  bool Load(const std::string& file, std::string* why);
  // A new PDEV of devmode (the old one reset into it and disabled) and its
  // surface; false when either is not made.
  bool EnablePdevAndSurface();
  void DisablePdevAndSurface();
  // DrvDisableDriver and the device; the PDEV must be disabled before.
  void Unload();

  // The driver's calls on the surface; 0 (FALSE) without the entry point.
  ULONG Escape(ULONG code, ULONG inSize, void* in, ULONG outSize, void* out);
  BOOL StartDoc(char16_t* documentName, DWORD job);
  BOOL StartPage();
  BOOL SendPage();
  BOOL EndDoc(FLONG flags);
};
