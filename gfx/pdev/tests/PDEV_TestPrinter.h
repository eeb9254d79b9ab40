// A printer of the colour model with the rendering driver's papers, the
// value-access library bound as the driver binds it, and the engine's
// device-mode image (5576 bytes) built from the printer's defaults.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gfx/ddi/DDI_Entry.h"
#include "gfx/ddi/DMA_Binding.h"
#include "gfx/job/JOB_Settings.h"
#include "gfx/pdev/PDEV_Record.h"
#include "platform/gdi/Gdi.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/value/DMA_Wrap.h"
// After the headers it relies on.
#include "settings/model/tests/DMD_TestModel.h"

inline std::string PDEV_PaperRecords() {
  std::ifstream in(std::string(DDD_FIXTURES) + "/colour_papers.txt");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class PdevPrinterTest : public DmdModelTest {
 public:
  void SetUp() override {
    DmdModelTest::SetUp();
    ASSERT_TRUE(ddi_EnableDriver(DDI_DRIVER_VERSION_NT5, sizeof driver_, &driver_));
    ASSERT_TRUE(dma_LoadLibrary(sys_GetModuleHandle())) << "the value-access library beside the test";
    OpenModel(ModelRecords(), DroppedRecords());
    device_ = GDI_CreateDevice(&driver_);
    DRV_DEVMODE* defaults = dmd_AllocDevmode(2);
    ASSERT_NE(defaults, nullptr);
    ASSERT_EQ(dmd_BuildDefaults(model_, defaults, ps(), u"Colour"), 1);
    ext_.assign(kEscDevmodeExtBytes, 0);
    std::memcpy(ext_.data(), defaults->bytes, kDevmodeFullSize);
    GlobalFree(defaults);
    const uint16_t extra = kEscDevmodeExtBytes - kDevmodePublicSize;
    std::memcpy(ext_.data() + 70, &extra, 2);
    ext_[kDevmodeTrailerAt] = 24;
    // A plain A4 page at 600 dots per inch, full scale, colour.
    Set(6, 0x2);
    Set(7, 1);
    Set(8, 9);
    Set(11, 100);
    Set(15, 2);
    Set(20, 600);
    Set(262, 267);
    Set(383, 0);
    Set(387, 0);
  }
  void TearDown() override {
    if (device_ != nullptr) GDI_DeleteDevice(device_);
    dma_FreeLibrary();
    ddi_DisableDriver();
    DmdModelTest::TearDown();
  }
  // The records added to the colour model, and the prefix of its lines
  // left out (none).
  virtual std::string ModelRecords() { return PDEV_PaperRecords(); }
  virtual const char* DroppedRecords() { return nullptr; }
  DRV_DEVMODE* Ext() { return reinterpret_cast<DRV_DEVMODE*>(ext_.data()); }
  void Set(DDMID id, int32_t value) { ASSERT_TRUE(job_WriteSetting(Ext(), nullptr, id, value)) << id; }
  void SetText(DDMID id, const char16_t* text) {
    uint32_t bytes = 0;
    while (text[bytes / 2] != 0) bytes += 2;
    ASSERT_EQ(dma_SetValueExBound(id, Ext(), nullptr, DMA_TYPE_STRING, bytes + 2, &text), DMA_OK);
  }
  GFXPDEV* Enable(ULONG capsSize = sizeof(GDIINFO)) {
    caps_.assign(sizeof(GDIINFO), 0xAB);
    devinfo_ = DEVINFO{};
    return static_cast<GFXPDEV*>(ddi_EnablePDEV(reinterpret_cast<DEVMODEW*>(ext_.data()), nullptr, 0, nullptr,
                                                capsSize, reinterpret_cast<ULONG*>(caps_.data()), sizeof devinfo_,
                                                &devinfo_, device_, nullptr, printer_));
  }
  const GDIINFO& Caps() const { return *reinterpret_cast<const GDIINFO*>(caps_.data()); }

  DRVENABLEDATA driver_{};
  HDEV device_ = nullptr;
  std::vector<uint8_t> ext_;
  std::vector<uint8_t> caps_;
  DEVINFO devinfo_{};
};
