// The page-mode and page-start steps shared by the bi-level chain's
// encoders (JBIG and the Quorin pass-through): both keep two parameter sets,
// select one per page mode, and refuse a page whose pixel format is not the
// selected set's, logging which word differed and then the page start.
#ifndef SIF_ES_CODEC_FRAME_H
#define SIF_ES_CODEC_FRAME_H

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"

// Where in its module each refusal is logged.
struct SIF_ES_FormatPoints {
  int type, channels, other, startPage;
};

template <class E>
int SIF_ES_SelectPageMode(E* e, int32_t flag) {
  e->pageMode = flag;
  e->active = &e->sets[flag != 0 ? 0 : 1];
  return 0;
}

template <class E>
int SIF_ES_LeavePageMode(E* e) {
  e->pageMode = ES_NO_PAGE_MODE;
  e->active = nullptr;
  return 0;
}

// 0 when the page's format is the selected set's; -1 (logged) otherwise.
template <class E>
int SIF_ES_CheckPageFormat(E* e, const int32_t* format, const char* module,
                           const SIF_ES_FormatPoints& points) {
  if (e->active == nullptr || format == nullptr) return -1;
  const int32_t* want = e->active->format;
  int point = 0;
  if (format[0] != want[0]) point = points.type;
  else if (format[1] != want[1]) point = points.channels;
  else if (format[2] != want[2] || format[3] != want[3]) point = points.other;
  if (point == 0) return 0;
  ES_LogFatal(e->sys, module, point);
  ES_LogFatal(e->sys, module, points.startPage);
  return -1;
}

#endif
