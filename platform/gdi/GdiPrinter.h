// The calls of a printer device context that go to its driver: escapes
// and the page brackets.  A printer context is an ordinary memory context
// for drawing, with a receiver for these calls beside it; the receiver is
// the rendering driver behind the context, or a test's own.
#pragma once

#include <cstdint>

#include "platform/gdi/Gdi.h"

// The receiver's calls; each gets the user word given with them.  An
// escape answers as the driver's escape does (above 0 success, 0 not
// supported, below 0 failure); a page call answers above 0 for success.
struct GDI_PRINTERHOOKS {
  int (*escape)(void* user, int code, int inSize, const void* in, int outSize, void* out);
  int (*startPage)(void* user);
  int (*endPage)(void* user);
};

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
