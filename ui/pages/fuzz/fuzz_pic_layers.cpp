// Fuzzes the layer conditions of the layered pictures: the input is one
// layer record's conditions, each with its setting, operator, link and
// stored value, read over the working settings of the sheet model's
// defaults.  Every stored value sits at the very end of a block of its own
// size, so a read past it is caught, whatever stride and count the
// element claims; the answers stay 1, 0 or -1, and the elements are left
// as they were handed over.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "platform/window/Dialog.h"
#include "platform/window/Window.h"
#include "settings/ddd/DDD_File.h"
#include "settings/ddd/DDD_Record.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/fuzz/STO_FuzzPrinter.h"
#include "settings/value/DMA_Value.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/CTX_Sheet.h"
#include "ui/pages/PIC_Layers.h"

namespace {

struct LayerSheet {
  DDD_MODEL* model = nullptr;
  std::vector<uint8_t> devmode = std::vector<uint8_t>(kDevmodeFullSize, 0);
  std::vector<uint8_t> settings = std::vector<uint8_t>(kPrinterSettingsSize, 0);
  UISHEET sheet{};
  HWND dialog = 0;
};

INT_PTR NoProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

LayerSheet& Sheet() {
  static LayerSheet s = [] {
    LayerSheet made;
    const HANDLE printer =
        STO_OpenFuzzPrinter("fuzz_pic_layers", std::string(DDD_FIXTURES) + "/VS1000.DDD", u"Vor Sheet 1000");
    made.model = ddd_OpenPrinterModel(printer);
    if (made.model == nullptr ||
        dmd_BuildDefaults(made.model, reinterpret_cast<DRV_DEVMODE*>(made.devmode.data()),
                          reinterpret_cast<DRV_PRINTER_SETTINGS*>(made.settings.data()), u"Fuzz") != 1)
      std::abort();
    made.dialog = WND_CreateDialogWindow(WS_POPUP, u"Layers", 0, 0, 100, 100, 0, NoProc, 0);
    if (made.dialog == 0) std::abort();
    return made;
  }();
  // The sheet's address is only settled once the record is in place.
  s.sheet.working = SETSNAPSHOT{reinterpret_cast<DRV_DEVMODE*>(s.devmode.data()),
                                reinterpret_cast<DRV_PRINTER_SETTINGS*>(s.settings.data()), 0, nullptr};
  SetWindowLongPtrW(s.dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(&s.sheet));
  return s;
}

// Settings the model has, of each value type, and the two the scope rule
// names; any other key is taken as given.
constexpr uint16_t kKeys[] = {270, 271, 390, 293, 7, 8, 1314, 4114, 4097, 4368, 5123, 437, 1329, 2};

class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool more() const { return p_ < end_; }
  uint8_t u8() { return p_ < end_ ? *p_++ : 0; }
  uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
  size_t take(std::vector<uint8_t>* out, size_t n) {
    n = std::min(n, static_cast<size_t>(end_ - p_));
    out->assign(p_, p_ + n);
    p_ += n;
    return n;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// One condition's stored value and the image it is left in: either a
// block of the data file's heap (owned, as a copied value) or a file image
// of exactly the value's bytes behind the model's main file, as a value
// left in place.
struct Stored {
  std::unique_ptr<uint8_t[]> image;
  DDD_FILE file{};
};

constexpr uint8_t kTypes[] = {1, 2, 3, 4, 5, 6, 8, 10, 7, DDD_TYPE_ARRAY};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LayerSheet& s = Sheet();
  Input in(data, size);
  const uint8_t head = in.u8();
  const int32_t controlId = (head & 1) != 0 ? 1310 : 1186;
  const uint32_t flags = (head & 2) != 0 ? kPicSkip4114 : 0;
  constexpr size_t kMostConditions = 16;
  std::vector<DDD_ELEMENT> conditions;
  std::vector<Stored> stored(kMostConditions);
  while (in.more() && conditions.size() < kMostConditions) {
    DDD_ELEMENT e{};
    e.kind = DDD_EL_SETTING;
    const uint8_t pick = in.u8();
    e.key = (pick & 0x80) != 0 ? in.u16() : kKeys[pick % (sizeof kKeys / sizeof kKeys[0])];
    e.op = in.u8() & 3;
    e.connector = in.u8() % 6;
    const uint8_t form = in.u8();
    e.operand.type = kTypes[form % (sizeof kTypes / sizeof kTypes[0])];
    std::vector<uint8_t> bytes;
    const size_t n = in.take(&bytes, in.u8() % 48);
    // A text, and an array's number, are read as long as they are stored;
    // other values may claim a stride and a count of their own, as an
    // expanded array hands them over.
    const bool claims = (form & 0x40) != 0 && e.operand.type != DDD_TYPE_TEXT && e.operand.type != DDD_TYPE_ARRAY;
    e.operand.length = claims ? in.u8() % 12 : static_cast<uint16_t>(n);
    e.operandCount = claims ? in.u8() % 16 : (n != 0 ? 1 : 0);
    Stored& at = stored[conditions.size()];
    at.file = *s.model->mainDataFile;
    at.file.mainFile = s.model->mainDataFile;
    if (n != 0) {
      // An array's number stays in the image: expanding it gives the
      // value's block back, which would leave the copy handed over dead.
      if ((form & 0x80) != 0 && e.operand.type != DDD_TYPE_ARRAY) {
        e.operand.data = GlobalAlloc(GMEM_FIXED, n);
        if (e.operand.data == nullptr) std::abort();
        std::memcpy(e.operand.data, bytes.data(), n);
        e.operand.owned = true;
      } else {
        at.image.reset(new uint8_t[n]);
        std::memcpy(at.image.get(), bytes.data(), n);
        e.operand.data = at.image.get();
      }
    }
    at.file.data = at.image.get();
    at.file.size = static_cast<uint32_t>(at.image != nullptr ? n : 0);
    e.file = &at.file;
    conditions.push_back(e);
  }
  const std::vector<DDD_ELEMENT> given = conditions;
  for (DDD_ELEMENT& e : conditions) {
    const int met = PIC_EvalCondition(s.dialog, &e);
    if (met < -1 || met > 1) __builtin_trap();
  }
  // The conditions are handed over again from their stored values, since
  // the first pass may have expanded an array in place.
  for (size_t i = 0; i < conditions.size(); ++i) {
    const bool expanded = given[i].operand.type == DDD_TYPE_ARRAY;
    if (!expanded && std::memcmp(&conditions[i].operand, &given[i].operand, sizeof(DDD_VALUE)) != 0)
      __builtin_trap();
    if (expanded) {
      if (conditions[i].operand.data != given[i].operand.data) ddd_FreeValue(&conditions[i]);
      conditions[i] = given[i];
    }
  }
  DDD_RECORD layer{};
  layer.kind = 9;
  layer.settings.count = static_cast<uint16_t>(conditions.size());
  layer.settings.items = conditions.data();
  const int chosen = PIC_LayerChosen(s.dialog, controlId, flags, &layer);
  if (chosen < -1 || chosen > 1) __builtin_trap();
  for (size_t i = 0; i < conditions.size(); ++i) {
    if (conditions[i].operand.data != given[i].operand.data) ddd_FreeValue(&conditions[i]);
    if (given[i].operand.owned) GlobalFree(given[i].operand.data);
  }
  return 0;
}
