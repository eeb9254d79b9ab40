// A printer of a fixture model (or of a model generated from the model's
// description with some of its text replaced) in a test store, opened
// with every right, its settings model and a device mode and settings
// block to work on.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/lasterror/LastError.h"
#include "platform/store/Printers.h"
#include "platform/store/StoreAdmin.h"
#include "platform/store/tests/StoreFixture.h"
#include "settings/ddd/tests/DDD_TestFiles.h"
#include "settings/model/DDD_Model.h"
#include "settings/value/DMA_Wrap.h"

struct DmdFixtureModel {
  const char* dataFile;
  const char16_t* driver;
  const char* description = "colour.txt";  // what the data file is generated from
  const char16_t* helpFile = nullptr;       // the driver's help file, if any
};
constexpr DmdFixtureModel kColourModel{"VC5200.DDD", u"Vor Colour 5200"};
constexpr DmdFixtureModel kMonoModel{"VM1000.DDD", u"Vor Mono 1000", "mono.txt"};
// The model that every page of the property sheets has settings of
// (sheet.txt), with a help file as the pages' help buttons name it.
constexpr DmdFixtureModel kSheetModel{"VS1000.DDD", u"Vor Sheet 1000", "sheet.txt", u"VorSheet.chm"};

using DmdReplacements = std::vector<std::pair<std::string, std::string>>;
// Variants of the sheet model, as replacements of its description.
inline const DmdReplacements kSheetDeviceClass3{{"section 23 0", "section 23 2"}};
inline const DmdReplacements kSheetDeviceClass4{{"section 23 0", "section 23 3"}};
inline const DmdReplacements kSheetModelClass2{{"section 5 1", "section 5 2"}};
// Capability bit 25 lies in the first word, 41 and 47 in the second.
inline const DmdReplacements kSheetCapabilities{{"section 26 0x00000000", "section 26 0x02000000"},
                                                {"section 39 [ 0x00000000", "section 39 [ 0x00008200"}};
inline const DmdReplacements kSheetNoUnitLists{{"\nrecord 5 ", "\n# record 5 "}};

class DmdModelFixture : public StoreTest {
 protected:
  void TearDown() override {
    CloseAll();
    StoreTest::TearDown();
  }
  // replacements: text of the model's description swapped, every time it
  // occurs, before the data file is generated (none: the committed file).
  void OpenModel(const DmdFixtureModel& m, const DmdReplacements& replacements = {}) {
    std::string dataFile = std::string(DDD_FIXTURES) + "/" + m.dataFile;
    if (!replacements.empty()) {
      std::ifstream in(std::string(DDD_FIXTURES) + "/" + m.description);
      std::stringstream text;
      text << in.rdbuf();
      std::string description = text.str();
      for (const auto& r : replacements) {
        size_t at = description.find(r.first);
        ASSERT_NE(std::string::npos, at) << r.first;
        for (; at != std::string::npos; at = description.find(r.first, at + r.second.size()))
          description.replace(at, r.first.size(), r.second);
      }
      const std::string source = dir_ + "/" + m.description;
      std::ofstream(source, std::ios::binary) << description;
      ASSERT_EQ(0, std::system((std::string(DDDGEN_PATH) + " " + source + " " + dir_ + " >/dev/null 2>&1").c_str()));
      dataFile = dir_ + "/" + m.dataFile;
    }
    const std::u16string path = DDD_Wide(dataFile);
    STO_DriverSpec d{m.driver, nullptr, 3, u"/usr/lib/vor/libvorgfx.so", path.c_str(), u"/usr/lib/vor/libvorui.so",
                     m.helpFile, nullptr, nullptr, nullptr};
    ASSERT_EQ(ERROR_SUCCESS, STO_AddDriver(d));
    STO_PrinterSpec p{u"Printer", m.driver, u"LPT1:", nullptr, nullptr, PRINTER_ATTRIBUTE_LOCAL};
    ASSERT_EQ(ERROR_SUCCESS, STO_AddPrinter(p));
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(u"Printer", &printer_, &all));
    model_ = ddd_OpenPrinterModel(printer_);
    ASSERT_NE(nullptr, model_);
  }
  void CloseAll() {
    if (model_ != nullptr) ddd_ClosePrinterModel(model_);
    model_ = nullptr;
    if (printer_ != 0) ClosePrinter(printer_);
    printer_ = 0;
  }
  uint32_t Get(DRV_DEVMODE* dm, DDMID id) {
    uint16_t type = 0;
    uint32_t size = 0;
    alignas(8) BYTE raw[8] = {};
    EXPECT_EQ(DMA_OK, dma_GetValueEx(id, dm, ps(), &type, &size, raw)) << id;
    uint32_t v = 0;
    std::memcpy(&v, raw, size == 1 || size == 2 ? size : 4);
    return v;
  }
  void Set(DRV_DEVMODE* dm, DDMID id, uint32_t value) {
    uint16_t type = 0;
    uint32_t size = 0;
    alignas(8) BYTE raw[8] = {};
    ASSERT_EQ(DMA_OK, dma_GetValueEx(id, dm, ps(), &type, &size, raw)) << id;
    ASSERT_EQ(DMA_OK, dma_SetValueEx(id, dm, ps(), type, size, &value)) << id;
  }
  DRV_DEVMODE* dm() { return reinterpret_cast<DRV_DEVMODE*>(dm_.data()); }
  DRV_DEVMODE* in() { return reinterpret_cast<DRV_DEVMODE*>(in_.data()); }
  DRV_PRINTER_SETTINGS* ps() { return reinterpret_cast<DRV_PRINTER_SETTINGS*>(ps_.data()); }

  HANDLE printer_ = 0;
  DDD_MODEL* model_ = nullptr;
  std::vector<BYTE> dm_ = std::vector<BYTE>(kDevmodeFullSize, 0xEE);
  std::vector<BYTE> in_ = std::vector<BYTE>(kDevmodeFullSize, 0);
  std::vector<BYTE> ps_ = std::vector<BYTE>(kPrinterSettingsSize, 0xEE);
};
