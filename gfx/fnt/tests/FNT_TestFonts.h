// Font records made by the model-file generator: a data file of font
// records alone, read back record by record, and a printer of the colour
// model whose font records are the fixture's (tests/fixtures/fonts.txt)
// with the device context enabled on it.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gfx/fnt/FNT_Setup.h"
#include "gfx/pdev/tests/PDEV_TestPrinter.h"
#include "settings/ddd/DDD_Access.h"
#include "settings/ddd/DDD_File.h"
#include "settings/ddd/tests/DDD_TestFiles.h"

inline std::string FNT_FixtureText(const std::string& name) {
  std::ifstream in(std::string(FNT_FIXTURES) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A data file holding the given record lines, opened as the model opens it.
class FntRecordFile {
 public:
  explicit FntRecordFile(const std::string& records) {
    const std::string description =
        "output \"FONTS.DDD\"\nfile main\nheader first \"VOR DRIVER DATA\"\nheader version \"FONTS:1.0.0\"\n"
        "header level 1280\nheader model \"Fonts\"\nheader linked \"FONTSL.DDD\"\n" +
        records +
        "\nfile linked\nheader first \"VOR DRIVER DATA\"\nheader version \"FONTSL:1.0.0\"\nheader level 1280\n"
        "header model \"Fonts\"\n";
    const std::string path = tmp_.Write("fonts.txt", std::vector<uint8_t>(description.begin(), description.end()));
    ok_ = std::system((std::string(DDDGEN_PATH) + " " + path + " " + tmp_.path + " >/dev/null 2>&1").c_str()) == 0 &&
          ddd_OpenDataFile(DDD_Wide(tmp_.path + "/FONTS.DDD").c_str(), nullptr, &main_, &linked_) == DDD_OK;
  }
  ~FntRecordFile() {
    if (ok_) ddd_CloseFilePair(&main_, &linked_);
  }
  bool ok() const { return ok_; }
  // The data of font record n (1-based); empty when there is none.
  std::vector<uint8_t> Record(uint16_t n) {
    DDD_RECORD* r = nullptr;
    std::vector<uint8_t> out;
    if (ok_ && ddd_ReadIndexedRecord(1, &main_, &linked_, kFntRecordKind, n, &r) == DDD_OK) {
      const uint8_t* data = ddd_GetKind11Data(r);
      out.assign(data, data + ddd_GetKind11Size(r));
    }
    if (r != nullptr) ddd_FreeRecord(&r, DDD_OWN_KIND);
    return out;
  }

 private:
  DDD_TempDir tmp_;
  DDD_FILE main_{}, linked_{};
  bool ok_ = false;
};

// A font record line of one metrics description.
inline std::string FNT_RecordLine(int key, const std::string& metrics) {
  return "record 11 " + std::to_string(key) + " main " + std::to_string(key) + " \"F\" \"\" [ ] [ ] { " + metrics +
         " } 0 [ ]\n";
}

// The colour model's printer with the fixture's font records in place of its own.
class FntPrinterTest : public PdevPrinterTest {
 public:
  std::string ModelRecords() override { return PDEV_PaperRecords() + Fonts(); }
  const char* DroppedRecords() override { return "record 11 "; }
  // The font records of the model.
  virtual std::string Fonts() { return FNT_FixtureText("fonts.txt"); }
  void TearDown() override {
    if (pdev_ != nullptr) ddi_DisablePDEV(pdev_);
    PdevPrinterTest::TearDown();
  }
  // The device context, enabled once and tied to the engine's device.
  GFXPDEV* Pdev() {
    if (pdev_ == nullptr) {
      pdev_ = Enable();
      if (pdev_ != nullptr) GDI_SetDevicePdev(device_, pdev_);
    }
    return pdev_;
  }
  const IFIMETRICS* Ifi(ULONG face) {
    ULONG_PTR id = 1;
    return ddi_QueryFont(Pdev(), 0, face, &id);
  }

  GFXPDEV* pdev_ = nullptr;
};
