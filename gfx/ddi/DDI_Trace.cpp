// Trace lines of the driver's exports, formatted here and handed to the sink.
#include "gfx/ddi/DDI_Trace.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "settings/trace/TRC_Trace.h"

namespace {

// The settings model's trace log as a sink; it writes only when its switch
// file turns it on.
void LogTraceIn(const char* name) {
  std::u16string wide;
  for (const char* p = name; *p != '\0'; ++p) wide.push_back(static_cast<unsigned char>(*p));
  trc_TraceIn(wide.c_str());
}
void LogTraceOut(const char* text) { trc_TraceOut("%s", text); }
void LogPrint(const char* text) { trc_Print("%s", text); }
void LogReload() { trc_ReloadSwitch(); }
constexpr DDI_TraceSink kTraceLog{LogTraceIn, LogTraceOut, LogPrint, LogReload};

std::atomic<const DDI_TraceSink*> g_traceSink{nullptr};

// The trace log's own line limit: longer lines are cut, never overrun.
constexpr size_t kTraceLineChars = 513;

void FormatAndSend(void (*DDI_TraceSink::*member)(const char*), const char* format, va_list args) {
  const DDI_TraceSink* sink = g_traceSink.load();
  if (sink == nullptr || sink->*member == nullptr) return;
  char line[kTraceLineChars];
  std::vsnprintf(line, sizeof line, format, args);
  (sink->*member)(line);
}

}  // namespace

const DDI_TraceSink* ddi_SetTraceSink(const DDI_TraceSink* sink) { return g_traceSink.exchange(sink); }

const DDI_TraceSink* ddi_TraceLogSink() { return &kTraceLog; }

void ddi_TraceIn(const char* name) {
  const DDI_TraceSink* sink = g_traceSink.load();
  if (sink != nullptr && sink->traceIn != nullptr) sink->traceIn(name);
}

void ddi_TraceOut(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatAndSend(&DDI_TraceSink::traceOut, format, args);
  va_end(args);
}

void ddi_TracePrint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatAndSend(&DDI_TraceSink::print, format, args);
  va_end(args);
}

void ddi_TraceReloadConfig() {
  const DDI_TraceSink* sink = g_traceSink.load();
  if (sink != nullptr && sink->reloadConfig != nullptr) sink->reloadConfig();
}
