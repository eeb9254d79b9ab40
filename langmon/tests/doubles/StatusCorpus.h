// Device IDs, status blocks and PJL replies shaped as the printer sends
// them, for the fuzz harness and the stress run.  The first byte of a
// fuzz input picks the parser: 0 device ID, 1 status-block field, 2
// replies (cut at the second byte's offset).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "langmon/LM_DeviceId.h"
#include "langmon/LM_Reply.h"
#include "langmon/LM_Write.h"
#include "langmon/tests/doubles/BarePort.h"

namespace lmtest {

inline void RunStatusInput(LmPort* port, const uint8_t* data, size_t size) {
  if (size == 0) return;
  const std::string text(reinterpret_cast<const char*>(data + 1), strnlen(reinterpret_cast<const char*>(data + 1), size - 1));
  switch (data[0] % 3) {
    case 0:
      LmParseDeviceId(text.c_str(), port);
      LmParseDeviceIdNames(text.c_str(), port);
      break;
    case 1: {
      std::vector<uint8_t> record(kLmStatusRecordSize);
      if (LmDecodeStatusBlock(text.c_str(), record.data())) LmDispatchStatusBlock(record.data(), port);
      break;
    }
    default: {
      DWORD flags = 0;
      const size_t cut = text.empty() ? 0 : (size > 1 ? data[1] : 0) % text.size();
      LmParseReadBack(port, text.substr(0, cut).c_str(), nullptr, TRUE_, &flags, FALSE_);
      LmParseReadBack(port, text.substr(cut).c_str(), nullptr, TRUE_, &flags, FALSE_);
      break;
    }
  }
}

}  // namespace lmtest
