// The colour matching's document set-up and release.
#include "gfx/cmx/CMX_Setup.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "gfx/ddi/DMA_Binding.h"
#include "gfx/job/JOB_Settings.h"
#include "gfx/rlb/RLB_Binding.h"
#include "gfx/rlb/RLB_Model.h"
#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/msgbox/MessageBoxDefaults.h"
#include "settings/sys/SYS_Util.h"

namespace {

constexpr int32_t kCmxTablePreset = 1;
constexpr int32_t kCmxTableProfiles = 2;

constexpr int kCmxTemperatures[3] = {5000, 6500, 9300};
constexpr int kCmxCurves[5] = {10, 14, 18, 22, 26};

// Model strings naming tincol and the outside correction library.
constexpr uint16_t kCmxTincolString = 4;
constexpr uint16_t kCmxCorrectionLibraryString = 1;

// The profile reader takes its path in a buffer of this many bytes.
constexpr size_t kCmxProfilePathBytes = 258;

constexpr UINT kCmxWarningString = 1;
constexpr char16_t kCmxWarningCaption[] = u"Error";
constexpr char16_t kCmxWarningText[] =
    u"ICC Profile cannot be used. \nDocuments will be printed without color correction.";

enum CmxGroup { kGroupShared = 0, kGroupText = 1, kGroupGraphics = 2, kGroupImages = 3 };

// What the settings ask for, with the values the build needs.
struct CmxSettings {
  uint16_t flags = 0;
  int16_t values[4][3] = {};  // brightness, saturation, contrast per group
  int temperature = 0;
  int curve = 0;
  bool oneProfile = false;
  uint8_t correctionMode = 0;
  std::u16string sourcePath;
  std::u16string printerPath;
};

bool CmxRead(DRV_DEVMODE* devmode, DDMID id, int32_t* out) { return job_ReadSetting(devmode, nullptr, id, out); }

// A text setting, read no further than the size the value core gives.
bool CmxReadText(DRV_DEVMODE* devmode, DDMID id, std::u16string* out) {
  out->clear();
  uint16_t type = 0;
  uint32_t size = 0;
  uint64_t value = 0;
  if (dma_GetValueExBound(id, devmode, nullptr, &type, &size, &value) != DMA_OK || type != DMA_TYPE_STRING)
    return false;
  const char16_t* text = nullptr;
  std::memcpy(&text, &value, sizeof text);
  if (text == nullptr) return false;
  const size_t limit = size / sizeof(char16_t);
  size_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  out->assign(text, n);
  return true;
}

// The three values of a group, clamped to the builders' range here already
// so that a wide setting cannot wrap on its way through 16 bits.  True
// when all three were read and one of them is not 0.
bool CmxReadGroup(DRV_DEVMODE* devmode, int group, int16_t out[3]) {
  const DDMID ids[3] = {static_cast<DDMID>(kCmxIdBrightness + group), static_cast<DDMID>(kCmxIdSaturation + group),
                        static_cast<DDMID>(kCmxIdContrast + group)};
  bool any = false;
  for (int i = 0; i < 3; ++i) {
    int32_t v = 0;
    if (!CmxRead(devmode, ids[i], &v)) return false;
    out[i] = static_cast<int16_t>(std::clamp<int32_t>(v, -99, 100));
    any = any || out[i] != 0;
  }
  return any;
}

bool CmxIs(DRV_DEVMODE* devmode, DDMID id, int32_t expected) {
  int32_t v = 0;
  return CmxRead(devmode, id, &v) && v == expected;
}

// The settings, read as the table of set-up flags needs them.  When one of
// the seven main settings cannot be read nothing is enabled.
void cmx_ReadSettings(DRV_DEVMODE* devmode, CmxSettings* s) {
  int32_t colourMode = 0, groupsApart = 0, groups = 0, tableMode = 0, textGrey = 0, graphicsGrey = 0,
          correction = 0;
  if (!CmxRead(devmode, kCmxIdColourMode, &colourMode) || !CmxRead(devmode, kCmxIdGroupsApart, &groupsApart) ||
      !CmxRead(devmode, kCmxIdGroups, &groups) || !CmxRead(devmode, kCmxIdTableMode, &tableMode) ||
      !CmxRead(devmode, kCmxIdTextGrey, &textGrey) || !CmxRead(devmode, kCmxIdGraphicsGrey, &graphicsGrey) ||
      !CmxRead(devmode, kCmxIdCorrectionMode, &correction))
    return;
  const bool colour = colourMode != kCmxMonochrome;
  uint16_t f = 0;
  if (groupsApart == 1) {
    if ((groups & 1) != 0 && CmxReadGroup(devmode, kGroupText, s->values[kGroupText])) {
      f |= kCmxTextBalance;
      if (colour && textGrey == 1) f |= kCmxTextGreyGain;
    }
    if ((groups & 2) != 0 && CmxReadGroup(devmode, kGroupGraphics, s->values[kGroupGraphics])) {
      f |= kCmxGraphicsBalance;
      if (colour && graphicsGrey == 1) f |= kCmxGraphicsGreyGain;
    }
    if ((groups & 4) != 0 && CmxReadGroup(devmode, kGroupImages, s->values[kGroupImages])) f |= kCmxImageBalance;
  } else if ((groups & 7) != 0 && CmxReadGroup(devmode, kGroupShared, s->values[kGroupShared])) {
    f |= kCmxSharedBalance;
    if (colour && (textGrey == 1 || graphicsGrey == 1)) f |= kCmxSharedGreyGain;
  }
  if (tableMode == kCmxTablePreset) {
    int32_t t = 0, c = 0;
    // Negative indexes are as far outside the tables as large ones.
    if (CmxRead(devmode, kCmxIdTemperature, &t) && CmxRead(devmode, kCmxIdCurve, &c) && t >= 0 && t < 3 && c >= 0 &&
        c < 5) {
      s->temperature = kCmxTemperatures[t];
      s->curve = kCmxCurves[c];
      f |= kCmxTemperature;
    }
  } else if (tableMode == kCmxTableProfiles) {
    const bool haveSource = CmxReadText(devmode, kCmxIdSourcePath, &s->sourcePath) && !s->sourcePath.empty();
    if (CmxIs(devmode, kCmxIdSourceOn, 1) && haveSource) f |= kCmxSourceProfile;
    if (CmxIs(devmode, kCmxIdPrinterOn, 1)) {
      int32_t one = 0;
      if (CmxRead(devmode, kCmxIdOneProfile, &one)) {
        s->oneProfile = one == 1;
        if (one == 1 && haveSource) f |= kCmxPrinterProfile;
        if (one == 0 && CmxReadText(devmode, kCmxIdPrinterPath, &s->printerPath) && !s->printerPath.empty())
          f |= kCmxPrinterProfile;
      }
    }
  }
  s->correctionMode = static_cast<uint8_t>(correction);
  if (correction != 0) f |= kCmxCorrection;
  s->flags = f;
}

// The profile reader takes a narrow path.  File names here are UTF-8; a
// path that does not convert whole, or does not fit the reader's buffer,
// is refused rather than cut to another file's name.
int CmxLoadProfile(CLRTABLE* table, const std::u16string& path) {
  std::string narrow;
  if (!CP_Utf16ToUtf8(path, &narrow) || narrow.size() + 1 > kCmxProfilePathBytes) {
    clr_ResetTable(table);
    return kClrIccCannotOpen;
  }
  return clr_LoadIccProfile(table, narrow.c_str());
}

// Driver directory joined with a model string, only for a plain file name.
char16_t* CmxDriverFile(HANDLE printer, uint16_t kind) {
  char16_t* name = rlb_ModelText(printer, kind);
  const bool plain = rlb_IsPlainName(name);
  GlobalFree(name);
  return plain ? rlb_ModelDllName(printer, kind) : nullptr;
}

template <typename Fn>
bool CmxBind(HMODULE module, const char* name, Fn* slot) {
  *slot = reinterpret_cast<Fn>(GetProcAddress(module, name));
  return *slot != nullptr;
}

// Loads tincol and asks it for a correction handle over the outside
// library.  Nothing here fails the set-up: without tincol, an entry point
// or the library the adaptive correction is simply off.
void CmxBindCorrection(CMXSTATE* state, HANDLE printer) {
  if (state->tincol == nullptr) {
    char16_t* path = CmxDriverFile(printer, kCmxTincolString);
    std::string narrow;
    if (path != nullptr && CP_Utf16ToUtf8(path, &narrow)) state->tincol = LoadLibraryA(narrow.c_str());
    GlobalFree(path);
  }
  if (state->tincol == nullptr) return;
  CMXTINCOL& d = state->dax;
  HMODULE m = state->tincol;
  // Every name is looked up, so the table shows what the module lacks.
  bool all = CmxBind(m, "DAX_LoadDAX32", &d.loadDax);
  all = CmxBind(m, "DAX_FreeDAX32", &d.freeDax) && all;
  all = CmxBind(m, "DAX_CreateParam_Begin32", &d.beginParam) && all;
  all = CmxBind(m, "DAX_CreateParam32", &d.param) && all;
  all = CmxBind(m, "DAX_CreateParam_End32", &d.endParam) && all;
  all = CmxBind(m, "DAX_DeleteParam32", &d.deleteParam) && all;
  all = CmxBind(m, "DAX_ColorConvert32", &d.convert) && all;
  if (!all) return;
  char16_t* library = CmxDriverFile(printer, kCmxCorrectionLibraryString);
  if (library != nullptr) state->correction = d.loadDax(library);
  GlobalFree(library);
}

// Builds what the flags ask for, in flag order.  A step that fails leaves
// its pointer null.  The result is 0, or the failure of a profile.
int cmx_BindTincol(CMXSTATE* state, const CmxSettings& s, HANDLE printer) {
  const uint16_t f = s.flags;
  auto balance = [&](int index, int group) {
    CLR_BALANCE_MATRIX* m = &state->balances[index];
    const int16_t* v = s.values[group];
    return clr_MakeBalanceMatrix(m, v[0], v[1], v[2]) == 0 ? m : nullptr;
  };
  auto greyGain = [&](int index, int group) {
    CLRGREYGAIN* g = &state->greyGains[index];
    const int16_t* v = s.values[group];
    return clr_MakeGreyGain(g, v[0], v[2]) == 0 ? g : nullptr;
  };
  if (f & kCmxTextBalance) state->textBalance = balance(0, kGroupText);
  if (f & kCmxTextGreyGain) state->textGreyGain = greyGain(0, kGroupText);
  if (f & kCmxGraphicsBalance) state->graphicsBalance = balance(1, kGroupGraphics);
  if (f & kCmxGraphicsGreyGain) state->graphicsGreyGain = greyGain(1, kGroupGraphics);
  if (f & kCmxImageBalance) state->imageBalance = balance(2, kGroupImages);
  if (f & kCmxSharedBalance) {
    CLR_BALANCE_MATRIX* m = balance(0, kGroupShared);
    state->textBalance = state->graphicsBalance = state->imageBalance = m;
  }
  if (f & kCmxSharedGreyGain) {
    CLRGREYGAIN* g = greyGain(0, kGroupShared);
    state->textGreyGain = state->graphicsGreyGain = g;
  }
  if ((f & kCmxTemperature) && clr_SetColourTemperature(&state->tableA, s.temperature, s.curve) == 0)
    state->temperatureTable = &state->tableA;
  int result = 0;
  if (f & kCmxSourceProfile) {
    if (CmxLoadProfile(&state->tableA, s.sourcePath) == kClrIccOk) state->sourceTable = &state->tableA;
    else result = kCmxSourceProfileFailed;
  }
  // A printer profile is not tried after its source profile has failed:
  // one warning is enough, and sharing would share nothing.
  if ((f & kCmxPrinterProfile) && result == 0) {
    if (s.oneProfile) {
      state->printerTable = state->sourceTable;
    } else if (CmxLoadProfile(&state->tableB, s.printerPath) == kClrIccOk) {
      state->printerTable = &state->tableB;
    } else {
      result = kCmxPrinterProfileFailed;
    }
  }
  if ((f & kCmxCorrection) && state->correction == nullptr) CmxBindCorrection(state, printer);
  return result;
}

// The resource text with the first "%s" (or "%1s" and the like) replaced
// by the path; "%%" is a percent sign.
std::u16string CmxFormatPath(const std::u16string& format, const std::u16string& path) {
  std::u16string out;
  bool done = false;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != u'%' || i + 1 == format.size()) {
      out += format[i];
      continue;
    }
    if (format[i + 1] == u'%') {
      out += u'%';
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < format.size() && format[j] >= u'0' && format[j] <= u'9') ++j;
    if (!done && j < format.size() && format[j] == u's') {
      out += path;
      done = true;
      i = j;
    } else {
      out += format[i];
    }
  }
  return out;
}

