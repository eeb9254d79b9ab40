// Which paper a device mode means: its code, size and form name checked
// against the printer's forms, the model's papers, the twenty user-defined
// papers and the model's custom-size limits, and the four paper fields
// rewritten to agree.
#pragma once

#include <cstdint>

#include "settings/model/DDD_Paper.h"

constexpr uint16_t kDmdCustomPaper = 256;
constexpr uint16_t kMatchBySize = 2;
// dmFields selections of the paper fields.
constexpr uint32_t kDmdSelectCode = 0x2;
constexpr uint32_t kDmdSelectSize = 0xC;
constexpr uint32_t kDmdSelectName = 0x10000;
// The longest form name a resolved paper keeps.
constexpr size_t kDmdFormNameChars = 32;
constexpr size_t kDmdUserNameBytes = 30;

int dmd_CheckPaperSize(DDD_MODEL* model, const char16_t* printerName, DRV_DEVMODE* devmode,
                       DRV_PRINTER_SETTINGS* settings);
int dmd_ResolvePaper(DDD_MODEL* model, DRV_DEVMODE* out, DRV_DEVMODE* in, DRV_PRINTER_SETTINGS* settings,
                     const char16_t* printerName, uint32_t selection);
int dmd_MatchPaper(const DMD_PAPER_SPEC* wanted, DDD_MODEL* model, DRV_DEVMODE* in, DRV_PRINTER_SETTINGS* settings,
                   const char16_t* printerName, DMD_PAPER_SPEC* out, uint32_t selection, int customFlag);
int dmd_MatchFormBySize(DDD_MODEL* model, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                        const char16_t* printerName, uint16_t flags, DMD_PAPER_SPEC* out, const DMD_PAPER_SPEC* wanted);
// name: chars characters of room for the numbered name of the paper.
int dmd_FindCustomPaperSlot(uint16_t code, uint16_t type, DDMID* widthId, DDMID* lengthId, DDMID* nameId,
                            char16_t* name, int chars);
// name: a 30-byte buffer; the stored name is cut to fit and terminated.
int dmd_GetCustomPaper(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, const void* code, uint16_t type,
                       DMD_PAPER_SPEC* out, char16_t* name);
int dmd_CopyPrinterPaper(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, const char16_t* printerName);
// The custom-size limits of the model (tenths of a millimetre).
int dmd_GetCustomLimits(DDD_MODEL* model, uint16_t* minWidth, uint16_t* minLength, uint16_t* maxWidth,
                        uint16_t* maxLength);
