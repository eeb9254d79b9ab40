// Through the trace-log sink, the exports' lines reach the settings model's
// trace log when its switch file turns tracing on.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gfx/ddi/DDI_Entry.h"
#include "gfx/ddi/DDI_Trace.h"
#include "settings/ddd/tests/DDD_TestFiles.h"
#include "settings/trace/TRC_Trace.h"

// Sends a pair of export calls through the real trace-log sink and looks for their lines in the
// file on disk. The switch file has to be written and selected before the calls, and the log is
// read only after the former sink is back.
DDI_EXPORT BOOL DrvEnableDriver(ULONG, ULONG, DRVENABLEDATA*);
DDI_EXPORT void DrvDisableDriver();

namespace {

std::string ReadAll(const std::string& path) {
  // A file that cannot be opened reads as empty text, so a log that was never written shows up as
  // a failed search below.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(DdiTraceLog, TheExportsWriteIntoTheRenderingDriversLogFile) {
  DDD_TempDir tmp;
  const std::string folder = tmp.path + "/log";
  const std::string text = "[LOG]\nLog=0x3\nFolder=" + folder + "\n";
  const std::string cfg = tmp.Write("vor.cfg", std::vector<uint8_t>(text.begin(), text.end()));
  trc_SetSwitchFileForTests(DDD_Wide(cfg).c_str());
  ASSERT_EQ(std::u16string(u"DDI_UM_TRACE_LOG.txt"), trc_LogFileName());
  const DDI_TraceSink* previous = ddi_SetTraceSink(ddi_TraceLogSink());
  DRVENABLEDATA ded{};
  ASSERT_TRUE(DrvEnableDriver(0x20000, sizeof ded, &ded));
  DrvDisableDriver();
  ddi_SetTraceSink(previous);
  const std::string log = ReadAll(folder + "/DDI_UM_TRACE_LOG.txt");
  trc_SetSwitchFileForTests(nullptr);
  EXPECT_NE(log.find("DrvEnableDriver"), std::string::npos) << log;
  EXPECT_NE(log.find("RetValue = "), std::string::npos) << log;
}

}  // namespace
