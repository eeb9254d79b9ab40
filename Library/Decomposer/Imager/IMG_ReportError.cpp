// The Imager's message routine.  Jobs open no log stream, so messages are
// formatted and dropped unless a caller attaches one.
#include <cstdarg>
#include <cstdio>

#include "Library/Decomposer/Imager/IMG_JobContext.h"

void IMG_ReportError(const IMG_JobContext* context, const char* format, ...) {
  if (context == nullptr || context->logStream == nullptr || format == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(context->logStream, format, args);
  va_end(args);
  std::fflush(context->logStream);
}
