// The page manager's failure report: one "ERR:<module>,<line>" line, then
// the services' error hook.  Standard output may carry the job stream, so
// the line goes to standard error.
#pragma once

#include <cstdio>

#include "rast/sys/IMG_Sys.h"

inline int PM_ReportError(const char* module, int line) {
  std::fprintf(stderr, "ERR:%s,%d\n", module, line);
  IMG_Sys_ErrorHook();
  return 1;
}

#define PM_ERR(module) PM_ReportError(module, __LINE__)
