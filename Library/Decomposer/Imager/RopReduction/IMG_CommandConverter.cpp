/*
 * Rewrites drawing commands on their way to an output filter, so that a step can be expressed with
 * other operations. Converters form a chain: IMG_CommandConverter_ConvertAndSend updates the
 * drawing attributes and calls the converter's convert, which either produces replacement commands
 * for the filter or hands the command to the next link through PassOn. Replacements go straight to
 * the filter and are not seen by later links. After the last command the chain must be finished,
 * as the clip converter keeps a saved clip open in the filter until then. Converters are reference
 * counted, and each link owns one reference to its successor.
 */
#include "Library/Decomposer/Imager/RopReduction/IMG_CommandConverter.h"

#include <cstring>

#include "Library/Decomposer/Imager/IMG_CommandFilter.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_Command.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_CommandSequence.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_DrawingAttribute.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_RopData.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_RopSequence.h"
#include "rast/sys/IMG_Sys.h"

namespace {

// Allocates a zeroed converter and initializes its common part. The cast needs the
// IMG_CommandConverter to lie at the very start of T, and the convert functions cast back on the
// same assumption. Convert and destroy are still null on return, so the creation function must set
// both.
template <typename T>
T* ConvNew(IMG_JobContext* job, const char* name, int line) {
  void* p = job != nullptr ? IMG_Sys_Alloc(job->services, sizeof(T)) : nullptr;
  if (p == nullptr) {
    IMG_ReportError(job, "Cannot allocate object %s file = %s line = %d\n", name, __FILE__, line);
    return nullptr;
  }
  std::memset(p, 0, sizeof(T));
  IMG_CommandConverter_Init(reinterpret_cast<IMG_CommandConverter*>(p), job);
  return static_cast<T*>(p);
}

uint8_t* ConvBuffer(IMG_JobContext* job, std::size_t bytes, int line) {
  // An empty request still asks for one byte, so a null result can only mean that the allocation
  // failed.
  void* p = IMG_Sys_Alloc(job->services, bytes > 0 ? bytes : 1);
  if (p == nullptr)
    IMG_ReportError(job, "Cannot allocate buffer %d bytes file = %s line = %d\n",
                    static_cast<int>(bytes), __FILE__, line);
  return static_cast<uint8_t*>(p);
}

// Drops this link's reference to its successor, which may in turn destroy the rest of the chain.
// The converter's own memory is freed even if that fails, and the failure is only reported.
int FreeConverter(IMG_CommandConverter* c) {
  int ret = 0;
  if (c->next != nullptr && IMG_CommandConverter_Release(c->next) != 0) ret = -1;
  c->next = nullptr;
  IMG_Sys_Free(c->job->services, c);
  return ret;
}

// Accepts null as a failed creation, so a Create call can be passed in directly. The caller's
// reference is given up whether or not the send succeeds.
int SendAndRelease(IMG_Command* c, IMG_CommandFilter* out) {
  if (c == nullptr) return -1;
  int ret = IMG_Command_Send(c, out, 1) == 0 ? 0 : -1;
  if (IMG_Command_Release(c) != 0) ret = -1;
  return ret;
}

// Format 1 is black at 0xFF in its single byte; other formats are black when all three bytes are
// 0.
bool BlackOf(int32_t format, const uint8_t* c) {
  return format == 1 ? c[0] == 0xFF : c[0] == 0 && c[1] == 0 && c[2] == 0;
}

// Calls a filter operation chosen by member pointer. A filter that lacks the operation counts as a
// failure, not as a no-op.
int FilterCall(IMG_CommandFilter* out, int (*IMG_CommandFilterOps::*op)(IMG_CommandFilter*)) {
  if (out == nullptr || out->ops.*op == nullptr) return -1;
  return (out->ops.*op)(out) == 0 ? 0 : -1;
}

// ---- image to image mask ------------------------------------------------------

int DiToDmConvert(IMG_CommandConverter* self, IMG_DrawingAttribute* a, IMG_Command* c,
                  IMG_CommandFilter* out, int consume) {
  auto* k = reinterpret_cast<IMG_CommandConverterDiToDm*>(self);
  const auto* image = IMG_Command_As<IMG_CmdDrawImage>(c, IMG_CODE_DRAW_IMAGE);
  if (image == nullptr) return IMG_CommandConverter_PassOn(self, a, c, out, consume);
  if (k->hasColour &&
      SendAndRelease(IMG_Command_SetSolidColor_Create(self->job, 0, k->colourSpace, k->colour),
                     out) != 0)
    return -1;
  IMG_RopImageDesc d{};
  IMG_RopMask mask{};
  if (IMG_RopData_DescribeImage(self->job, c, &d) != 0 || IMG_RopData_BuildMask(&d, &mask) != 0)
    return -1;
  const IMG_ImageRecord& p = image->params;
  IMG_ImageMaskRecord r{};
  r.x = p.x, r.y = p.y, r.a = p.a, r.b = p.b, r.c = p.c, r.d = p.d, r.tx = p.tx, r.ty = p.ty;
  r.width = p.width;
  r.height = p.height;
  r.dataSize = static_cast<int32_t>(mask.bytes);
  // An inverted mask has its bits the other way round, which the opposite polarity makes up for: a
  // configured 0 becomes 1 and 1 becomes 0.
  r.invertedPolarity = mask.inverted ? 1 - k->polarity : k->polarity;
  // The flag marks the bits as the mask's own; the command keeps that
  // itself, so the block carries nothing else.
  IMG_Command* m = IMG_Command_DrawImageMask_Create(self->job, &r, mask.bits, 1);
  // The bits change owner only when the command is created, so on failure they must still be freed
  // here; afterwards releasing the command is enough.
  if (m == nullptr) {
    IMG_Sys_Free(self->job->services, mask.bits);
    return -1;
  }
  if (SendAndRelease(m, out) != 0) return -1;
  if (k->hasColour) {
    IMG_Command* brush = nullptr;
    if (IMG_DrawingAttribute_GetPaint(a, 0, &brush) != 0 || brush == nullptr ||
        IMG_Command_Send(brush, out, 0) != 0)
      return -1;
  }
  return 0;
}

// ---- solid paint to mask pattern -----------------------------------------------

int PaintConvert(IMG_CommandConverter* self, IMG_DrawingAttribute* a, IMG_Command* c,
                 IMG_CommandFilter* out, int consume) {
  auto* k = reinterpret_cast<IMG_CommandConverterPaint*>(self);
  // Paint commands are swallowed and do not reach later links. Nothing is lost, because
  // ConvertAndSend has already applied them to the attributes, from which paintSlot reads the
  // paint at the next drawing.
  if (c->kind == IMG_CMD_PAINT) return 0;
  if (c->kind == IMG_CMD_DRAWING || c->kind == IMG_CMD_IMAGE) {
    int32_t mode = 0;
    if (IMG_DrawingAttribute_GetDrawMode(a, &mode) != 0) return -1;
    // Mode 0 uses paint slot 0, mode 1 uses slot 1 and mode 2 uses both, so mode 2 sends two
    // patterns ahead of the drawing. The pattern has to reach the filter before the drawing that
    // uses it.
    if ((mode == 0 || mode == 2) && k->paintSlot(k, 0, a, out) != 0) return -1;
    if ((mode == 1 || mode == 2) && k->paintSlot(k, 1, a, out) != 0) return -1;
  }
  return IMG_CommandConverter_PassOn(self, a, c, out, consume);
}

// Combines the solid colour now in the slot with the shape of the stored pattern and sends the
// result as a mask pattern. The slot must hold a solid colour; other paint is an error. The stored
// pattern may be a raster pattern, reduced to a mask, or already a mask pattern, whose bits are
// copied.
int ScToPmSlot(IMG_CommandConverterPaint* self, int slot, IMG_DrawingAttribute* a,
               IMG_CommandFilter* out) {
  auto* k = reinterpret_cast<IMG_CommandConverterScToPm*>(self);
  IMG_JobContext* job = self->head.job;
  IMG_Command* paint = nullptr;
  if (IMG_DrawingAttribute_GetPaint(a, slot, &paint) != 0) return -1;
  const auto* solid = IMG_Command_As<IMG_CmdSolidColor>(paint, IMG_CODE_SET_SOLID_COLOR);
  if (solid == nullptr) return -1;
  IMG_MaskPatternRecord r{};
  uint8_t* bits = nullptr;
  std::size_t bytes = 0;
  int inverted = 0;
  if (const auto* rp = IMG_Command_As<IMG_CmdRasterPattern>(k->pattern, IMG_CODE_SET_RASTER_PATTERN)) {
    const IMG_RasterPatternRecord& d = rp->pattern;
    // Only 8-bit raster patterns with a positive size that is a multiple of 8 are taken.
    if (d.depth != 8 || d.size <= 0 || d.size % 8 != 0 || rp->bits == nullptr) return -1;
    IMG_RopImageDesc desc{};
    desc.job = job;
    // Colour space 0 is read as RGB in the pattern's own order; any other value is read as grey
    // with one component per pixel.
    desc.colourSpace = d.colourSpace == 0 ? IMG_ROP_RGB : IMG_ROP_GREY;
    desc.interleave = d.colourSpace == 0 ? d.order : 1;
    desc.bits = 8;
    desc.width = d.width;
    desc.height = d.height;
    desc.pixels = rp->bits;
    desc.pixelBytes = static_cast<std::size_t>(d.size);
    IMG_RopMask mask{};
    if (IMG_RopData_BuildMask(&desc, &mask) != 0) return 0;
    bits = mask.bits;
    bytes = mask.bytes;
    r.start = d.start;
    r.width = d.width;
    r.height = d.height;
  } else if (const auto* mp =
                 IMG_Command_As<IMG_CmdMaskPattern>(k->pattern, IMG_CODE_SET_MASK_PATTERN)) {
    const IMG_MaskPatternRecord& d = mp->pattern;
    if (d.size <= 0 || mp->bits == nullptr) return 0;
    bytes = static_cast<std::size_t>(d.size);
    if ((bits = ConvBuffer(job, bytes, __LINE__)) == nullptr) return 0;
    // The new command will own its bits, so it gets a copy and the stored pattern stays usable for
    // the next drawing.
    std::memcpy(bits, mp->bits, bytes);
    // Polarity 1 tests the foreground colour and other values test the background. If the tested
    // colour is black, the polarity set below is the opposite of the configured value.
    inverted = d.polarity == 1 ? BlackOf(d.foregroundSpace, d.foreground)
                               : BlackOf(d.backgroundSpace, d.background);
    r.start = d.start;
    r.width = d.width;
    r.height = d.height;
  } else {
    return -1;
  }
  // Rounds the one-bit row up to whole bytes: a width of 8 gives 15 / 8 = 1, a width of 10 gives
  // 17 / 8 = 2.
  r.rowBytes = static_cast<uint16_t>((r.width + 7) / 8);
  r.size = static_cast<int32_t>(bytes);
  // The solid paint supplies only the foreground, keeping its own format.
  r.foregroundSpace = solid->format;
  std::memcpy(r.foreground, solid->colour, 3);
  r.backgroundSpace = 1;
  r.transparent = 0;
  // With inverted set, a value of 1 becomes 0 and a value other than 1 becomes 1.
  r.polarity = inverted ? (k->value != 1 ? 1 : 0) : k->value;
  IMG_Command* pattern = IMG_Command_SetMaskPattern_Create(job, slot, &r, bits, 1);
  if (pattern == nullptr) {
    IMG_Sys_Free(job->services, bits);
    return -1;
  }
  return SendAndRelease(pattern, out);
}

// The pattern must be released before FreeConverter, which frees the memory holding the pointer. A
// failed release does not stop the rest of the teardown.
int ScToPmDestroy(IMG_CommandConverter* self) {
  auto* k = reinterpret_cast<IMG_CommandConverterScToPm*>(self);
  int ret = k->pattern != nullptr && IMG_Command_Release(k->pattern) != 0 ? -1 : 0;
  k->pattern = nullptr;
  return FreeConverter(self) == 0 ? ret : -1;
}

// ---- recoloured black-and-white image ------------------------------------------

int DiColorConvert(IMG_CommandConverter* self, IMG_DrawingAttribute* a, IMG_Command* c,
                   IMG_CommandFilter* out, int consume) {
  auto* k = reinterpret_cast<IMG_CommandConverterDiColor*>(self);
  const auto* image = IMG_Command_As<IMG_CmdDrawImage>(c, IMG_CODE_DRAW_IMAGE);
  if (image == nullptr) return IMG_CommandConverter_PassOn(self, a, c, out, consume);
  const IMG_ImageRecord& p = image->params;
  // The row size below is found by dividing by the height, so zero is turned away before anything
  // is allocated.
  if (p.height == 0) return -1;
  IMG_RopImageDesc d{};
  IMG_RopMask mask{};
  if (IMG_RopData_DescribeImage(self->job, c, &d) != 0 || IMG_RopData_BuildMask(&d, &mask) != 0)
    return -1;
  uint8_t* palette = ConvBuffer(self->job, 6, __LINE__);
  // A mask counts only if it has both data and a positive size. It is copied because the new
  // command owns its buffers separately from the source image.
  const bool hasMask = image->mask != nullptr && p.maskSize > 0;
  uint8_t* maskCopy = hasMask ? ConvBuffer(self->job, static_cast<std::size_t>(p.maskSize), __LINE__)
                              : nullptr;
  // All buffers are still owned here, so whichever of them were obtained have to be freed
  // together.
  if (palette == nullptr || (hasMask && maskCopy == nullptr)) {
    IMG_Sys_Free(self->job->services, mask.bits);
    if (palette != nullptr) IMG_Sys_Free(self->job->services, palette);
    if (maskCopy != nullptr) IMG_Sys_Free(self->job->services, maskCopy);
    return -1;
  }
  if (hasMask) std::memcpy(maskCopy, image->mask, static_cast<std::size_t>(p.maskSize));
  static const uint8_t kWhite[3] = {255, 255, 255}, kBlack[3] = {0, 0, 0};
  const uint8_t* e0;
  const uint8_t* e1;
  // Flag 0 pairs the colour with white, flag 1 pairs it with black, and an inverted mask swaps the
  // two entries. For colour 255,0,0 and flag 0 the palette is 255,0,0 then 255,255,255; inverted,
  // it is 255,255,255 then 255,0,0.
  if (k->flag == 0) {
    e0 = mask.inverted ? kWhite : k->colour;
    e1 = mask.inverted ? k->colour : kWhite;
  } else {
    e0 = mask.inverted ? k->colour : kBlack;
    e1 = mask.inverted ? kBlack : k->colour;
  }
  std::memcpy(palette, e0, 3);
  std::memcpy(palette + 3, e1, 3);
  IMG_ImageRecord r{};
  r.x = p.x, r.y = p.y, r.a = p.a, r.b = p.b, r.c = p.c, r.d = p.d, r.tx = p.tx, r.ty = p.ty;
  r.width = p.width;
  r.height = p.height;
  // Without a usable mask both the mask field and its size are cleared, so the record does not
  // announce data that is not supplied.
  r.mask = hasMask ? p.mask : 0;
  r.maskPolarity = p.maskPolarity;
  r.maskSize = hasMask ? p.maskSize : 0;
  r.image = 1;
  r.colourSpace = IMG_ROP_INDEXED_RGB;
  r.colourDepth = 8;
  // Two entries of three bytes each, matching the six-byte palette buffer.
  r.paletteEntries = 2;
  r.paletteByteSize = 6;
  r.order = 1;
  r.bitsPerPixel = 1;
  r.imageSize = static_cast<int32_t>(mask.bytes);
  // The mask rows are equally long, so the total divided by the height gives one row: 40 bytes
  // over 10 rows is 4.
  r.rowBytes = static_cast<int32_t>(mask.bytes / p.height);
  r.smoothing = p.smoothing;
  r.ratioX = p.ratioX;
  r.ratioY = p.ratioY;
  r.collapse = p.collapse;
  IMG_Command* drawn = IMG_Command_DrawImage_Create(self->job, &r, maskCopy, palette, mask.bits, 1);
  // As with the image mask, the buffers pass to the command only on success, so all of them are
  // freed on this path.
  if (drawn == nullptr) {
    IMG_Sys_Free(self->job->services, mask.bits);
    IMG_Sys_Free(self->job->services, palette);
    if (maskCopy != nullptr) IMG_Sys_Free(self->job->services, maskCopy);
    return -1;
  }
  return SendAndRelease(drawn, out);
}

// ---- clip changes inside the mask clip -----------------------------------------

int IcReestablish(IMG_CommandConverterIc* k, IMG_DrawingAttribute* a, IMG_CommandFilter* out) {
  if (k->saved) {
    // Restoring uses up the saved clip, so it is saved again at once. This leaves exactly one save
    // outstanding, which IcFinish takes back.
    return FilterCall(out, &IMG_CommandFilterOps::RestoreClip) == 0 &&
                   FilterCall(out, &IMG_CommandFilterOps::SaveClip) == 0
               ? 0
               : -1;
  }
  // The attributes to send back after the mask are taken from a copy made beforehand, and the copy
  // is destroyed even when sending fails.
  IMG_DrawingAttribute* copy = IMG_DrawingAttribute_Copy(a);
  if (copy == nullptr) return -1;
  int restore = 0;
  int ret = IMG_CommandSequence_SendAsClip(k->mask, out, k->polarity, 0, &restore);
  if (ret == 0 && IMG_DrawingAttribute_Send(copy, restore, out) != 0) ret = -1;
  if (IMG_DrawingAttribute_Destroy(copy) != 0) ret = -1;
  if (ret == 0 && FilterCall(out, &IMG_CommandFilterOps::SaveClip) != 0) ret = -1;
  // Set only after the whole sequence has succeeded, because the flag promises that a matching
  // save exists in the filter.
  if (ret == 0) k->saved = 1;
  return ret;
}

// Keeps the mask clip in force while the converted commands change the clip themselves. Clip
// commands and init clips are sent directly to the filter; all else goes down the chain.
int IcConvert(IMG_CommandConverter* self, IMG_DrawingAttribute* a, IMG_Command* c,
              IMG_CommandFilter* out, int consume) {
  auto* k = reinterpret_cast<IMG_CommandConverterIc*>(self);
  int32_t* mode = nullptr;
  if (auto* p = IMG_Command_As<IMG_CmdClipPath>(c, IMG_CODE_CLIP_PATH)) mode = &p->mode;
  if (auto* r = IMG_Command_As<IMG_CmdSetRectangleClip>(c, IMG_CODE_SET_RECTANGLE_CLIP))
    mode = &r->mode;
  if (mode != nullptr) {
    // Mode 1 narrows the clip in force and so cannot remove the mask clip; it goes out unchanged.
    // Of the other modes only 2, which replaces the clip, is handled.
    if (*mode == 1) return IMG_Command_Send(c, out, consume) == 0 ? 0 : -1;
    if (*mode != 2) return -1;
    // The order matters: the old clip is cleared, the mask clip is put back, and only then is the
    // new clip intersected with it.
    if (FilterCall(out, &IMG_CommandFilterOps::InitClip) != 0 || IcReestablish(k, a, out) != 0)
      return -1;
    // A replacing clip would throw the mask clip away: it is narrowed into
    // it for this one send instead.
    *mode = 1;
    const int ret = IMG_Command_Send(c, out, consume);
    *mode = 2;
    return ret == 0 ? 0 : -1;
  }
  if (c->code == IMG_CODE_INIT_CLIP) {
    if (IMG_Command_Send(c, out, consume) != 0) return -1;
    // An init clip would also remove the mask clip, so the mask is set up again right behind it.
    return IcReestablish(k, a, out);
  }
  return IMG_CommandConverter_PassOn(self, a, c, out, consume);
}

// Takes back the one outstanding save. The flag is cleared only if the filter accepted the
// restore; until then IcDestroy goes on refusing.
int IcFinish(IMG_CommandConverter* self, IMG_CommandFilter* out) {
  auto* k = reinterpret_cast<IMG_CommandConverterIc*>(self);
  if (k->saved) {
    if (FilterCall(out, &IMG_CommandFilterOps::RestoreClip) != 0) return -1;
    k->saved = 0;
  }
  return 0;
}

// A converter with an open save cannot be destroyed, as no filter is at hand to restore the clip.
// IMG_CommandConverter_Finish must therefore succeed before the last release.
int IcDestroy(IMG_CommandConverter* self) {
  if (reinterpret_cast<IMG_CommandConverterIc*>(self)->saved) return -1;
  return FreeConverter(self);
}

int DefaultFinish(IMG_CommandConverter*, IMG_CommandFilter*) { return 0; }

}  // namespace

