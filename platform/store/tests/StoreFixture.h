// A fresh settings store in a temporary folder for each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/store/StoreAdmin.h"

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vorstore_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    db_ = dir_ + "/store.db";
    setenv("VOR_STORE_DB", db_.c_str(), 1);
    STO_Reset();
    STO_SetUserId(-1);
  }
  void TearDown() override {
    STO_Reset();
    STO_SetUserId(-1);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // Runs the sqlite3 command-line tool on the store and answers its output.
  std::string Sql(const std::string& query) const {
    std::string out;
    FILE* p = popen(("sqlite3 '" + db_ + "' \"" + query + "\"").c_str(), "r");
    if (p == nullptr) return out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
  }
  std::string dir_, db_;
};
