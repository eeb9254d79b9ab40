// The calls of a printer device context that go to its driver: escapes
// and the page brackets.  A printer context is an ordinary memory context
// for drawing, with a receiver for these calls beside it; the receiver is
// the rendering driver behind the context, or a test's own.
#pragma once

#include <cstdint>

#include "platform/gdi/Gdi.h"
#include "platform/store/Printers.h"

// The receiver's calls; each gets the user word given with them.  An
// escape answers as the driver's escape does (above 0 success, 0 not
// supported, below 0 failure); a page call answers above 0 for success.
struct GDI_PRINTERDRAW;
struct GDI_PRINTERHOOKS {
  int (*escape)(void* user, int code, int inSize, const void* in, int outSize, void* out);
  int (*startPage)(void* user);
  int (*endPage)(void* user);
  // When set, the context's shapes, text and pictures go here instead of
  // into its bitmap: above 0 drawn, 0 failed.
  int (*draw)(void* user, const GDI_PRINTERDRAW& d);
  // When set, GetDeviceCaps of the context asks here first: 1 with the
  // device's value of the index, 0 to answer as a memory context does.
  int (*deviceCaps)(void* user, int index, int* value);
};

// One drawing call of a context with a drawing receiver, in device pixels
// (the context's origins applied), with the context's state at the call.
enum GDI_PRINTERDRAWKIND { kGdiDrawPolygon, kGdiDrawEllipse, kGdiDrawText, kGdiDrawPicture };
struct GDI_PRINTERDRAW {
  GDI_PRINTERDRAWKIND kind;
  const POINT* points;  // polygon
  int count;
  RECT box;             // ellipse (pen inside), picture's destination
  bool penNull;
  int penWidth;
  COLORREF penColour;
  bool brushNull;
  COLORREF brushColour;
  int x, y;             // text: its top left, which the escapement turns about
  const char16_t* text;
  int length;
  LOGFONTW font;
  COLORREF textColour;
  int pictureWidth, pictureHeight;  // picture: 24-bit top-down rows, 4-byte aligned
  const uint8_t* pictureRows;
  RECT source;
  DWORD rop;  // the three-operand code
};
// For the drawing calls: -1 when dc has no drawing receiver (the call draws
// into the bitmap), else the receiver's answer.
int GDI_PrinterDraw(HDC dc, GDI_PRINTERDRAW* d);

// 1 with the receiver's value of a GetDeviceCaps index; 0 when dc has no
// receiver or it does not answer the index.
int GDI_PrinterDeviceCaps(HDC dc, int index, int* value);
// A context whose escapes and page calls go to hooks (kept by pointer
// until the context is released); 0 when no context can be made.
HDC GDI_CreatePrinterContext(const GDI_PRINTERHOOKS* hooks, void* user);
// Drops the receiver and deletes the context.
void GDI_ReleasePrinterContext(HDC dc);

// 0 for a context without a receiver or an escape it does not answer.
extern "C" int ExtEscape(HDC dc, int escape, int inSize, const char* in, int outSize, char* out);
// Above 0 on success; a context without a receiver answers 0.
extern "C" int StartPage(HDC dc);
extern "C" int EndPage(HDC dc);

// ---- printer contexts of store printers ---------------------------------------------
// CreateDCW of a printer of the settings store loads the printer's
// rendering driver (its driver file) and makes its PDEV and surface, and
// calls the interface driver's (its configuration file's) DrvDocumentEvent
// around each of the context's calls: CREATEDCPRE / CREATEDCPOST around
// the PDEV (the mode the interface hands back is the one the PDEV is made
// of), STARTDOCPRE before the spool job and DrvStartDoc and STARTDOCPOST
// with the job's id after them, STARTPAGE before DrvStartPage, ENDPAGE
// before DrvSendPage, ENDDOCPRE before DrvEndDoc, RESETDCPRE / RESETDCPOST
// around the new PDEV and DELETEDC before the PDEV goes.  ExtEscape is the
// driver's DrvEscape.  The job's bytes go to the printer's spool job.
constexpr int DOCUMENTEVENT_CREATEDCPRE = 1, DOCUMENTEVENT_CREATEDCPOST = 2, DOCUMENTEVENT_RESETDCPRE = 3,
              DOCUMENTEVENT_RESETDCPOST = 4, DOCUMENTEVENT_STARTDOC = 5, DOCUMENTEVENT_STARTPAGE = 6,
              DOCUMENTEVENT_ENDPAGE = 7, DOCUMENTEVENT_ENDDOC = 8, DOCUMENTEVENT_DELETEDC = 10,
              DOCUMENTEVENT_STARTDOCPOST = 13;

// The creation record handed over at CREATEDCPRE.
struct DOCEVENT_CREATEDCPRE {
  const char16_t* driver;
  const char16_t* device;
  DEVMODEW* devmode;
  BOOL informationOnly;
};

// An application's document.
struct DOCINFOW {
  int cbSize;
  const char16_t* lpszDocName;
  const char16_t* lpszOutput;  // must be null: the job goes to the printer
  const char16_t* lpszDatatype;
  DWORD fwType;
};

// The interface driver's export the contexts call.
using GDI_DocumentEventFn = int (*)(HANDLE printer, HDC dc, int event, ULONG inSize, void* in, ULONG outSize,
                                    void* out);

// Called by CreateDCW for a driver other than "DISPLAY": the store
// printer device's context, 0 when the printer, its drivers or its PDEV
// cannot be had or the interface refuses the context.  init is the
// application's DEVMODEW (or null); a mode comes from the interface or
// from init, and without either no context is made.
HDC GDI_CreatePrinterDC(const char16_t* driver, const char16_t* device, const void* init);
// Called by DeleteDC: TRUE when dc was a store printer's context, which is
// gone after DELETEDC, the driver's disabling and the printer's closing.
bool GDI_DeletePrinterDC(HDC dc);

// The job's id (above 0), or -1 when the interface refuses the document,
// the spool job cannot start, the driver refuses DrvStartDoc or the
// interface cannot hand the job's settings over (the job is then aborted).
extern "C" int StartDocW(HDC dc, const DOCINFOW* info);
// Above 0 on success.
extern "C" int EndDoc(HDC dc);
// The document aborted: the spool job discarded.
extern "C" int AbortDoc(HDC dc);
// A new PDEV of the mode (the interface's, or the one given); dc, or 0.
extern "C" HDC ResetDCW(HDC dc, const DEVMODEW* devmode);
