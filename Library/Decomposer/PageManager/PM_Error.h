// The page manager's failure report: one "ERR:<module>,<line>" line, then
// the services' error hook.  Standard output may carry the job stream, so
// the line goes to standard error.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "rast/sys/IMG_Sys.h"

inline int PM_ReportError(const char* module, int line) {
  std::fprintf(stderr, "ERR:%s,%d\n", module, line);
  IMG_Sys_ErrorHook();
  return 1;
}

#define PM_ERR(module) PM_ReportError(module, __LINE__)

// Progress and state lines of the page manager ("PM : ..."): formatted and
// handed to the services' hook only, which discards them.
__attribute__((format(printf, 1, 2))) inline void PM_Log(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  IMG_Sys_ErrorHook();
}