// Asks whether to print without the profile; IDOK or IDCANCEL.
int cmx_WarnNoProfile(const RSM_Module* resources, const std::u16string& path, HANDLE printer) {
  std::u16string format, text;
  if (resources != nullptr && !path.empty() && RSM_GetString(resources, kCmxWarningString, &format) &&
      !format.empty())
    text = CmxFormatPath(format, path);
  else
    text = kCmxWarningText;
  UINT style = MB_OKCANCEL | MB_ICONINFORMATION;
  if (sys_IsRtlLanguage()) style |= MB_RTLREADING | MB_RIGHT;
  // A print job has no window of its own to own the box.
  return MSGB_ShowBox(kBoxColorProfile, 0, text.c_str(), kCmxWarningCaption, style, printer);
}

}  // namespace

int cmx_SetupDocument(CMXSTATE** state, DRV_DEVMODE* devmode, const RSM_Module* resources, HANDLE printer) {
  if (state == nullptr || devmode == nullptr) return kCmxBadArgument;
  cmx_Release(state);
  auto* s = static_cast<CMXSTATE*>(GlobalAlloc(GPTR, sizeof(CMXSTATE)));
  if (s == nullptr) return kCmxNoMemory;
  clr_ResetTable(&s->tableA);
  clr_ResetTable(&s->tableB);
  CmxSettings settings;
  cmx_ReadSettings(devmode, &settings);
  s->setupFlags = settings.flags;
  s->correctionMode = settings.correctionMode;
  int result = cmx_BindTincol(s, settings, printer);
  if (result == kCmxSourceProfileFailed || result == kCmxPrinterProfileFailed) {
    const std::u16string& path = result == kCmxSourceProfileFailed ? settings.sourcePath : settings.printerPath;
    if (cmx_WarnNoProfile(resources, path, printer) == IDOK) result = 0;
  }
  if (result != 0) {
    cmx_Release(&s);
    return result;
  }
  *state = s;
  return 0;
}

int cmx_Release(CMXSTATE** state) {
  if (state == nullptr) return -1;
  CMXSTATE* s = *state;
  if (s == nullptr) return 0;
  // One table may stand behind two pointers; each is reset once.
  if (s->printerTable == s->sourceTable || s->printerTable == s->temperatureTable) s->printerTable = nullptr;
  if (s->sourceTable == s->temperatureTable) s->sourceTable = nullptr;
  for (CLRTABLE* t : {s->temperatureTable, s->sourceTable, s->printerTable})
    if (t != nullptr) clr_ResetTable(t);
  s->temperatureTable = s->sourceTable = s->printerTable = nullptr;
  if (s->correction != nullptr) {
    s->dax.deleteParam(s->correction);
    s->dax.freeDax(s->correction);
    s->correction = nullptr;
  }
  if (s->tincol != nullptr) FreeLibrary(s->tincol);
  s->tincol = nullptr;
  s->dax = CMXTINCOL{};
  GlobalFree(s);
  *state = nullptr;
  return 0;
}
