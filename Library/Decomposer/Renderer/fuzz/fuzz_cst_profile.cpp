// Profile files from the fuzzer through the profile loader and, when one
// loads, the profile stage: nothing may crash or read past the file's data.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "Library/Decomposer/Renderer/CST_Object.h"
#include "Library/Decomposer/Renderer/CST_Profile.h"
#include "rast/sys/ES_Sys.h"

namespace {

struct Env {
  std::vector<uint64_t> area = std::vector<uint64_t>((8u << 20) / 8);
  ES_Sys* sys = nullptr;
  std::string dir, path;
  Env() {
    char tmpl[] = "/tmp/fuzzcstXXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    dir = tmpl;
    path = dir + "/profile.icc";
    void* const addresses[1] = {area.data()};
    const size_t sizes[1] = {area.size() * 8};
    sys = ES_Sys_Create(addresses, sizes, 1, dir.c_str());
    if (sys == nullptr) std::abort();
  }
  // The run's end destroys the static: its folder goes with it.
  ~Env() {
    ES_Sys_Destroy(sys);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Env env;
  std::FILE* f = std::fopen(env.path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  auto* block = static_cast<CST_ProfileBlock*>(ES_Sys_Alloc(env.sys, sizeof(CST_ProfileBlock)));
  if (block == nullptr) std::abort();
  block->path = env.path.c_str();
  const int r = CST_ProfileLoad(env.sys, block);
  if (r == 0) {
    for (int v = 0; v < 256; v += 5) {
      uint8_t p[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v * 7), 0};
      CST_ProfileTransform(block, p);
    }
  } else if (block->mode != -1) {
    std::abort();
  }
  ES_Sys_Free(env.sys, block);
  return 0;
}
