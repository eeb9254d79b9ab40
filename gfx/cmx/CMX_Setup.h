// The colour matching of a document: at the start of the document the
// colour settings of the device mode become colour-balance matrices, grey
// gains and colour tables (a colour-temperature preset or ICC profiles),
// and the colour-correction loader tincol is bound for the adaptive
// correction of images.  The state lives until the end of the document;
// the conversions that use it are in CMX_Convert.h.
#pragma once

#include <cstdint>

#include "colour/DAX_Loader.h"
#include "gfx/icc/CLR_IccTable.h"
#include "platform/dynload/DynLoad.h"
#include "platform/resmod/ResModule.h"
#include "platform/wintypes/WinTypes.h"
#include "settings/clr/CLR_Balance.h"
#include "settings/value/DMA_Value.h"

// The settings the colour matching reads.
constexpr DDMID kCmxIdColourMode = 270;  // 1 monochrome
constexpr DDMID kCmxIdGroups = 273;      // bits 0-2: text, graphics, images adjusted
constexpr DDMID kCmxIdBrightness = 274;  // + 0 all groups, 1 text, 2 graphics, 3 images
constexpr DDMID kCmxIdSaturation = 278;
constexpr DDMID kCmxIdContrast = 282;
constexpr DDMID kCmxIdTableMode = 286;  // 1 a temperature preset, 2 profiles
constexpr DDMID kCmxIdTemperature = 287;
constexpr DDMID kCmxIdCurve = 288;
constexpr DDMID kCmxIdCorrectionMode = 291;
constexpr DDMID kCmxIdBlackOutput = 454;   // bit 0 text, bit 1 graphics
constexpr DDMID kCmxIdGreyHandling = 455;  // bit 0 text, bit 1 graphics
constexpr DDMID kCmxIdSourceOn = 1303;
constexpr DDMID kCmxIdPrinterOn = 1304;
constexpr DDMID kCmxIdOneProfile = 1305;
constexpr DDMID kCmxIdGroupsApart = 1314;
constexpr DDMID kCmxIdTextGrey = 1326;
constexpr DDMID kCmxIdGraphicsGrey = 1327;
constexpr DDMID kCmxIdSourcePath = 1832;
constexpr DDMID kCmxIdPrinterPath = 1833;
constexpr int32_t kCmxMonochrome = 1;

// Set-up flags: what the settings ask for.
constexpr uint16_t kCmxTextBalance = 0x01;
constexpr uint16_t kCmxTextGreyGain = 0x02;
constexpr uint16_t kCmxGraphicsBalance = 0x04;
constexpr uint16_t kCmxGraphicsGreyGain = 0x08;
constexpr uint16_t kCmxImageBalance = 0x10;
constexpr uint16_t kCmxSharedBalance = 0x20;
constexpr uint16_t kCmxSharedGreyGain = 0x40;
constexpr uint16_t kCmxTemperature = 0x80;
constexpr uint16_t kCmxSourceProfile = 0x100;
constexpr uint16_t kCmxPrinterProfile = 0x200;
constexpr uint16_t kCmxCorrection = 0x400;

// Set-up results besides 0.
constexpr int kCmxBadArgument = -1;
constexpr int kCmxNoMemory = -2;
constexpr int kCmxSourceProfileFailed = -3;
constexpr int kCmxPrinterProfileFailed = -4;

// The seven tincol entry points the driver binds, in this order.
extern "C" {
using CMX_LoadDaxFn = DAXHANDLE* (*)(const char16_t* path);
using CMX_HandleDaxFn = int16_t (*)(DAXHANDLE* handle);
using CMX_BeginDaxFn = int16_t (*)(DAXHANDLE* handle, int mode);
using CMX_ParamDaxFn = int16_t (*)(DAXHANDLE* handle, const uint8_t* data, uint16_t count, uint16_t value);
using CMX_ConvertDaxFn = int16_t (*)(DAXHANDLE* handle, const uint8_t* source, uint8_t* destination,
                                     uint16_t count, uint16_t value);
}
struct CMXTINCOL {
  CMX_LoadDaxFn loadDax;
  CMX_HandleDaxFn freeDax;
  CMX_BeginDaxFn beginParam;
  CMX_ParamDaxFn param;
  CMX_HandleDaxFn endParam;
  CMX_HandleDaxFn deleteParam;
  CMX_ConvertDaxFn convert;
};

// One per document, zero-filled global memory.  The pointers point into
// the state's own storage (tables, matrices, gains) or are null; one table
// may serve as both the source and the printer profile.
struct CMXSTATE {
  uint16_t setupFlags;
  uint16_t textSteps;
  uint16_t graphicsSteps;
  // Bit 0x100 marks images whose bands are deferred for the adaptive
  // correction.
  uint16_t imageSteps;
  CLRTABLE* temperatureTable;
  CLRTABLE* sourceTable;
  CLRTABLE* printerTable;
  CLR_BALANCE_MATRIX* textBalance;
  CLR_BALANCE_MATRIX* graphicsBalance;
  CLR_BALANCE_MATRIX* imageBalance;
  CLRGREYGAIN* textGreyGain;
  CLRGREYGAIN* graphicsGreyGain;
  DAXHANDLE* correction;
  CLRTABLE tableA;  // the temperature table or the source profile's
  CLRTABLE tableB;  // a printer profile of its own
  CLR_BALANCE_MATRIX balances[3];  // text, graphics, images
  CLRGREYGAIN greyGains[2];        // text, graphics
  HMODULE tincol;
  CMXTINCOL dax;
  uint8_t correctionMode;
};

// Builds the document's state into *state (a state already there is
// released first).  Settings that cannot be read leave their conversions
// off; tincol, its entry points or the outside library missing leave the
// adaptive correction off.  A profile that cannot be used is reported in a
// message box: OK goes on without its table, Cancel keeps its code (-3
// source, -4 printer profile).  0, -1 for a missing state pointer or
// device mode, -2 without memory, -3 or -4; on failure *state is null.
// resources may be null; printer names the driver's files and the job
// whose log records the box.
int cmx_SetupDocument(CMXSTATE** state, DRV_DEVMODE* devmode, const RSM_Module* resources, HANDLE printer);

// Resets every table once, ends and frees the correction handle, unloads
// tincol and frees the state; *state becomes null.  0 (also when *state is
// null already), -1 for a null pointer.
int cmx_Release(CMXSTATE** state);
