// The device library's answers as outside bytes: every value the option
// tables and the tray reading ask the library for is answered from the
// input (a failure, a small or a full 32-bit number, or a text of any
// length up to a full unterminated 256-byte buffer), over a model that
// holds each pair reader, values read as they stand, rules and trays.  The
// items that come back must be whole: texts terminated and sized, six tray
// slots a tray.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "settings/ddd/DDD_File.h"
#include "settings/ddd/tests/DDD_TestFiles.h"
#include "settings/model/DDD_Model.h"
#include "ui/pages/DCF_DevComm.h"
#include "ui/pages/tests/doubles/DCF_LibraryDouble.h"

namespace {

struct Model {
  DDD_FILE mainFile{}, linked{};
  DDD_MODEL model{&mainFile, &linked, nullptr, nullptr, nullptr};
};

Model& TheModel() {
  static Model m = [] {
    Model made;
    const DDD_TempDir dir;
    if (std::system((std::string(DDDGEN_PATH) + " " + DCF_DOUBLE_MODEL + " " + dir.path + " >/dev/null 2>&1").c_str()) !=
            0 ||
        ddd_OpenDataFile(DDD_Wide(dir.path + "/DC1000.DDD").c_str(), nullptr, &made.mainFile, &made.linked) != 0)
      std::abort();
    ddd_SetProcessFormatLevel(made.mainFile.formatLevel);
    return made;
  }();
  m.model = DDD_MODEL{&m.mainFile, &m.linked, nullptr, nullptr, nullptr};
  return m;
}

// The answers, taken from the input in order; an input that has run out
// answers every further call with a failure.
class Answers {
 public:
  Answers(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int32_t operator()(dcf_double::Kind kind, void* out) {
    uint8_t head = 0;
    if (!Take(&head, 1) || head == 0xFF) return 1;
    if (kind == dcf_double::Kind::Text) {
      // 0xFE: the whole buffer without a terminator.
      const size_t n = head == 0xFE ? kDcfTextBytes : head;
      char* text = static_cast<char*>(out);
      if (!Take(text, n)) return 1;
      if (n < kDcfTextBytes) text[n] = 0;
      return 0;
    }
    uint32_t value = head;
    if (head >= 0x80 && !Take(&value, 4)) return 1;
    std::memcpy(out, &value, 4);
    return 0;
  }

 private:
  bool Take(void* out, size_t n) {
    if (size_ - pos_ < n) return false;
    std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return true;
  }
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

void CheckItems(const DCF_ITEM* items, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (items[i].text == nullptr) continue;
    const size_t n = std::char_traits<char16_t>::length(items[i].text);
    if (n >= kDcfTextBytes || items[i].size != (n + 1) * sizeof(char16_t)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Model& m = TheModel();
  Answers answers(data, size);
  const dcf_double::Installed library(
      [&answers](dcf_double::Kind kind, const char*, int32_t, void* out) { return answers(kind, out); });
  DCF_ITEM *facts = nullptr, *options = nullptr, *trays = nullptr;
  uint32_t factCount = 0, optionCount = 0, trayCount = 0;
  if (DCF_ReadOptionLists(&m.model, 0, dcf_double::kDevice, &facts, &factCount, &options, &optionCount) == 1) {
    CheckItems(facts, factCount);
    CheckItems(options, optionCount);
    // One user paper of 150 x 250 mm (tenths of a millimetre).
    const DCF_PAPERSIZE user[] = {{300, 1500, 2500}};
    if (DCF_ReadPaperConfiguration(&m.model, 0, dcf_double::kDevice, facts, factCount, user, 1, &trays,
                                   &trayCount) == 1) {
      if (trayCount % 6 != 0) std::abort();
      CheckItems(trays, trayCount);
      DCF_FreeItems(trays, trayCount);
    }
    DCF_FreeItems(facts, factCount);
    DCF_FreeItems(options, optionCount);
  }
  if (dcf_double::Current().loaded != 0) std::abort();
  return 0;
}
