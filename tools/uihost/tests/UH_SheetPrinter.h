// A printer of the sheet fixture model installed by vor-addprinter in a
// store of the test's own folder, for runs of vor-uihost on it.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/tests/EnvScope.h"
#include "tools/uihost/tests/UH_Run.h"

class UH_SheetPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/voruisheet_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(0, mkdir((dir_ + "/run").c_str(), 0700));
    env_.emplace(std::initializer_list<const char*>{"VOR_STORE_DB", "XDG_RUNTIME_DIR"});
    setenv("VOR_STORE_DB", (dir_ + "/store.db").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir_ + "/run").c_str(), 1);
    // The store keeps the driver's paths as given: absolute ones hold from
    // any folder.
    char folder[4096];
    ASSERT_NE(nullptr, realpath(SHEET_PRINTER, folder));
    folder_ = folder;
    const std::string add = std::string("'") + ADDPRINTER + "' Sheet '" + folder_ + "' '" + folder_ +
                            "/VS1000.DDD' > /dev/null";
    ASSERT_EQ(std::system(add.c_str()), 0);
  }
  void TearDown() override {
    env_.reset();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  HostRun Host(const std::string& script, const std::string& options) {
    return UH_RunHost(UIHOST, options + " Sheet", dir_, script);
  }
  std::string dir_;
  std::string folder_;  // the driver folder, absolute
  std::optional<EnvScope> env_;
};
