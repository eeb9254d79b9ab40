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

// The device's capabilities as the PDEV's GDIINFO gave them, in device
// pixels unless named otherwise.
struct GDI_LinkCaps {
  int32_t technology;
  int32_t horzSizeMm, vertSizeMm;     // the printable area
  int32_t horzRes, vertRes;           // the printable area
  int32_t logPixelsX, logPixelsY;
  int32_t bitsPixel, planes, numColors;
  int32_t aspectX, aspectY, aspectXY;
  int32_t physicalWidth, physicalHeight;    // the paper
  int32_t physicalOffsetX, physicalOffsetY;  // the printable area's corner on it
};
// False when the link has no PDEV.
bool GDI_LinkDeviceCaps(const GDI_DriverLink* link, GDI_LinkCaps* caps);

// Drawing on the link's surface, in device pixels; colours are 0x00BBGGRR.
struct GDI_LinkPaint {
  bool penNull;
  int32_t penWidth;
  uint32_t penColour;
  bool brushNull;
  uint32_t brushColour;
};
// The even-odd interior filled and the edges stroked with the pen centred.
bool GDI_LinkPolygon(GDI_DriverLink* link, const int32_t* xy, int count, const GDI_LinkPaint& paint);
// The ellipse of the box, the pen inside it.
bool GDI_LinkEllipse(GDI_DriverLink* link, const int32_t box[4], const GDI_LinkPaint& paint);
struct GDI_LinkFont {
  const char16_t* face;
  int32_t height;  // as a LOGFONTW's: below 0 the em height, above 0 the cell's
  int32_t weight;
  bool italic;
  int32_t escapement;  // tenths of a degree counter-clockwise
};
// The text with its top left at (x, y), turned about it by the escapement:
// along the baseline as the driver's text, turned as the glyphs' outlines.
bool GDI_LinkText(GDI_DriverLink* link, int32_t x, int32_t y, const char16_t* text, int length,
                  const GDI_LinkFont& font, uint32_t colour);
// A picture of 24-bit top-down rows (4-byte aligned), its source rectangle
// stretched over the target by a three-operand raster operation.
bool GDI_LinkPicture(GDI_DriverLink* link, int32_t width, int32_t height, const uint8_t* rows,
                     const int32_t source[4], const int32_t target[4], uint32_t rop3);