// Sets the common part with one reference for the creator. With convert and destroy null,
// ConvertAndSend and Release reject the converter until its creation function has filled them in.
int IMG_CommandConverter_Init(IMG_CommandConverter* c, IMG_JobContext* job) {
  if (c == nullptr || job == nullptr) return -1;
  c->job = job;
  c->next = nullptr;
  c->count = 1;
  c->finish = DefaultFinish;
  c->destroy = nullptr;
  c->convert = nullptr;
  return 0;
}

int IMG_CommandConverter_ConvertAndSend(IMG_CommandConverter* c, IMG_DrawingAttribute* a,
                                        IMG_Command* command, IMG_CommandFilter* out,
                                        int consume) {
  if (c == nullptr || c->convert == nullptr || c->destroy == nullptr || c->job == nullptr ||
      a == nullptr || !IMG_Command_IsValid(command) || out == nullptr)
    return -1;
  // The attributes are updated before convert runs, so a converter sees the state including the
  // current command. PaintConvert relies on this when it drops paint commands.
  if ((command->kind == IMG_CMD_PAINT || command->kind == IMG_CMD_ATTRIBUTE) &&
      IMG_DrawingAttribute_Apply(a, command) != 0)
    return -1;
  return c->convert(c, a, command, out, consume);
}

