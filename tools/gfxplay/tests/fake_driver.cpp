// A rendering driver for the player's tests: a device surface with a shadow
// bitmap, every call recorded in order.
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/GdiEngine.h"

// Stands in for a printer driver so that tests can see which calls an engine makes and what it
// copies. DrvEnableDriver hands out a table of callbacks; these append a line to a shared record,
// and CopyBits alone also moves pixels, into a shadow bitmap. Enabling the PDEV must come before
// enabling the surface, which uses the device handle stored there. Disabling the surface saves the
// shadow's pixels, and the exported readers then give tests the record, the pixels and the device
// mode marker.
#define FAKE_DRV extern "C" __attribute__((visibility("default")))

namespace {

std::vector<std::string> g_calls;
// The last page's pixels, kept after its surface is gone.
std::vector<uint32_t> g_lastPage;
constexpr LONG kFakeWidth = 200, kFakeHeight = 100;
// Only the address matters: it is the non-null handle returned for the device.
int g_pdevToken;
SURFOBJ* g_shadow = nullptr;
HSURF g_surface = nullptr;
HDEV g_device = nullptr;
uint16_t g_devmodeMarker = 0;

void Call(const std::string& s) { g_calls.push_back(s); }

DHPDEV FakeEnablePdev(DEVMODEW* dm, char16_t*, ULONG, HSURF*, ULONG, ULONG*, ULONG, DEVINFO*, HDEV device, char16_t*,
                      HANDLE) {
  // Reads bytes 5552 and 5553, so the device mode passed in must span at least 5554 bytes.
  std::memcpy(&g_devmodeMarker, reinterpret_cast<uint8_t*>(dm) + 5552, 2);
  g_device = device;
  Call("EnablePDEV");
  return &g_pdevToken;
}
void FakeCompletePdev(DHPDEV, HDEV) { Call("CompletePDEV"); }
BOOL FakeResetPdev(DHPDEV, DHPDEV) {
  Call("ResetPDEV");
  return 1;
}
void FakeDisablePdev(DHPDEV) { Call("DisablePDEV"); }
HSURF FakeEnableSurface(DHPDEV) {
  g_shadow = EngLockSurface(EngCreateBitmap(SIZEL{kFakeWidth, kFakeHeight}, 0, BMF_24BPP, 0, nullptr));
  // The shadow starts as white paper. The literal sizes here and below repeat kFakeWidth and
  // kFakeHeight and must change with them.
  RECTL all{0, 0, 200, 100};
  EngEraseSurface(g_shadow, &all, 0xFFFFFF);
  g_surface = EngCreateDeviceSurface(nullptr, SIZEL{200, 100}, BMF_24BPP);
  // The hooks route these four kinds of drawing to the callbacks in g_table.
  EngAssociateSurface(g_surface, g_device, HOOK_COPYBITS | HOOK_FILLPATH | HOOK_STROKEPATH | HOOK_TEXTOUT);
  Call("EnableSurface");
  return g_surface;
}
void FakeDisableSurface(DHPDEV) {
  EngDeleteSurface(g_surface);
  // The pixels are copied out before the shadow is deleted, row by row: pixel (5, 2) lands at 2 *
  // 200 + 5 = 405.
  g_lastPage.assign(static_cast<size_t>(kFakeWidth) * kFakeHeight, 0);
  for (LONG y = 0; y < kFakeHeight; ++y)
    for (LONG x = 0; x < kFakeWidth; ++x) g_lastPage[static_cast<size_t>(y) * kFakeWidth + x] = GDI_GetPixel(g_shadow, x, y);
  EngDeleteSurface(g_shadow->hsurf);
  g_shadow = nullptr;
  Call("DisableSurface");
}
BOOL FakeStartDoc(SURFOBJ*, char16_t* name, DWORD) {
  std::string n;
  // Keeps the low byte of each UTF-16 unit, so only ASCII names are recorded unchanged; a null
  // name records "StartDoc " with nothing after it.
  for (const char16_t* p = name; p != nullptr && *p; ++p) n += static_cast<char>(*p);
  Call("StartDoc " + n);
  return 1;
}
BOOL FakeStartPage(SURFOBJ*) {
  Call("StartPage");
  return 1;
}
BOOL FakeSendPage(SURFOBJ*) {
  Call("SendPage");
  return 1;
}
BOOL FakeEndDoc(SURFOBJ*, FLONG fl) {
  Call(fl & ED_ABORTDOC ? "EndDoc abort" : "EndDoc");
  return 1;
}
ULONG FakeEscape(SURFOBJ*, ULONG code, ULONG size, void*, ULONG, void*) {
  Call("Escape " + std::to_string(code) + " " + std::to_string(size));
  return 1;
}
BOOL FakeCopyBits(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ*, RECTL* r, POINTL* from) {
  // A device surface has no bitmap to address, so the shadow takes its place on either side of the
  // copy.
  SURFOBJ* d = dst->iType == STYPE_BITMAP ? dst : g_shadow;
  SURFOBJ* s = src->iType == STYPE_BITMAP ? src : g_shadow;
  for (LONG y = r->top; y < r->bottom; ++y)
    for (LONG x = r->left; x < r->right; ++x)
      if (GDI_ClipContains(clip, x, y)) GDI_SetPixel(d, x, y, GDI_GetPixel(s, from->x + x - r->left, from->y + y - r->top));
  Call("CopyBits");
  return 1;
}
BOOL FakeFillPath(SURFOBJ*, PATHOBJ* p, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG) {
  // Curves are refused so that the engine flattens them.
  Call(p->fl & PO_BEZIERS ? "FillPath curves" : "FillPath lines");
  // The refused call is already recorded, so a test sees the attempt as well as whatever follows
  // it.
  return (p->fl & PO_BEZIERS) ? 0 : 1;
}
BOOL FakeStrokePath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS* la, MIX) {
  Call(la->fl & LA_GEOMETRIC ? "StrokePath wide" : "StrokePath");
  // Wide lines are declined in the same way, after being recorded.
  return (la->fl & LA_GEOMETRIC) ? 0 : 1;
}
BOOL FakeTextOut(SURFOBJ*, STROBJ* str, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, MIX) {
  Call("TextOut " + std::to_string(str->cGlyphs));
  return 1;
}

