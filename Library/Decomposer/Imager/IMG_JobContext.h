// The context every Imager object carries: where its memory comes from,
// the components it may reach, and the log its messages go to.
#pragma once

#include <cstdio>

struct IMG_Sys;
struct IMG_Job;

struct IMG_JobContext {
  IMG_Sys* services;      // pools every Imager object is carved from
  void* pageManager;      // PM_PageManager
  void* renderer;         // RND_Renderer
  std::FILE* logStream;   // NULL: messages are formatted and dropped
  void* fontProcessor;
  void* edgeSinkSet;      // the output pipeline's distributor
  IMG_Job* job;           // owning job
};

// Formats one printf-style line onto the context's log stream and flushes
// it; does nothing for a null context or a context without a log stream.
void IMG_ReportError(const IMG_JobContext* context, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
