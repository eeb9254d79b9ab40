// The job controller's job record and page record.
//
// The job record is taken from the controller-area pool (its size is
// sizeof(DCP_Job)); the output pipeline receives it through the job field of
// the direct sink specification and reads the resource entries, the page size
// and the copies of the sink settings listed below through it.  The
// controller's own routines are declared in DCP_Controller.h.
#pragma once

#include <cstdint>

#include "rast/res/RES_Library.h"

struct ES_Sys;
struct IMG_Job;
struct ES_EdgeSink2Mgr;
struct CST_Object;
struct ES_StreamWriterGroup;
struct ES_StreamReaderGroup;
struct ES_StreamOutput;
struct ES_Stream;
struct ES_MatchParams;
struct QR_ColorParams;

// The job's write function: BOOL (handle, buffer, length, bytes written).
using DCP_WriteFunction = int (*)(uint32_t handle, const void* buffer, uint32_t length,
                                  uint32_t* written);

// The nine words a configuration gives the renderer, in this order.
struct DCP_Configuration {
  int32_t colour[4];     // colour description
  int32_t sinkValues[4]; // pixel format handed to the sinks
  int32_t packed;        // packed flag
};
static_assert(sizeof(DCP_Configuration) == 36, "nine words");

// Room for the Square21 parameter block (four entries of 204 bytes).
constexpr int DCP_SQ21_PARAMS_SIZE = 816;

// Size of the caller's output-channel block that the job keeps a copy of.
constexpr int DCP_OUTPUT_CHANNEL_SIZE = 540;

struct DCP_Job {
  ES_Sys* services;
  IMG_Job* imagerJob;
  ES_EdgeSink2Mgr* manager;
  uint8_t outputChannel[DCP_OUTPUT_CHANNEL_SIZE];  // copy of QR_OutputChannel
  int32_t libraryOutput;   // output through a spool-writer library
  int32_t fileOutput;      // the controller opened the output file
  int32_t perPageOutput;   // each page brings its own channel
  int32_t formatCode;
  ES_StreamWriterGroup* writerGroup1;
  ES_StreamReaderGroup* readerGroup1;
  ES_StreamWriterGroup* writerGroup2;
  ES_StreamReaderGroup* readerGroup2;
  int32_t fifthWord;       // always 0
  ES_StreamOutput* outputWriter;
  int32_t location[2];     // output handle, page-file handle (-1 when none)
  int32_t configSelection;
  uint32_t pageKind;
  int32_t configFlag;      // 1 when the current page uses configuration A
  DCP_Configuration configA;
  DCP_Configuration configB;
  int32_t pageCount;
  uint16_t orientation;
  uint16_t backPageTurnMode;
  float pageExtent[2];
  uint16_t outputResX, outputResY, inputResX, inputResY;
  CST_Object* colour;
  int32_t bandTypeA, bandTypeB;
  void* spoolLibrary;      // module handle
  DCP_WriteFunction writeFunction;
  int32_t trailerLength;
  uint8_t* trailer;
  RES_Library resources;   // engine resource library and its two entries
  int32_t planeStreamCount;
  uint16_t pageWidth, pageHeight;  // current page, pixels, set at every page start
  float printable[4];      // left, top, right, bottom
  uint16_t maxPageWidth, maxPageHeight;
  int32_t formatCode2;

  // What the output pipeline reads besides the fields above.
  uint8_t sq21Params[DCP_SQ21_PARAMS_SIZE];  // filled by the Square21 parameter fetch
  int32_t directPlaneMode;                   // copy of the direct spec's plane mode
  int32_t channelsA, channelsB;              // channel counts of the two pixel sets
  int32_t tagWordA, tagWordB;                // tag words of the two pixel sets

  // The controller's own working state.
  int32_t codecId;                  // sink block +224
  const ES_MatchParams* codecTable; // fixed table of the codec, or NULL
  QR_ColorParams* colourBuffer;     // the prepared copy of the caller's colour block
  // Every stream file of the four groups, group by group (streamCount each),
  // so that a half-made set is taken down as surely as a whole one.
  ES_Stream** streamTable;
  int32_t streamCount;
};

// The 52-byte page record the controller hands to SetPageMode at every page
// start: a size word (52) and the page parameters, read by byte position.
struct DCP_PageRecord {
  int32_t size;
  uint8_t bytes[48];  // bytes 4..51 of the record
};
static_assert(sizeof(DCP_PageRecord) == 52, "page record");
constexpr int32_t DCP_PAGE_RECORD_SIZE = 52;