int IMG_CommandConverter_PassOn(IMG_CommandConverter* c, IMG_DrawingAttribute* a,
                                IMG_Command* command, IMG_CommandFilter* out, int consume) {
  if (c == nullptr) return -1;
  if (c->next != nullptr) return IMG_CommandConverter_ConvertAndSend(c->next, a, command, out, consume);
  return IMG_Command_Send(command, out, consume) == 0 ? 0 : -1;
}

// Adds c at the end and takes a reference for the link, so the caller keeps its own and must still
// release it. A count already at 255 is refused before the increment.
int IMG_CommandConverter_Append(IMG_CommandConverter* chain, IMG_CommandConverter* c) {
  if (chain == nullptr || c == nullptr || chain == c || c->count == 255) return -1;
  IMG_CommandConverter* end = chain;
  while (end->next != nullptr) end = end->next;
  ++c->count;
  end->next = c;
  return 0;
}

int IMG_CommandConverter_Release(IMG_CommandConverter* c) {
  if (c == nullptr || c->count == 0 || c->destroy == nullptr) return -1;
  if (--c->count > 0) return 0;
  return c->destroy(c);
}

int IMG_CommandConverter_Hold(IMG_CommandConverter** slot, IMG_CommandConverter* c) {
  if (slot == nullptr) return -1;
  if (*slot == c) return 0;
  // The new converter is counted before the old one is released. If it hangs in the old one's
  // chain with that link as its only owner, releasing first would destroy it before it was stored.
  if (c != nullptr) ++c->count;
  IMG_CommandConverter* old = *slot;
  *slot = c;
  return old != nullptr ? IMG_CommandConverter_Release(old) : 0;
}

