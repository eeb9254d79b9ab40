// Fuzzes the rule records of a data file as the constraint engine reads
// them: every operand of the subject, the conditions and the actions is
// taken through the bounds check and compared, so an operand that claims
// more bytes than its value holds must be refused, not read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "settings/cst/CST_Rules.h"
#include "settings/ddd/DDD_Record.h"

namespace {

void Touch(const DDD_ELEMENT& e) {
  // Two indexes past the count probe the upper bound as well.
  for (uint32_t i = 0; i < uint32_t{e.operandCount} + 2 && i < 64; ++i) {
    const void* at = cst_OperandAt(nullptr, &e, static_cast<uint16_t>(i));
    if (at != nullptr) (void)cst_CompareValue(1, e.operand.type, at, e.operand.type, at);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image(data, data + size);
  DDD_FILE file{};
  file.isOpen = true;
  file.data = image.data();
  file.size = static_cast<uint32_t>(image.size());
  file.role = DDD_ROLE_MAIN;
  file.formatLevel = 1280;
  for (uint16_t kind : {uint16_t{7}, uint16_t{8}}) {
    file.pos = 0;
    DDD_RECORD* r = nullptr;
    if (ddd_ReadKindRecord(1, &file, &file, &file, kind, &r) != DDD_OK) continue;
    Touch(r->subject);
    for (uint16_t i = 0; i < r->conditions.count; ++i) Touch(r->conditions.items[i]);
    for (uint16_t i = 0; i < r->actions.count; ++i) Touch(r->actions.items[i]);
    ddd_FreeRecord(&r, DDD_OWN_KIND);
  }
  return 0;
}
