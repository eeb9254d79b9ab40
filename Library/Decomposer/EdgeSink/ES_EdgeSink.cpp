// Log routine and buffer-needs arithmetic shared by every pipeline stage.
#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"

#include <cstdarg>
#include <cstdio>

#include "rast/sys/ES_Sys.h"

// Formats log messages in a fixed stack buffer and folds the stages' buffer needs into one row.
// Adding and taking the maximum share one helper and differ only in how line counts combine.
void ES_LogMessage(ES_Sys* services, const char* format, ...) {
  char text[ES_LOG_BUFFER];
  va_list args;
  va_start(args, format);
  // vsnprintf keeps at most ES_LOG_BUFFER - 1 characters and terminates.
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // After a formatting error the buffer's content cannot be relied on, so an empty text is logged.
  if (n < 0) text[0] = '\0';
  ES_Sys_MessageHook(services, "EdgeSink : %s", text);
}

bool ES_CombineAlign(int32_t& a, int32_t b) {
  if (b < 1 || a < 1) return false;
  // Integer division makes this a test for a < b: 4 with 16 becomes 64, while 16 with 4 stays 16.
  if (a / b < 1) a *= b;
  return true;
}

namespace {

bool combine(ES_BufferNeeds& sum, const ES_BufferNeeds& row, bool addCounts) {
  // Works on copies, so a refused width alignment cannot leave the sum half changed.
  int32_t marginAlign = sum.marginAlign;
  int32_t widthAlign = sum.widthAlign;
  if (!ES_CombineAlign(marginAlign, row.marginAlign) ||
      !ES_CombineAlign(widthAlign, row.widthAlign))
    return false;
  if (addCounts) {
    sum.spanLines += row.spanLines;
    sum.pixelLines += row.pixelLines;
  } else {
    if (row.spanLines > sum.spanLines) sum.spanLines = row.spanLines;
    if (row.pixelLines > sum.pixelLines) sum.pixelLines = row.pixelLines;
  }
  if (row.leftMargin > sum.leftMargin) sum.leftMargin = row.leftMargin;
  if (row.rightMargin > sum.rightMargin) sum.rightMargin = row.rightMargin;
  sum.marginAlign = marginAlign;
  sum.widthAlign = widthAlign;
  return true;
}

}  // namespace

bool ES_AddNeeds(ES_BufferNeeds& sum, const ES_BufferNeeds& row) { return combine(sum, row, true); }

bool ES_MaxNeeds(ES_BufferNeeds& sum, const ES_BufferNeeds& row) { return combine(sum, row, false); }
