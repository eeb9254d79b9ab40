/*
 * Tells the page manager where a drawn object starts and ends and which tag it carries. Begin and
 * end calls are counted, so nested brackets merge into the outermost one: startObject is called
 * while opened is 0, endObject when closed catches up with opened. The counts run on until a reset
 * or the entry into clip mode zeroes them, so a reset has to come before another object can be
 * started. In clip mode brackets succeed without reaching the page manager.
 */
#include "Library/Decomposer/Imager/IMG_TagFilter2Bit.h"

#include <cstring>

#include "Library/Decomposer/Imager/IMG_GeomAlloc.h"
#include "Library/Decomposer/Imager/IMG_PageManagerInterface.h"

namespace {

int Destroy(IMG_TagFilter2Bit* filter) {
  if (filter == nullptr) return -1;
  IMG_Geom_Free(filter->context, filter);
  return 0;
}

// The tag is the object's kind alone: paint and fixed tags do not enter it.
int GetTag(IMG_TagFilter2Bit*, const IMG_ObjectDescriptor* descriptor, int32_t* tag) {
  if (descriptor == nullptr || tag == nullptr) return -1;
  *tag = descriptor->kind;
  return 0;
}

}  // namespace

IMG_TagFilter2Bit* IMG_TagFilter2Bit_Create(IMG_JobContext* context, IMG_PageManagerInterface* pmi) {
  if (context == nullptr) return nullptr;
  auto* f = IMG_Geom_Alloc<IMG_TagFilter2Bit>(context);
  if (f == nullptr) {
    IMG_ReportError(context, "Cannot allocate object %s file = %s line = %d\n",
                    "IMG_TagFilter2Bit", "IMG_TagFilter2Bit", __LINE__);
    return nullptr;
  }
  std::memset(f, 0, sizeof(*f));
  // Tested after the allocation, so the filter has to be given back here.
  if (pmi == nullptr) {
    IMG_Geom_Free(context, f);
    return nullptr;
  }
  f->context = context;
  f->pmi = pmi;
  f->destroy = Destroy;
  f->getTag = GetTag;
  f->paintTag = 1;
  return f;
}

// Leaves clip mode and clears both counts; the paint and fixed tags are kept.
int IMG_TagFilter_Reset(IMG_TagFilter2Bit* filter) {
  if (filter == nullptr) return -1;
  filter->clipMode = 0;
  filter->opened = 0;
  filter->closed = 0;
  return 0;
}

int IMG_TagFilter_EnterClipMode(IMG_TagFilter2Bit* filter) {
  if (filter == nullptr) return -1;
  filter->clipMode = 1;
  filter->opened = 0;
  filter->closed = 0;
  return 0;
}

int IMG_TagFilter_SetPaintTag(IMG_TagFilter2Bit* filter, uint8_t tag) {
  if (filter == nullptr) return -1;
  filter->paintTag = tag;
  return 0;
}

int IMG_TagFilter_SetFixedTag(IMG_TagFilter2Bit* filter, int32_t tag) {
  if (filter == nullptr) return -1;
  filter->fixedTag = tag;
  return 0;
}

int IMG_TagFilter_ClearFixedTag(IMG_TagFilter2Bit* filter) {
  if (filter == nullptr) return -1;
  filter->fixedTag = 0;
  return 0;
}

int IMG_TagFilter_BeginObject(IMG_TagFilter2Bit* filter, IMG_PageManagerInterface* pmi,
                              const IMG_ObjectDescriptor* descriptor) {
  // Once there are more ends than begins, both calls fail until the counts are cleared.
  if (filter == nullptr || filter->opened < filter->closed) return -1;
  if (filter->clipMode) return 0;
  if (filter->opened == 0) {
    int32_t tag = 0;
    if (filter->getTag(filter, descriptor, &tag) != 0) return -1;
    if (pmi == nullptr || pmi->startObject == nullptr || pmi->startObject(pmi, tag) != 0)
      return -1;
  }
  // Counted only after startObject succeeded, so a failed begin must not be followed by an end.
  ++filter->opened;
  return 0;
}

int IMG_TagFilter_EndObject(IMG_TagFilter2Bit* filter, IMG_PageManagerInterface* pmi) {
  if (filter == nullptr || filter->opened < filter->closed) return -1;
  if (filter->clipMode) return 0;
  ++filter->closed;
  // Two begins and two ends take closed to 1 and then 2 against opened 2, so only the outer end
  // reaches endObject.
  if (filter->closed == filter->opened) {
    if (pmi == nullptr || pmi->endObject == nullptr || pmi->endObject(pmi) != 0) return -1;
  }
  return 0;
}
