// A printer of the colour fixture model in a test store, optionally built
// from the fixture's description with extra records (the custom-size
// limits the paper resolution needs), with the model's settings file
// beside the libraries or a form list.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/lasterror/LastError.h"
#include "platform/store/StoreAdmin.h"
#include "platform/store/tests/StoreFixture.h"
#include "settings/ddd/tests/DDD_TestFiles.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/VST_Store.h"
#include "settings/value/DMA_Value.h"
#include "settings/value/DMA_Wrap.h"

// The custom-size limits: record 262 with the extents of the fixture's
// custom paper (its third and fourth extents 860 x 1440 and 3048 x 12000,
// margins 20 + 20).
inline const char* DMD_LimitsRecord() {
  return "record 10 262 main 262 \"Custom limits\" 2 210 211 212 256 0 1 213 256\n";
}

class DmdModelTest : public StoreTest {
 protected:
  // extra: records appended to the colour fixture's description ("" keeps
  // the committed data file); the fixture's lines that start with drop, when
  // given, are left out.
  void OpenModel(const std::string& extra, const char* drop = nullptr) {
    std::string dataFile = std::string(DDD_FIXTURES) + "/VC5200.DDD";
    if (!extra.empty()) {
      std::ifstream in(std::string(DDD_FIXTURES) + "/colour.txt");
      std::string description, line;
      while (std::getline(in, line))
        if (drop == nullptr || line.rfind(drop, 0) != 0) description += line + "\n";
      // The records go into the main file, ahead of the linked file's part.
      const size_t at = description.find("file linked");
      ASSERT_NE(std::string::npos, at);
      description.insert(at, extra);
      for (const auto& [line, replacement] : descriptionEdits_) {
        const size_t where = description.find(line);
        ASSERT_NE(std::string::npos, where) << line;
        description.replace(where, line.size(), replacement);
      }
      const std::string path = tmp_.Write("colour.txt", std::vector<uint8_t>(description.begin(), description.end()));
      ASSERT_EQ(0, std::system((std::string(DDDGEN_PATH) + " " + path + " " + tmp_.path + " >/dev/null 2>&1").c_str()));
      dataFile = tmp_.path + "/VC5200.DDD";
    }
    const std::u16string path = DDD_Wide(dataFile);
    STO_DriverSpec d{u"Vor Colour 5200", nullptr, 3, u"/usr/lib/vor/libvorgfx.so", path.c_str(),
                     u"/usr/lib/vor/libvorui.so", nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(ERROR_SUCCESS, STO_AddDriver(d));
    STO_PrinterSpec p{u"Colour", u"Vor Colour 5200", u"LPT1:", nullptr, nullptr, PRINTER_ATTRIBUTE_LOCAL};
    ASSERT_EQ(ERROR_SUCCESS, STO_AddPrinter(p));
    ASSERT_TRUE(OpenPrinterW(u"Colour", &printer_, nullptr));
    model_ = ddd_OpenPrinterModel(printer_);
    ASSERT_NE(nullptr, model_);
  }
  // The settings file goes where the model looks for it: the module
  // directory, named after the linked data file.  Tests of other processes
  // may read it at the same time, so it is replaced in one step and left
  // in place.
  void PlaceSettingsFile() {
    char16_t dir[300] = {};
    ASSERT_EQ(1, sys_GetModuleDirectory(dir, sizeof dir));
    const std::string target = DDD_Narrow(dir) + "VC5200L.cfg";
    const std::string staged = target + "." + std::to_string(getpid());
    {
      std::ifstream in(std::string(DMD_MODEL_FIXTURES) + "/VC5200L.cfg", std::ios::binary);
      std::ofstream out(staged, std::ios::binary);
      out << in.rdbuf();
    }
    ASSERT_EQ(0, std::rename(staged.c_str(), target.c_str()));
  }
  // A settings file that asks for the form list, and the list built from
  // the model's papers and the printer's forms.  The model is closed
  // without vst_FreeStore: closing it frees the list.
  void UseFormList() {
    const std::string cfg = "[DME,1]\nformdb.mode=1\ncollate.merge=1\nbin.merge=1\n";
    const std::u16string path = DDD_Wide(tmp_.Write("formlist.cfg", std::vector<uint8_t>(cfg.begin(), cfg.end())));
    vst_Close(model_->valueStore);
    model_->valueStore = vst_Open(path.c_str(), 1);
    ASSERT_NE(nullptr, model_->valueStore);
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = 0;
    ASSERT_TRUE(OpenPrinterW(u"Colour", &h, &admin));
    // The model's papers that are no built-in form must be the printer's.
    FORM_INFO_1W forms[] = {{0, const_cast<char16_t*>(u"User paper 1"), {100000, 150000}, {0, 0, 100000, 150000}},
                            {0, const_cast<char16_t*>(u"A4 cut"), {200000, 287000}, {0, 0, 200000, 287000}}};
    for (FORM_INFO_1W& form : forms) EXPECT_TRUE(AddFormW(h, 1, reinterpret_cast<BYTE*>(&form)));
    ClosePrinter(h);
    const uint32_t on = 1;
    ASSERT_EQ(DMA_OK, dma_SetValueEx(5201, dm(), ps(), DMA_TYPE_FLAG, 4, &on));
    ASSERT_EQ(VST_OK, vst_BuildFormList(printer_, model_, ps()));
    ASSERT_EQ(1, ddd_HasFormList(model_));
  }
  void TearDown() override {
    if (model_ != nullptr) ddd_ClosePrinterModel(model_);
    if (printer_ != 0) ClosePrinter(printer_);
    StoreTest::TearDown();
  }
  DRV_DEVMODE* dm() { return reinterpret_cast<DRV_DEVMODE*>(dm_.data()); }
  DRV_PRINTER_SETTINGS* ps() { return reinterpret_cast<DRV_PRINTER_SETTINGS*>(ps_.data()); }

  // Lines of the description replaced before it is built (with extra
  // records only), for a test that needs a model value of its own.
  std::vector<std::pair<std::string, std::string>> descriptionEdits_;
  DDD_TempDir tmp_;
  HANDLE printer_ = 0;
  DDD_MODEL* model_ = nullptr;
  std::vector<BYTE> dm_ = std::vector<BYTE>(kDevmodeFullSize, 0);
  std::vector<BYTE> ps_ = std::vector<BYTE>(kPrinterSettingsSize, 0);
};
