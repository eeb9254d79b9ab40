// The colour fixture model with the constraint tests' rules appended to its
// description, registered in a test store, and a device mode and settings
// block to resolve against.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/lasterror/LastError.h"
#include "platform/store/Printers.h"
#include "platform/store/StoreAdmin.h"
#include "platform/store/tests/StoreFixture.h"
#include "settings/ddd/tests/DDD_TestFiles.h"
#include "settings/model/DDD_Model.h"
#include "settings/value/DMA_Value.h"
#include "settings/value/DMA_Wrap.h"

// Builds a printer model for the tests from text: SetUp edits the fixture description, has the
// generator turn it into a data file, registers a driver and a printer that use that file, and
// opens the model. Tests then change settings through Set and SetText in the one device mode and
// settings pair that dm() and ps() hand out, and pass the same pair to the code they check.
inline std::string CST_ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class CstModelTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    std::string description = CST_ReadText(std::string(DDD_FIXTURES) + "/colour.txt");
    // The paper feature also offers A5 and the custom size.
    const std::string papers = "[ 71 72 73 74 ]";
    const size_t p = description.find(papers);
    // Also fails when colour.txt could not be opened, since CST_ReadText then answers an empty
    // text.
    ASSERT_NE(std::string::npos, p);
    description.replace(p, papers.size(), PaperOptions());
    const size_t at = description.find("file linked");
    ASSERT_NE(std::string::npos, at);
    description.insert(at, CST_ReadText(std::string(CST_FIXTURES) + "/rules.txt") + "\n");
    const std::string source = dir_ + "/colour.txt";
    std::ofstream(source) << description;
    ASSERT_EQ(0, std::system((std::string(DDDGEN_PATH) + " " + source + " " + dir_ + " >/dev/null 2>&1").c_str()));
    const std::u16string path = DDD_Wide(dir_ + "/VC5200.DDD");
    STO_DriverSpec d{u"Vor Colour 5200", nullptr, 3, u"/usr/lib/vor/libvorgfx.so", path.c_str(),
                     u"/usr/lib/vor/libvorui.so", nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(ERROR_SUCCESS, STO_AddDriver(d));
    STO_PrinterSpec spec{u"Colour", u"Vor Colour 5200", u"LPT1:", nullptr, nullptr, PRINTER_ATTRIBUTE_LOCAL};
    ASSERT_EQ(ERROR_SUCCESS, STO_AddPrinter(spec));
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(u"Colour", &printer_, &all));
    model_ = ddd_OpenPrinterModel(printer_);
    ASSERT_NE(nullptr, model_);
  }
  void TearDown() override {
    ddd_ClosePrinterModel(model_);
    // TearDown also runs after an assertion has ended SetUp early, so the printer may never have
    // been opened.
    if (printer_ != 0) ClosePrinter(printer_);
    StoreTest::TearDown();
  }
  // The options of the paper feature.
  virtual std::string PaperOptions() const { return "[ 71 72 73 74 75 76 ]"; }
  DRV_DEVMODE* dm() { return &dm_->devmode; }
  DRV_PRINTER_SETTINGS* ps() { return &dm_->settings; }
  // Sets a setting of its own type from a number.
  void Set(DDMID id, uint32_t value) {
    uint16_t type = 0;
    uint32_t size = 0;
    alignas(8) uint8_t v[8] = {};
    ASSERT_EQ(DMA_OK, dma_GetValueEx(id, dm(), ps(), &type, &size, v)) << id;
    // The write passes the low bytes of a 32-bit number, which needs a little-endian host: 9 goes
    // into a 16-bit setting as the bytes 9 and 0.
    const uint32_t bytes = type == DMA_TYPE_SHORT || type == DMA_TYPE_USHORT ? 2 : type == DMA_TYPE_BYTE ? 1 : 4;
    ASSERT_EQ(DMA_OK, dma_SetValueEx(id, dm(), ps(), type, bytes, &value)) << id;
  }
  void SetText(DDMID id, const char16_t* text) {
    const uint32_t bytes = static_cast<uint32_t>((std::char_traits<char16_t>::length(text) + 1) * 2);
    // A text is passed by the address of its pointer, while the size counts the characters and the
    // terminator: Confidential gives 13 x 2 = 26 bytes.
    ASSERT_EQ(DMA_OK, dma_SetValueEx(id, dm(), ps(), DMA_TYPE_STRING, bytes, &text)) << id;
  }

  struct Blocks {
    DRV_DEVMODE devmode;
    DRV_PRINTER_SETTINGS settings;
  };
  std::unique_ptr<Blocks> dm_{new Blocks{}};
  HANDLE printer_ = 0;
  DDD_MODEL* model_ = nullptr;
};
