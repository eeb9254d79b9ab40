// What the page set-up tests share: the model's capability and the trays'
// paper lists as the test sets them, the sequencing's sheet state kept
// here, and a PDEV with its drawing state, job-information state and page
// store over the recording raster library.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gfx/doc/DOC_Document.h"
#include "gfx/drw/DRW_State.h"
#include "gfx/jib/JIB_JobInfo.h"
#include "gfx/pg/PG_Records.h"
#include "gfx/rlb/tests/CMD_TestSupport.h"

struct PgDoubles {
  int capability61 = 0;  // 1, 0, or -1 (the words cannot be read)
  std::map<std::pair<uint16_t, uint16_t>, int32_t> trayEntries;  // (tray, paper) -> value
};
PgDoubles& pgDoubles();

// The fields of a little-endian block, read by offset.
inline float PgReal(const std::vector<uint8_t>& b, size_t at) {
  const uint32_t bits = CmdU32(b, at);
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

class PgFixture : public CmdFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
  DRAWSTATE* ds() { return pdev_.drawState; }
  RLBCONTEXT* rlb() { return ctx()->rlb; }
  std::vector<uint8_t> PageRecordBytes() { return {rlb()->pageRecord.bytes, rlb()->pageRecord.bytes + 48}; }
  std::vector<uint8_t> PageInfoBytes() {
    const auto* p = reinterpret_cast<const uint8_t*>(&rlb()->pageInfo);
    return {p, p + 20};
  }
  // An A4 page paper with a 4 mm printable border.
  static PAPERREC A4();
  // The log's names only.
  std::vector<std::string> Names() const;
};
