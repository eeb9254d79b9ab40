// The engine's side of a loaded rendering driver.
#include "platform/gdi/GdiDriverSession.h"

#include <dlfcn.h>

#include <cstring>

namespace {

using EnableDriverFn = BOOL (*)(ULONG, ULONG, DRVENABLEDATA*);
using DisableDriverFn = void (*)();
using EnablePdevFn = DHPDEV (*)(DEVMODEW*, char16_t*, ULONG, HSURF*, ULONG, ULONG*, ULONG, DEVINFO*, HDEV,
                                char16_t*, HANDLE);
using CompletePdevFn = void (*)(DHPDEV, HDEV);
using ResetPdevFn = BOOL (*)(DHPDEV, DHPDEV);
using DisablePdevFn = void (*)(DHPDEV);
using EnableSurfaceFn = HSURF (*)(DHPDEV);
using DisableSurfaceFn = void (*)(DHPDEV);
using StartDocFn = BOOL (*)(SURFOBJ*, char16_t*, DWORD);
using PageFn = BOOL (*)(SURFOBJ*);
using EndDocFn = BOOL (*)(SURFOBJ*, FLONG);
using EscapeFn = ULONG (*)(SURFOBJ*, ULONG, ULONG, void*, ULONG, void*);

// Room offered to the driver for its caps: 0x200 is 512 bytes, or 128 ULONGs, more than the 304 of
// GDIINFO.
constexpr ULONG kGdiInfoBytes = 0x200;

}  // namespace

void* GDI_DriverSession::Symbol(const char* name) const { return lib == nullptr ? nullptr : dlsym(lib, name); }

// Appends one line such as "DrvEnablePDEV 1" to the caller's list; without a list the call is
// dropped.
void GDI_DriverSession::Note(const std::string& call, long result) {
  if (calls != nullptr) calls->push_back(call + " " + std::to_string(result));
}

bool GDI_DriverSession::Load(const std::string& file, std::string* why) {
  // RTLD_NOW makes an unresolved symbol fail here, with a reason from dlerror, rather than in the
  // middle of a later driver call.
  lib = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    *why = std::string("cannot be loaded: ") + dlerror();
    return false;
  }
  auto enable = reinterpret_cast<EnableDriverFn>(Symbol("DrvEnableDriver"));
  const BOOL enabled = enable != nullptr && enable(DDI_DRIVER_VERSION_NT5, sizeof ded, &ded);
  Note("DrvEnableDriver", enabled);
  if (!enabled) {
    *why = "DrvEnableDriver failed";
    return false;
  }
  // The driver has filled ded by now; the device copies its function table, and Fn looks entries
  // up there.
  device = GDI_CreateDevice(&ded);
  return true;
}

// Makes the new PDEV before giving up the old one, so a refused mode returns false with the old
// PDEV and surface still in place. When only the surface fails, the new PDEV stays set and
// DisablePdevAndSurface has to release it.
bool GDI_DriverSession::EnablePdevAndSurface() {
  auto enable = Fn<EnablePdevFn>(INDEX_DrvEnablePDEV);
  if (enable == nullptr) return false;
  std::vector<ULONG> caps(kGdiInfoBytes / sizeof(ULONG));
  DEVINFO di{};
  HSURF patterns[HS_DDI_MAX] = {};
  DHPDEV p = enable(reinterpret_cast<DEVMODEW*>(devmode.data()), nullptr, HS_DDI_MAX, patterns, kGdiInfoBytes,
                    caps.data(), sizeof di, &di, device, deviceName.data(), printer);
  Note("DrvEnablePDEV", p != nullptr);
  if (p == nullptr) return false;
  static_assert(sizeof(GDIINFO) <= kGdiInfoBytes, "the caps block holds a GDIINFO");
  std::memcpy(&info, caps.data(), sizeof info);
  // Both PDEVs must be alive for the reset, which takes the old one first. Its result is only
  // noted; the switch goes ahead either way. The disabling works on the pdev member and clears it,
  // so p is stored only afterwards.
  if (pdev != nullptr) {
    auto reset = Fn<ResetPdevFn>(INDEX_DrvResetPDEV);
    const BOOL r = reset != nullptr && reset(pdev, p);
    Note("DrvResetPDEV", r);
    DisablePdevAndSurface();
  }
  pdev = p;
  GDI_SetDevicePdev(device, pdev);
  if (auto complete = Fn<CompletePdevFn>(INDEX_DrvCompletePDEV)) complete(pdev, device);
  Note("DrvCompletePDEV", 1);
  auto enableSurface = Fn<EnableSurfaceFn>(INDEX_DrvEnableSurface);
  surface = enableSurface == nullptr ? nullptr : enableSurface(pdev);
  Note("DrvEnableSurface", surface != nullptr);
  so = EngLockSurface(surface);
  return so != nullptr;
}

// Undoes the enabling in reverse, surface before PDEV. The cleared members make a second call do
// nothing.
void GDI_DriverSession::DisablePdevAndSurface() {
  if (pdev == nullptr) return;
  if (surface != nullptr) {
    if (auto f = Fn<DisableSurfaceFn>(INDEX_DrvDisableSurface)) f(pdev);
    Note("DrvDisableSurface", 1);
  }
  if (auto f = Fn<DisablePdevFn>(INDEX_DrvDisablePDEV)) f(pdev);
  Note("DrvDisablePDEV", 1);
  pdev = nullptr;
  surface = nullptr;
  so = nullptr;
}

void GDI_DriverSession::Unload() {
  // A table with entries shows that the driver filled ded. Symbol needs lib, so lib is cleared
  // last.
  if (lib != nullptr && ded.c != 0) {
    if (auto f = reinterpret_cast<DisableDriverFn>(Symbol("DrvDisableDriver"))) f();
    Note("DrvDisableDriver", 1);
  }
  GDI_DeleteDevice(device);
  device = nullptr;
  lib = nullptr;
}

// Without a DrvEscape entry the answer is 0, which callers read as not supported.
ULONG GDI_DriverSession::Escape(ULONG code, ULONG inSize, void* in, ULONG outSize, void* out) {
  auto f = Fn<EscapeFn>(INDEX_DrvEscape);
  return f == nullptr ? 0 : f(so, code, inSize, in, outSize, out);
}

BOOL GDI_DriverSession::StartDoc(char16_t* documentName, DWORD job) {
  auto f = Fn<StartDocFn>(INDEX_DrvStartDoc);
  return f != nullptr && f(so, documentName, job);
}

BOOL GDI_DriverSession::StartPage() {
  auto f = Fn<PageFn>(INDEX_DrvStartPage);
  return f != nullptr && f(so);
}

BOOL GDI_DriverSession::SendPage() {
  auto f = Fn<PageFn>(INDEX_DrvSendPage);
  return f != nullptr && f(so);
}

// The flags reach the driver unchanged: ED_ABORTDOC abandons the document, 0 ends it normally.
BOOL GDI_DriverSession::EndDoc(FLONG flags) {
  auto f = Fn<EndDocFn>(INDEX_DrvEndDoc);
  return f != nullptr && f(so, flags);
}
