// The page-mode steps shared by the formatters whose codec reads its
// parameters through the job record (the ALLA page formatter and the VOLMo
// image formatter): both keep the selected set's depth, tag mode, tag order
// and colour values for their page calls.
#ifndef ES_FORMATTER_PAGE_MODE_H
#define ES_FORMATTER_PAGE_MODE_H

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"

template <class F>
int ES_FormatterSetPageMode(F* f, int32_t flag) {
  const ES_PageModeSet& set = flag ? f->spec.setA : f->spec.setB;
  f->selected = flag;
  f->depth = set.depth;
  f->tagMode = set.tagWord & 0xFF;
  f->tagOrder = int32_t(uint32_t(set.tagWord) >> 24);
  f->values = set.format;
  // The Square21 encoder fetches its level blocks through the job record.
  return f->codec->ops.SetPageMode(f->codec, flag, f->spec.job);
}

template <class F>
int ES_FormatterEndPageMode(F* f, int32_t reserved) {
  f->selected = ES_NO_PAGE_MODE;
  f->values = nullptr;
  return f->codec->ops.EndPageMode(f->codec, reserved);
}

#endif
