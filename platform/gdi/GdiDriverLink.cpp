// The engine side of the printer contexts' driver links.
#include "platform/gdi/GdiDriverLink.h"

#include <new>
#include <vector>

#include "platform/gdi/GdiDriverSession.h"

struct GDI_DriverLink {
  GDI_DriverSession session;
  bool inDoc = false;
};

GDI_DriverLink* GDI_OpenDriverLink(const std::string& file, uint32_t printer, const std::u16string& device,
                                   const uint8_t* devmode, size_t size, std::string* why) {
  auto* link = new (std::nothrow) GDI_DriverLink;
  if (link == nullptr) {
    *why = "no memory";
    return nullptr;
  }
  GDI_DriverSession& s = link->session;
  s.printer = printer;
  s.deviceName = device;
  s.devmode.assign(devmode, devmode + size);
  if (!s.Load(file, why)) {
    s.Unload();
    delete link;
    return nullptr;
  }
  if (!s.EnablePdevAndSurface()) {
    *why = s.pdev == nullptr ? "DrvEnablePDEV made no device context" : "DrvEnableSurface made no surface";
    GDI_CloseDriverLink(link);
    return nullptr;
  }
  return link;
}

void GDI_CloseDriverLink(GDI_DriverLink* link) {
  if (link == nullptr) return;
  GDI_DriverSession& s = link->session;
  if (link->inDoc && s.so != nullptr) s.EndDoc(ED_ABORTDOC);
  s.DisablePdevAndSurface();
  s.Unload();
  delete link;
}

int GDI_LinkEscape(GDI_DriverLink* link, int code, int inSize, const void* in, int outSize, void* out) {
  if (link == nullptr || link->session.so == nullptr || inSize < 0 || outSize < 0) return 0;
  // The driver answers in 32 bits; a negative answer comes back as such.
  const ULONG r = link->session.Escape(static_cast<ULONG>(code), static_cast<ULONG>(inSize), const_cast<void*>(in),
                                       static_cast<ULONG>(outSize), out);
  return static_cast<int>(static_cast<int32_t>(r));
}

bool GDI_LinkStartDoc(GDI_DriverLink* link, const char16_t* documentName, uint32_t job) {
  if (link == nullptr || link->session.so == nullptr) return false;
  std::u16string name = documentName != nullptr ? documentName : u"";
  link->inDoc = link->session.StartDoc(name.data(), job) != 0;
  return link->inDoc;
}

bool GDI_LinkStartPage(GDI_DriverLink* link) {
  return link != nullptr && link->session.so != nullptr && link->session.StartPage() != 0;
}

bool GDI_LinkSendPage(GDI_DriverLink* link) {
  return link != nullptr && link->session.so != nullptr && link->session.SendPage() != 0;
}

bool GDI_LinkEndDoc(GDI_DriverLink* link, bool abort) {
  if (link == nullptr || link->session.so == nullptr) return false;
  link->inDoc = false;
  return link->session.EndDoc(abort ? ED_ABORTDOC : 0) != 0;
}

bool GDI_LinkReset(GDI_DriverLink* link, const uint8_t* devmode, size_t size) {
  if (link == nullptr || devmode == nullptr) return false;
  link->session.devmode.assign(devmode, devmode + size);
  return link->session.EnablePdevAndSurface();
}
