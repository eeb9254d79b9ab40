// The printer contexts' way to their rendering driver: a driver session
// behind an opaque link, in types both the interface's GDI (Gdi.h) and the
// engine (GdiEngine.h) share, since the two headers never meet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct GDI_DriverLink;

// Loads the driver file and makes a PDEV of the device mode (size bytes)
// for the printer handle and the printer's name, with its surface; null
// with the reason.
GDI_DriverLink* GDI_OpenDriverLink(const std::string& file, uint32_t printer, const std::u16string& device,
                                   const uint8_t* devmode, size_t size, std::string* why);
// Ends a document left open as an abort and disables PDEV and driver.
void GDI_CloseDriverLink(GDI_DriverLink* link);
// DrvEscape: above 0 success, 0 not supported, below 0 failure.
int GDI_LinkEscape(GDI_DriverLink* link, int code, int inSize, const void* in, int outSize, void* out);
bool GDI_LinkStartDoc(GDI_DriverLink* link, const char16_t* documentName, uint32_t job);
bool GDI_LinkStartPage(GDI_DriverLink* link);
bool GDI_LinkSendPage(GDI_DriverLink* link);
bool GDI_LinkEndDoc(GDI_DriverLink* link, bool abort);
// A new PDEV of the mode, the old one reset into it (DrvResetPDEV); false
// when none was made.
bool GDI_LinkReset(GDI_DriverLink* link, const uint8_t* devmode, size_t size);
