// A page script played through the shared library and its one page read
// back from the job stream by the viewer's decoder.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "rast/qr/tests/QR_TestBlocks.h"
#include "tools/jobview/JV_Decode.h"
#include "tools/jobview/JV_JobStream.h"
#include "tools/printdemo/PD_Script.h"

namespace qrtest {

// The planes of the job's only page; empty planes (and a failure of the
// calling test) when the script, the stream or the page fails.
inline jobview::Planes PrintedPage(const printdemo::RasterLibrary& library,
                                   const std::string& script,
                                   const printdemo::ScriptOptions& options) {
  jobview::Planes planes;
  const printdemo::ScriptResult r = printdemo::PlayScript(library, script, options);
  EXPECT_EQ(0, r.status) << r.error;
  for (const std::string& note : r.notes) ADD_FAILURE() << note;
  const jobview::Job job = jobview::ParseJobStream(ReadFile(options.jobPath));
  EXPECT_TRUE(job.ok) << job.error;
  EXPECT_EQ(job.pages.size(), 1u);
  if (!job.ok || job.pages.size() != 1) return planes;
  std::string error;
  EXPECT_TRUE(jobview::DecodePlanes(job.pages[0], &planes, &error)) << error;
  return planes;
}

}  // namespace qrtest