// A failing link does not stop the walk, so the remaining converters still get to close what they
// opened in the filter.
int IMG_CommandConverter_Finish(IMG_CommandConverter* chain, IMG_CommandFilter* out) {
  int ret = 0;
  for (IMG_CommandConverter* c = chain; c != nullptr; c = c->next)
    if (c->finish != nullptr && c->finish(c, out) != 0) ret = -1;
  return ret;
}

IMG_CommandConverter* IMG_CommandConverterDiToDm_Create(IMG_JobContext* job, int32_t polarity,
                                                        uint8_t hasColour, int32_t colourSpace,
                                                        const uint8_t* colour, uint8_t flag) {
  if (job == nullptr || (polarity != 0 && polarity != 1) || flag > 1) return nullptr;
  // The colour pointer must be given exactly when hasColour is 1: a 1 with a null pointer and a 0
  // with a colour are both refused.
  if ((hasColour == 1) != (colour != nullptr) || hasColour > 1) return nullptr;
  auto* k = ConvNew<IMG_CommandConverterDiToDm>(job, "IMG_CommandConverterDiToDm", __LINE__);
  if (k == nullptr) return nullptr;
  k->head.destroy = FreeConverter;
  k->head.convert = DiToDmConvert;
  k->polarity = polarity;
  k->hasColour = hasColour;
  k->colourSpace = colourSpace;
  if (colour != nullptr) std::memcpy(k->colour, colour, 3);
  k->flag = flag;
  return &k->head;
}

