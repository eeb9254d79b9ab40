// Model data files made once by dddgen from the descriptions beside the
// tests, opened for a test's PDEV.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "gfx/pdev/PDEV_Record.h"
#include "settings/ddd/DDD_File.h"
#include "settings/ddd/tests/DDD_TestFiles.h"
#include "settings/model/DDD_Model.h"

// The main file of the model described in fixtures/<description>.txt,
// whose output is named file.
inline std::string DocModelPath(const std::string& description, const std::string& file) {
  static DDD_TempDir dir;
  static std::map<std::string, std::string> made;
  auto it = made.find(description);
  if (it == made.end()) {
    const std::string cmd =
        std::string(DDDGEN_PATH) + " " + DOC_FIXTURES + "/" + description + ".txt " + dir.path + " >/dev/null 2>&1";
    EXPECT_EQ(0, std::system(cmd.c_str())) << description;
    it = made.emplace(description, dir.path + "/" + file).first;
  }
  return it->second;
}

// A model's file pair, open while the object lives, and given to PDEVs.
class DocModel {
 public:
  DocModel(const std::string& description, const std::string& file) {
    open_ = ddd_OpenDataFile(DDD_Wide(DocModelPath(description, file)).c_str(), nullptr, &main_, &linked_) == DDD_OK;
    model_ = DDD_MODEL{&main_, &linked_, nullptr, nullptr, nullptr};
  }
  ~DocModel() {
    if (open_) ddd_CloseFilePair(&main_, &linked_);
  }
  DocModel(const DocModel&) = delete;
  DocModel& operator=(const DocModel&) = delete;

  bool open() const { return open_; }
  void GiveTo(GFXPDEV* pdev) {
    pdev->model = &model_;
    pdev->mainDataFile = &main_;
    pdev->linkedDataFile = &linked_;
  }
  static void TakeFrom(GFXPDEV* pdev) {
    pdev->model = nullptr;
    pdev->mainDataFile = pdev->linkedDataFile = nullptr;
  }

 private:
  DDD_FILE main_{};
  DDD_FILE linked_{};
  DDD_MODEL model_{};
  bool open_ = false;
};