// Erases the signature to fit the table; a caller must cast back to the real type before calling.
template <typename F>
void (*Entry(F f))() {
  return reinterpret_cast<void (*)()>(f);
}

DRVFN g_table[] = {{INDEX_DrvEnablePDEV, Entry(&FakeEnablePdev)},     {INDEX_DrvCompletePDEV, Entry(&FakeCompletePdev)},
                   {INDEX_DrvResetPDEV, Entry(&FakeResetPdev)},       {INDEX_DrvDisablePDEV, Entry(&FakeDisablePdev)},
                   {INDEX_DrvEnableSurface, Entry(&FakeEnableSurface)}, {INDEX_DrvDisableSurface, Entry(&FakeDisableSurface)},
                   {INDEX_DrvStartDoc, Entry(&FakeStartDoc)},         {INDEX_DrvStartPage, Entry(&FakeStartPage)},
                   {INDEX_DrvSendPage, Entry(&FakeSendPage)},         {INDEX_DrvEndDoc, Entry(&FakeEndDoc)},
                   {INDEX_DrvEscape, Entry(&FakeEscape)},             {INDEX_DrvCopyBits, Entry(&FakeCopyBits)},
                   {INDEX_DrvFillPath, Entry(&FakeFillPath)},         {INDEX_DrvStrokePath, Entry(&FakeStrokePath)},
                   {INDEX_DrvTextOut, Entry(&FakeTextOut)}};

}  // namespace

FAKE_DRV BOOL DrvEnableDriver(ULONG, ULONG, DRVENABLEDATA* ded) {
  // Each enabling starts a new record, while g_lastPage keeps its pixels.
  g_calls.clear();
  Call("EnableDriver");
  ded->iDriverVersion = DDI_DRIVER_VERSION_NT5;
  ded->c = sizeof g_table / sizeof g_table[0];
  ded->pdrvfn = g_table;
  return 1;
}
FAKE_DRV void DrvDisableDriver() { Call("DisableDriver"); }
// Points at the live record, which later calls extend, and is valid only while this library stays
// loaded.
FAKE_DRV const std::vector<std::string>* FakeDriverCalls() { return &g_calls; }
FAKE_DRV uint32_t FakeDriverPixel(LONG x, LONG y) {
  // Gives 0 outside the page or before any surface was disabled, the same value as a black pixel.
  if (x < 0 || y < 0 || x >= kFakeWidth || y >= kFakeHeight || g_lastPage.empty()) return 0;
  return g_lastPage[static_cast<size_t>(y) * kFakeWidth + x];
}
FAKE_DRV uint16_t FakeDriverMarker() { return g_devmodeMarker; }