IMG_CommandConverter* IMG_CommandConverterScToPm_Create(IMG_JobContext* job, IMG_Command* pattern,
                                                        int32_t value) {
  if (job == nullptr || !IMG_Command_IsValid(pattern)) return nullptr;
  auto* k = ConvNew<IMG_CommandConverterScToPm>(job, "IMG_CommandConverterScToPm", __LINE__);
  if (k == nullptr) return nullptr;
  // The converter keeps its own reference to the pattern. If that fails, the memory is freed
  // directly, because destroy is not set yet and Release would refuse.
  if (IMG_Command_Retain(&k->pattern, pattern) != 0) {
    IMG_Sys_Free(job->services, k);
    return nullptr;
  }
  k->base.head.destroy = ScToPmDestroy;
  k->base.head.convert = PaintConvert;
  k->base.paintSlot = ScToPmSlot;
  k->value = value;
  return &k->base.head;
}

IMG_CommandConverter* IMG_CommandConverterDiColor_Create(IMG_JobContext* job,
                                                         int32_t colourSpace,
                                                         const uint8_t* colour, uint8_t flag) {
  if (job == nullptr || colour == nullptr || flag > 1) return nullptr;
  auto* k = ConvNew<IMG_CommandConverterDiColor>(job, "IMG_CommandConverterDiColor", __LINE__);
  if (k == nullptr) return nullptr;
  k->head.destroy = FreeConverter;
  k->head.convert = DiColorConvert;
  k->colourSpace = colourSpace;
  std::memcpy(k->colour, colour, 3);
  k->flag = flag;
  return &k->head;
}

IMG_CommandConverter* IMG_CommandConverterIc_Create(IMG_JobContext* job,
                                                    IMG_CommandSequence* mask, int32_t polarity) {
  if (job == nullptr || !IMG_CommandSequence_IsValid(mask)) return nullptr;
  // A mask sequence of kind 0 goes only with polarity 2, and other kinds only with 0 or 1. Kind 0
  // with polarity 1, for instance, yields null.
  const bool ok = mask->kind == 0 ? polarity == 2 : (polarity == 0 || polarity == 1);
  if (!ok) return nullptr;
  auto* k = ConvNew<IMG_CommandConverterIc>(job, "IMG_CommandConverterIc", __LINE__);
  if (k == nullptr) return nullptr;
  k->head.destroy = IcDestroy;
  k->head.convert = IcConvert;
  k->head.finish = IcFinish;
  // The pointer is stored without taking a reference and IcDestroy does not release it, so the
  // mask sequence must outlive the converter's use of it.
  k->mask = mask;
  k->polarity = polarity;
  return &k->head;
}
