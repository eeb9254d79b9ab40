// The rendering driver's entry and exit trace lines.  Every export writes
// one line with its name on entry and one with its name and result on
// exit; the lines go to a sink, such as the settings model's trace log
// (its "IN <<" and "OUT>>" lines).  Without a sink nothing is written.
#pragma once

#include <cstdarg>

struct DDI_TraceSink {
  void (*traceIn)(const char* name);
  void (*traceOut)(const char* text);
  void (*print)(const char* text);
  // Re-reads the trace switch before a device context is made.
  void (*reloadConfig)();
};

// Installs the sink (NULL: none); the old one is answered.
const DDI_TraceSink* ddi_SetTraceSink(const DDI_TraceSink* sink);
// The settings model's trace log.
const DDI_TraceSink* ddi_TraceLogSink();
void ddi_TraceIn(const char* name);
void ddi_TraceOut(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ddi_TracePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ddi_TraceReloadConfig();
