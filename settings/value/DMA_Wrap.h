// The calls the rest of the settings model and the drivers make instead of
// the value core itself: reads that hand texts and fonts back as addresses
// and answer two pseudo identifiers, integer reads, checked writes, the
// classes of identifiers and paper codes, the custom paper size kept in
// step between the two parts of the device mode, and the comparison of two
// device modes item by item.
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/value/DMA_Value.h"

struct DDD_MODEL;

// Answered without a device mode: a flag of 0 and a 16-bit value of 3.
constexpr DDMID kDmaPseudoFlag = 36905;
constexpr DDMID kDmaPseudoThree = 36913;

// As dma_GetValue.  For types 6 and 9 the value written is the field's
// address, so value must have room for a pointer (8 bytes here) whenever
// the item may be a text or a font; other items need 4 bytes.
uint16_t dma_GetValueEx(DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, uint16_t* type,
                        uint32_t* size, void* value);
uint16_t dma_SetValueEx(DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, uint16_t type,
                        uint32_t size, const void* value);
// The value zero-extended to 32 bits, or 0 (no device mode, a failed read,
// a size other than the expected type's).  Expected types other than 1-5
// and 8 give 0 without reading: a text's address does not fit 32 bits, so
// texts are read with dma_GetValuePointer.
uint32_t dma_GetValueAsInt(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id, uint16_t expectedType);
// The address of a text (type 6) or font (type 9) field, or null.
void* dma_GetValuePointer(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id);
// -1 without a device mode, else the write's result code (0 success).
int32_t dma_SetValueChecked(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id, uint16_t type,
                            uint32_t size, uint32_t value);

int dma_IsDependentID(DDMID id);

// The secrets of the settings, by the marks the settings carry.
//
// The protected texts: password-type settings kept only in the scrambled
// stored form, each also reached through the value-access library's
// protected ID, which stores a text but never gives one back.
struct DMA_PROTECTED_TEXT {
  uint16_t dmaId;
  DDMID ddmid;
  uint16_t maxChars;  // of the text before it is scrambled
};
constexpr DMA_PROTECTED_TEXT kDmaProtectedTexts[] = {
    {36865, 5159, 13}, {36866, 5160, 13}, {36867, 5161, 13}, {36868, 5175, 13},
    {36869, 1858, 21}, {36870, 5181, 13}, {36871, 5182, 13}, {36872, 5185, 13}};
// The passwords the summaries show as asterisks, each with the protected
// text that holds its stored form.
struct DMA_MASKED_TEXT {
  DDMID clear;
  DDMID stored;
};
constexpr DMA_MASKED_TEXT kDmaMaskedTexts[] = {{436, 1858}, {5130, 5159}};
// Texts that leave the driver only encoded: the fax text of the job's
// control header.
constexpr DDMID kDmaEncodedTexts[] = {1865};

// 1 for every setting above: never written to a log, a trace dump, a
// summary or an exported settings file, nor into data other users read.
int dma_IsSecretID(DDMID id);
// Calls f(id) once for every setting above, in the order of the tables.
template <typename F>
void dma_ForEachSecretID(F&& f) {
  DDMID seen[sizeof kDmaProtectedTexts / sizeof kDmaProtectedTexts[0] + 2 * (sizeof kDmaMaskedTexts /
                                                                               sizeof kDmaMaskedTexts[0]) +
             sizeof kDmaEncodedTexts / sizeof kDmaEncodedTexts[0]] = {};
  std::size_t count = 0;
  const auto once = [&](DDMID id) {
    for (std::size_t i = 0; i < count; ++i)
      if (seen[i] == id) return;
    seen[count++] = id;
    f(id);
  };
  for (const DMA_PROTECTED_TEXT& p : kDmaProtectedTexts) once(p.ddmid);
  for (const DMA_MASKED_TEXT& m : kDmaMaskedTexts) {
    once(m.clear);
    once(m.stored);
  }
  for (const DDMID e : kDmaEncodedTexts) once(e);
}
int dma_IsIndexedID(uint16_t paperCode);
int dma_IsIndexedIDOr256(uint16_t paperCode);
int dma_IsCustomPaperID(DDMID id);
uint16_t dma_IndexedIDToIndex(uint16_t paperCode);
uint16_t dma_IndexToIndexedID(uint16_t index);

// 1 when both reads succeed, with 1864 in *length and 1863 in *width.
int dma_GetValuePair1863(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, uint32_t* width, uint32_t* length);
// Direction 0 copies the private custom size into dmPaperLength and
// dmPaperWidth, 1 the other way.  1 when both reads and writes succeed.
int dma_SyncCustomPaperSize(uint16_t direction, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings);
uint32_t dma_GetValue5200(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings);
// Copies a set of related values within the settings.  Set 1 is the user
// paper size: the private part's custom width and length (1863, 1864) go
// into dmPaperWidth and dmPaperLength, where the application and the
// rendering driver read them.  0 on success; 1 for another set or when a
// read or write fails.
constexpr uint16_t kDmaCopyUserPaperSize = 1;
int dma_CopyValue(uint16_t set, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings);

// 0 equal, 1 a greater, -1 a smaller, 2 not comparable (null values,
// null texts, types 7, 9 and unknown types).  Type 6 values are pointers
// to wide texts.
int ddd_CompareValues(uint16_t type, const void* a, const void* b);
// 1 when the two device modes agree in every compared item.
int dma_CompareDevmodes(DRV_DEVMODE* a, DRV_DEVMODE* b, DRV_PRINTER_SETTINGS* settings);

// Device class 1-4 from the model's data file, 0 when unknown.
int ddd_GetDeviceClass(DDD_MODEL* model);
int ddd_IsDeviceClass3or4(DDD_MODEL* model);
int dma_IsDeviceClassSetting(DDD_MODEL* model, DRV_DEVMODE* devmode);
