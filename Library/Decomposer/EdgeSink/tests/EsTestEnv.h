// A job's output-side services over a heap block and a private temporary
// directory, for the pipeline's tests.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "rast/sys/ES_Sys.h"

class EsTestEnv {
 public:
  explicit EsTestEnv(size_t poolBytes = 8u << 20) : area_(poolBytes) {
    char tmpl[] = "/tmp/es_test_XXXXXX";
    char* d = mkdtemp(tmpl);
    dir_ = d != nullptr ? std::string(d) + "/" : std::string("/tmp/");
    void* const addresses[1] = {area_.data()};
    const size_t sizes[1] = {area_.size()};
    sys_ = ES_Sys_Create(addresses, sizes, 1, dir_.c_str());
  }
  ~EsTestEnv() {
    ES_Sys_Destroy(sys_);
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (dir_.rfind("/tmp/es_test_", 0) == 0 && std::system(cmd.c_str()) != 0) {
    }
  }
  EsTestEnv(const EsTestEnv&) = delete;
  EsTestEnv& operator=(const EsTestEnv&) = delete;

  ES_Sys* sys() const { return sys_; }
  const std::string& dir() const { return dir_; }
  int64_t used() const {
    SYS_PoolStats s = ES_Sys_PoolStatistics(sys_);
    return s.lowBytes - s.low.sumBytes;  // handed out and not given back
  }

 private:
  std::vector<unsigned char> area_;
  std::string dir_;
  ES_Sys* sys_ = nullptr;
};
