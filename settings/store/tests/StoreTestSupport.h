// A test store with the colour fixture's printer, opened with every
// right, and its settings model.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/lasterror/LastError.h"
#include "platform/store/Printers.h"
#include "platform/store/StoreAdmin.h"
#include "platform/store/tests/StoreFixture.h"
#include "settings/ddd/tests/DDD_TestFiles.h"
#include "settings/model/DDD_Model.h"

// Tests work through printer_ and model_, which Open fills together and Close releases together.
// Derived fixtures may skip this SetUp and call AddColourPrinter themselves once their store is
// ready, as long as StoreTest::SetUp has run before it.
class PrinterStoreTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    AddColourPrinter(std::string(DDD_FIXTURES) + "/VC5200.DDD");
  }
  // The printer "Colour" on the colour driver whose data file is given,
  // opened with every right, with its settings model.
  void AddColourPrinter(const std::string& dataFile) {
    // The driver spec holds a bare pointer into this string, so it must be a named local that
    // lives until STO_AddDriver returns.
    const std::u16string path = DDD_Wide(dataFile);
    STO_DriverSpec d{u"Vor Colour 5200", nullptr, 3, u"/usr/lib/vor/libvorgfx.so", path.c_str(),
                     u"/usr/lib/vor/libvorui.so", nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(ERROR_SUCCESS, STO_AddDriver(d));
    STO_PrinterSpec p{u"Colour", u"Vor Colour 5200", u"LPT1:", nullptr, nullptr, PRINTER_ATTRIBUTE_LOCAL};
    ASSERT_EQ(ERROR_SUCCESS, STO_AddPrinter(p));
    Open(u"Colour");
  }
  void TearDown() override {
    // The model and the handle go before the store they were opened from.
    Close();
    StoreTest::TearDown();
  }
  void Open(const char16_t* name) {
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(name, &printer_, &all));
    model_ = ddd_OpenPrinterModel(printer_);
    ASSERT_NE(nullptr, model_);
  }
  // The members are cleared here, so a test may close early, change the store, call Open again and
  // still leave TearDown a correct state.
  void Close() {
    ddd_ClosePrinterModel(model_);
    model_ = nullptr;
    if (printer_ != 0) ClosePrinter(printer_);
    printer_ = 0;
  }
  HANDLE printer_ = 0;
  DDD_MODEL* model_ = nullptr;
};

// A linear congruential generator: equal n and seed give equal bytes, so a failure can be
// repeated. Bits 16 to 23 are taken because the lowest bits of such a generator repeat after very
// few steps.
inline std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    v[i] = static_cast<uint8_t>(seed >> 16);
  }
  return v;
}

// The high half of each byte comes first and the digits are upper case, so 0x4B gives "4B";
// compare with md5sum only after lowering the case.
inline std::string Hex(const std::vector<uint8_t>& v) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (uint8_t b : v) {
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  return s;
}
