// Converters rewrite single commands on their way to the next filter while
// a replacement is sent: an image becomes an image mask, a solid paint a
// mask pattern, a black-and-white image is recoloured, and clip changes of
// the painting step are kept inside the mask clip.  Converters form a
// chain; each holds a reference on the next one.
#pragma once

#include <cstdint>

#include "Library/Decomposer/Imager/IMG_JobContext.h"

struct IMG_Command;
struct IMG_CommandFilter;
struct IMG_CommandSequence;
struct IMG_DrawingAttribute;

struct IMG_CommandConverter {
  int (*finish)(IMG_CommandConverter* self, IMG_CommandFilter* out);
  int (*destroy)(IMG_CommandConverter* self);
  int (*convert)(IMG_CommandConverter* self, IMG_DrawingAttribute* attributes,
                 IMG_Command* command, IMG_CommandFilter* out, int consume);
  IMG_JobContext* job;
  IMG_CommandConverter* next;
  uint8_t count;
};

struct IMG_CommandConverterDiToDm {
  IMG_CommandConverter head;
  int32_t polarity;
  uint8_t hasColour;
  int32_t colourSpace;
  uint8_t colour[3];
  uint8_t flag;
};

struct IMG_CommandConverterPaint {
  IMG_CommandConverter head;
  int (*paintSlot)(IMG_CommandConverterPaint* self, int slot, IMG_DrawingAttribute* attributes,
                   IMG_CommandFilter* out);
};

struct IMG_CommandConverterScToPm {
  IMG_CommandConverterPaint base;
  IMG_Command* pattern;  // a SetRasterPattern or SetMaskPattern
  int32_t value;
};

struct IMG_CommandConverterDiColor {
  IMG_CommandConverter head;
  int32_t colourSpace;
  uint8_t colour[3];
  uint8_t flag;  // 0 black pixels take the colour, 1 white ones
};

struct IMG_CommandConverterIc {
  IMG_CommandConverter head;
  IMG_CommandSequence* mask;
  uint8_t saved;
  int32_t polarity;
};

int IMG_CommandConverter_Init(IMG_CommandConverter* c, IMG_JobContext* job);
int IMG_CommandConverter_ConvertAndSend(IMG_CommandConverter* c, IMG_DrawingAttribute* attributes,
                                        IMG_Command* command, IMG_CommandFilter* out,
                                        int consume);
int IMG_CommandConverter_PassOn(IMG_CommandConverter* c, IMG_DrawingAttribute* attributes,
                                IMG_Command* command, IMG_CommandFilter* out, int consume);
int IMG_CommandConverter_Append(IMG_CommandConverter* chain, IMG_CommandConverter* c);
int IMG_CommandConverter_Release(IMG_CommandConverter* c);
int IMG_CommandConverter_Hold(IMG_CommandConverter** slot, IMG_CommandConverter* c);
int IMG_CommandConverter_Finish(IMG_CommandConverter* chain, IMG_CommandFilter* out);

IMG_CommandConverter* IMG_CommandConverterDiToDm_Create(IMG_JobContext* job, int32_t polarity,
                                                        uint8_t hasColour, int32_t colourSpace,
                                                        const uint8_t* colour, uint8_t flag);
IMG_CommandConverter* IMG_CommandConverterScToPm_Create(IMG_JobContext* job, IMG_Command* pattern,
                                                        int32_t value);
IMG_CommandConverter* IMG_CommandConverterDiColor_Create(IMG_JobContext* job,
                                                         int32_t colourSpace,
                                                         const uint8_t* colour, uint8_t flag);
IMG_CommandConverter* IMG_CommandConverterIc_Create(IMG_JobContext* job,
                                                    IMG_CommandSequence* mask, int32_t polarity);
