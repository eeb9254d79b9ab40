// The recording raster library's own exports, which tests reach through
// the same loaded module as the driver (dlsym on its handle).
#pragma once

#include <dlfcn.h>

#include <cstdint>

#include <string>
#include <vector>

extern "C" {
void QRD_Reset();
// The named export answers result on its occurrence-th call from now
// (1 the first), or on every call for occurrence 0.
void QRD_Fail(const char* name, int occurrence, int result);
int QRD_LogCount();
// Copies line index of the log; its length, or -1 past the end.
int QRD_LogLine(int index, char* buffer, int size);
// What the double writes as the job's own bytes (header data, "[page]" at
// a page shown, "[end]" at the job's end) goes through writer.
void QRD_SetWriter(int (*writer)(uint32_t handle, const void* bytes, uint32_t length, uint32_t* written));
}

// The tests' side: the double loaded by path and its control entries.
struct QrdClient {
  void* module = nullptr;
  void (*reset)() = nullptr;
  void (*fail)(const char*, int, int) = nullptr;
  int (*count)() = nullptr;
  int (*line)(int, char*, int) = nullptr;
  void (*setWriter)(int (*)(uint32_t, const void*, uint32_t, uint32_t*)) = nullptr;

  bool Open(const char* path) {
    module = dlopen(path, RTLD_NOW);
    if (module == nullptr) return false;
    reset = reinterpret_cast<void (*)()>(dlsym(module, "QRD_Reset"));
    fail = reinterpret_cast<void (*)(const char*, int, int)>(dlsym(module, "QRD_Fail"));
    count = reinterpret_cast<int (*)()>(dlsym(module, "QRD_LogCount"));
    line = reinterpret_cast<int (*)(int, char*, int)>(dlsym(module, "QRD_LogLine"));
    setWriter = reinterpret_cast<void (*)(int (*)(uint32_t, const void*, uint32_t, uint32_t*))>(
        dlsym(module, "QRD_SetWriter"));
    return reset && fail && count && line && setWriter;
  }
  void Close() {
    if (module != nullptr) dlclose(module);
    module = nullptr;
  }
  std::vector<std::string> Log() const {
    std::vector<std::string> out;
    const int n = count();
    for (int i = 0; i < n; ++i) {
      std::vector<char> b(70000);
      int length = line(i, b.data(), static_cast<int>(b.size()));
      // A longer line (a large block's bytes) is fetched again whole.
      if (length >= static_cast<int>(b.size())) {
        b.resize(static_cast<size_t>(length) + 1);
        length = line(i, b.data(), static_cast<int>(b.size()));
      }
      if (length >= 0) out.emplace_back(b.data());
    }
    return out;
  }
  // The log's lines that start with the export's name.
  std::vector<std::string> Calls(const std::string& name) const {
    std::vector<std::string> out;
    for (const std::string& l : Log())
      if (l.compare(0, name.size() + 1, name + " ") == 0) out.push_back(l);
    return out;
  }
};
