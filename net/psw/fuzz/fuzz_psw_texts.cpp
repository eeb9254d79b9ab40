// Texts a printer sends that the device objects convert: UTF-8 tray
// descriptions to the OEM code page, job identifiers out of row names,
// type identifiers to codes and DateAndTime values.  Every result must end
// inside its field.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "net/psw/CPSWDeviceInfo.h"
#include "net/psw/PSWCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char small[8];
  std::memset(small, 'x', sizeof small);
  psw::psw_utf8_to_oem(small, sizeof small, data, size);
  if (::strnlen(small, sizeof small) == sizeof small) __builtin_trap();
  char wide[256];
  psw::psw_utf8_to_oem(wide, sizeof wide, data, size);
  const std::string text(reinterpret_cast<const char*>(data), size);
  char id[256];
  psw::psw_job_id(text.c_str(), id);
  if (std::strlen(id) > 8) __builtin_trap();
  const psw::PswTypeRoot roots[] = {{"1.3.6.1.2.1.25.3.1", {1, 10, 0}, {6, 21, -1}}};
  const int32_t code = psw::psw_type_code(text.c_str(), roots, 1);
  if (code != 0 && (code < 1 || code > 21)) __builtin_trap();
  psw::psw_date_time(data, static_cast<uint32_t>(size));
  return 0;
}
