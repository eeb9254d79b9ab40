/*
 * Replaces the font entries of a components table with functions that store their arguments in a
 * double and log the operation by name. Create allocates the double behind the processor pointer
 * and Destroy deletes it, so a test has to read the results before that. Arguments are stored
 * before Record picks the answer, so a call told to fail still leaves them behind.
 */
#include "rast/tests/doubles/FontProcessorDouble.h"

namespace {

FontProcessorDouble* D(FONT_Processor* p) { return FontProcessorDouble::Of(p); }

int Destroy(FONT_Processor* p) {
  // A null processor is refused with 1. Destroy itself is not logged, since the log goes away with
  // the double.
  if (p == nullptr) return 1;
  delete D(p);
  return 0;
}
int StartPage(FONT_Processor* p, const FONT_PageRecord* page) {
  D(p)->page = *page;
  return D(p)->Record("StartPage");
}
int EndPage(FONT_Processor* p) { return D(p)->Record("EndPage"); }
int StartText(FONT_Processor* p, const FONT_TextPaint* paint) {
  D(p)->paint = *paint;
  return D(p)->Record("StartText");
}
int EndText(FONT_Processor* p) { return D(p)->Record("EndText"); }
int SetLogFont(FONT_Processor* p, intptr_t font, intptr_t matrix) {
  // The words are shared between operations: this call replaces the first two, and the last two
  // keep what an earlier DrawText left.
  D(p)->words[0] = font;
  D(p)->words[1] = matrix;
  return D(p)->Record("SetLogFont");
}
int DrawText(FONT_Processor* p, intptr_t a, intptr_t b, intptr_t c, intptr_t d, double ox,
             double oy) {
  FontProcessorDouble* f = D(p);
  f->words[0] = a;
  f->words[1] = b;
  f->words[2] = c;
  f->words[3] = d;
  f->offset[0] = ox;
  f->offset[1] = oy;
  return f->Record("DrawText");
}
int DrawGlyphs(FONT_Processor* p, intptr_t a, intptr_t b, intptr_t c) {
  D(p)->words[0] = a;
  D(p)->words[1] = b;
  D(p)->words[2] = c;
  return D(p)->Record("DrawGlyphs");
}
int StartFontRegister(FONT_Processor* p) { return D(p)->Record("StartFontRegister"); }
int EndFontRegister(FONT_Processor* p) { return D(p)->Record("EndFontRegister"); }
int GetFontRegister(FONT_Processor* p, void** head, int32_t* count) {
  // The call is logged either way, but a chosen failure leaves both outputs untouched.
  if (D(p)->Record("GetFontRegister") != 0) return 1;
  *head = D(p)->registerHead;
  *count = D(p)->registerCount;
  return 0;
}

}  // namespace

int FontProcessorDouble::Record(const char* operation) {
  calls.emplace_back(operation);
  // The name is compared as text, so failOperation "DrawText" fails each DrawText call and lets
  // the others answer 0.
  return failOperation == operation ? 1 : 0;
}

FONT_Processor* FontProcessorDouble::Create(IMG_Sys* services, void* pageManager,
                                            int32_t resolutionX, int32_t resolutionY, int32_t,
                                            int32_t) {
  auto* d = new FontProcessorDouble;
  d->services = services;
  d->pageManager = pageManager;
  d->resolutionX = resolutionX;
  d->resolutionY = resolutionY;
  return reinterpret_cast<FONT_Processor*>(d);
}

void FontProcessorDouble::Install(IMG_JobComponents* c) {
  c->createFont = Create;
  c->destroyFont = Destroy;
  c->fontStartPage = StartPage;
  c->fontEndPage = EndPage;
  c->fontStartText = StartText;
  c->fontEndText = EndText;
  c->fontSetLogFont = SetLogFont;
  c->fontDrawText = DrawText;
  c->fontDrawGlyphs = DrawGlyphs;
  c->fontStartFontRegister = StartFontRegister;
  c->fontEndFontRegister = EndFontRegister;
  c->fontGetFontRegister = GetFontRegister;
}
