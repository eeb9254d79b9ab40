// Records and operation tables shared by every stage of the output pipeline.
//
// The pipeline is built from plain records whose first member is a table of
// function pointers: sinks and formatters (ES_SinkOps), codecs, filters and
// the page-file decoder (ES_CodecOps), and job-stream writers (ES_WriterOps,
// in ES_Writer.h).  A stage's create routine fills the table; callers reach the
// stage only through it.  Every operation returns 0 for success and a negative
// value (or a positive failure code where a slot says "non-zero") for failure.
#pragma once

#include <cstddef>
#include <cstdint>

struct ES_Sys;
struct DCP_Job;
struct DCP_PageRecord;

// ---------------------------------------------------------------------------
// Sink specification

// One of the two parameter sets a stage holds; SetPageMode chooses between
// them (non-zero flag: set A, zero: set B).
struct ES_PageModeSet {
  int32_t depth;      // bits per component (8; 1 for bi-level output)
  int32_t tagWord;    // low byte tag mode (0, 8 or 255), bits 24..31 tag order
  int32_t format[4];  // pixel format: colour type, channels, pad position, order
};
static_assert(sizeof(ES_PageModeSet) == 24, "six words");

// Pixel-format indices into ES_PageModeSet::format and the colour record.
constexpr int ES_FMT_TYPE = 0;
constexpr int ES_FMT_CHANNELS = 1;
constexpr int ES_FMT_PAD = 2;
constexpr int ES_FMT_ORDER = 3;

// Colour types of a pixel format.
constexpr int32_t ES_COLOR_GRAY = 0;
constexpr int32_t ES_COLOR_BLACK = 1;
constexpr int32_t ES_COLOR_RGB = 2;
constexpr int32_t ES_COLOR_RGB2 = 3;
constexpr int32_t ES_COLOR_KCMY = 4;

constexpr int ES_MAX_FILTERS = 16;

// Marks that a stage has no parameter set selected (StartPage then fails).
constexpr int32_t ES_NO_PAGE_MODE = -999;

// The specification a job's pipeline is built from.  The words keep their
// order; the job record (word 48) is a real pointer here, so the record is
// wider than 50 words.
struct ES_SinkSpec {
  int32_t formatCode;                 // word 0: sink, see the format codes
  int32_t headerWord;                 // word 1: carried along, read by no stage
  int32_t filterIds[ES_MAX_FILTERS];  // words 2..17: 0 ends the list (if not full)
  int32_t filterValues[ES_MAX_FILTERS];  // words 18..33: one value per filter
  int32_t codecId;                    // word 34
  int32_t planeMode;                  // word 35: code streams per page (0: from ES_MatchParams)
  ES_PageModeSet setA;                // words 36..41
  ES_PageModeSet setB;                // words 42..47
  DCP_Job* job;                       // word 48: lets filters fetch resources
  int32_t budgetResourceId;           // word 49: number of kind 100 (page budget)
};
static_assert(offsetof(ES_SinkSpec, codecId) == 34 * 4, "word 34");
static_assert(offsetof(ES_SinkSpec, setA) == 36 * 4, "word 36");
static_assert(offsetof(ES_SinkSpec, setB) == 42 * 4, "word 42");

// Format codes (word 0).  Below 0x6100: the older chain; from 0x6100: EdgeSink2.
constexpr int32_t ES_FORMAT_ALLA_PAGE = 0;
constexpr int32_t ES_FORMAT_SIF = 8;
constexpr int32_t ES_FORMAT_MARROW_OLD = 9;
constexpr int32_t ES_FORMAT_VOLMO = 0x2000;
constexpr int32_t ES_FORMAT_ALLA_SEP = 0x6000;
constexpr int32_t ES_FORMAT_PDF = 0x6001;
constexpr int32_t ES_FORMAT_TEV = 0x6002;
constexpr int32_t ES_FORMAT_BONTEVA = 0x6004;
constexpr int32_t ES_FORMAT_BMP = 0x6005;
constexpr int32_t ES_FORMAT_SPAN_DUMP = 0x6006;
constexpr int32_t ES_FORMAT_ALLA2 = 0x6100;
constexpr int32_t ES_FORMAT_LRLE2 = 0x6101;
constexpr int32_t ES_FORMAT_MARROW = 0x6200;
constexpr int32_t ES_FORMAT_KDV = 0x6201;

// Codec ids (word 34).
constexpr int32_t ES_CODEC_NULL = 0;
constexpr int32_t ES_CODEC_ALLA = 1;
constexpr int32_t ES_CODEC_SQ21 = 2;
constexpr int32_t ES_CODEC_NONE = 3;
constexpr int32_t ES_CODEC_SPAN = 4;
constexpr int32_t ES_CODEC_QUORIN = 0x1000;
constexpr int32_t ES_CODEC_NULL2 = 0x2000;
constexpr int32_t ES_CODEC_ALLA2 = 0x2001;
constexpr int32_t ES_CODEC_LRLE2 = 0x2002;
constexpr int32_t ES_CODEC_JBIG = 0x2101;

// The per-page-mode block a second-generation formatter hands its codec.
// Word 0 is the plane mode; the rest belong to the encoders.
struct ES_MatchParams {
  int32_t word[7];
};
static_assert(sizeof(ES_MatchParams) == 28, "seven words");

// ---------------------------------------------------------------------------
// Lines

// Flag bits of ES_Span::flags.
constexpr uint8_t ES_SPAN_IMAGE = 0x80;   // pixels lie in the line's pixel buffer
constexpr uint8_t ES_SPAN_MARK = 0x40;    // used by the encoders
constexpr uint8_t ES_SPAN_TAG_MASK = 0x03;

// One run of pixels on a line.  A solid span carries its colour (one byte per
// channel); an image span points at its pixels inside the line's buffer.
struct ES_Span {
  uint8_t flags;
  uint8_t spare[3];
  int16_t x0;  // first pixel
  int16_t x1;  // last pixel, inclusive
  union {
    uint8_t color[4];
    uint8_t* pixels;
  };
};
static_assert(sizeof(ES_Span) == 16, "span record with a real pixel pointer");
static_assert(offsetof(ES_Span, x0) == 4 && offsetof(ES_Span, x1) == 6, "span layout");

// Image kinds of a span line.
constexpr int32_t ES_LINE_SOLID = 0;       // no image span
constexpr int32_t ES_LINE_IMAGE = 1;       // one image span over the whole line
constexpr int32_t ES_LINE_MIXED = 2;

// A line buffer of the line store.  Spans are in x order, cover x = 0 to
// width - 1 without gaps (or the line has no spans), one span per pixel at most.
struct ES_SpanLine {
  ES_Span* spans;          // at the left margin of spanMemory
  uint8_t* pixels;         // at the left margin of pixelMemory
  int32_t spanCount;
  int32_t imageKind;
  ES_Span* spanMemory;     // the whole span array (margins included)
  uint8_t* pixelMemory;    // the whole pixel buffer (margins included)
  ES_SpanLine* next;       // next buffer of the store
  ES_SpanLine* nextFree;   // next free buffer
  // Non-zero: pixels holds every pixel of the line, each solid span's
  // pixels its colour too, so that an image filter that needs the line as
  // a row of pixels reads it there instead of filling its own.  Only a
  // stage that wrote the whole row sets it; the store clears it whenever it
  // hands the line out, and a stage that cannot vouch for the row (every
  // stage but the filters) leaves it clear.
  int32_t rowsCurrent;
  // Non-zero: the stage that filled the line vouches for its spans: they
  // follow one another from pixel 0 to the line's last, each at least one
  // pixel long; a span's flags hold no bits but the image, mark and tag
  // bits and its spare bytes are 0; each image span's pixels lie at its
  // first column in pixels, at the page's pixel size, and it points there;
  // and imageKind is ES_LINE_SOLID only when no span is an image span.  A
  // coder may then take the line without walking its spans to check or
  // aim them.  The renderer's span walk sets it (its lines are so by
  // construction), and so does a filter whose answer keeps the promise by
  // how it is made, from a line that came vouched for; the store clears it
  // whenever it hands the line out, and a stage that rewrites spans in
  // place must keep the promise or clear it.
  int32_t spansSound;
};

// Layouts of a pixel line.
constexpr int32_t ES_LAYOUT_INTERLEAVED = 0;
constexpr int32_t ES_LAYOUT_PLANAR = 1;

// A pixel line of the line store: interleaved (planes[0] only) or planar (one
// pointer per channel, each plane one stride long).
struct ES_PixelLine {
  uint8_t* planes[4];
  int32_t layout;
  uint8_t* memory;          // the whole pixel buffer (margins included)
  ES_PixelLine* next;
  ES_PixelLine* nextFree;
};

// ---------------------------------------------------------------------------
// Buffer needs

// Input kinds (bit set of ES_BufferNeeds::inputKinds).
constexpr int32_t ES_KIND_SPAN = 1;
constexpr int32_t ES_KIND_PIXELS = 2;
constexpr int32_t ES_KIND_PLANES = 4;

// What a codec, filter or decoder needs of the line store.
struct ES_BufferNeeds {
  int32_t inputKinds;     // accepted input kinds
  int32_t outputKind;     // the kind this stage hands on (filters)
  int32_t spanLines;      // span-line buffers the stage keeps
  int32_t pixelLines;     // pixel-line buffers the stage keeps
  int32_t leftMargin;     // pixels
  int32_t rightMargin;    // pixels
  int32_t marginAlign;
  int32_t widthAlign;
};
static_assert(sizeof(ES_BufferNeeds) == 32, "eight words");

// Combines alignment a with a stage's alignment b: a becomes a * b when a / b
// is below 1, else it stays.  Returns false for a zero alignment, which would
// otherwise divide by zero; the caller refuses such a row.
bool ES_CombineAlign(int32_t& a, int32_t b);

// Adds a stage's row to a chain's sum: counts added, margins the larger,
// alignments combined.  False (sum unchanged) when the row has an alignment
// below 1.
bool ES_AddNeeds(ES_BufferNeeds& sum, const ES_BufferNeeds& row);

// As ES_AddNeeds, but buffer counts take the larger value (stages that never
// run at the same time share their buffers).
bool ES_MaxNeeds(ES_BufferNeeds& sum, const ES_BufferNeeds& row);

// ---------------------------------------------------------------------------
// Operation tables

struct ES_Sink;
struct ES_Codec;

// The nine-slot table at the start of every sink and formatter.
struct ES_SinkOps {
  // At job start; outputDescriptor points at the job's output handle pair.
  int (*StartJob)(ES_Sink* sink, int32_t* outputDescriptor, int32_t reserved);
  int (*EndJob)(ES_Sink* sink, int32_t reserved);
  // Selects set A (flag non-zero) or B; page is the 52-byte page record.
  int (*SetPageMode)(ES_Sink* sink, int32_t flag, const DCP_PageRecord* page);
  int (*EndPageMode)(ES_Sink* sink, int32_t reserved);
  // colour: {colour type, channels, pad position, order}; replayPair: two
  // descriptors of a stored page to read back (or -1); outputPair: the job's
  // output handle or the two page files to write; extra: the renderer's.
  int (*StartPage)(ES_Sink* sink, void* workArea, size_t workSize, int32_t width,
                   int32_t height, const int32_t* colour, int32_t* replayPair,
                   int32_t* outputPair, int32_t* extra);
  int (*EndPage)(ES_Sink* sink);
  ES_SpanLine* (*GetLine)(ES_Sink* sink);
  int (*PutLine)(ES_Sink* sink, ES_SpanLine* line);
  int (*Destroy)(ES_Sink* sink);
};

// Common head of every sink: its table.
struct ES_Sink {
  ES_SinkOps ops;
};

// The nine-slot table at the start of every codec, filter and the page-file
// decoder.
struct ES_CodecOps {
  // context: the job record (SIF sinks) or the page record (ALLA2/LRLE2 formatters).
  int (*SetPageMode)(ES_Codec* codec, int32_t flag, void* context);
  int (*EndPageMode)(ES_Codec* codec, int32_t reserved);
  int (*StartPage)(ES_Codec* codec, int32_t width, int32_t height, const int32_t* colour);
  // Bytes produced for the page (0 or more), negative on failure.
  int (*EndPage)(ES_Codec* codec);
  ES_SpanLine* (*GetLine)(ES_Codec* codec);
  ES_PixelLine* (*GetPixelLine)(ES_Codec* codec);
  // 0 (or bytes written), negative on failure.
  int (*PutLine)(ES_Codec* codec, ES_SpanLine* line);
  int (*PutPixelLine)(ES_Codec* codec, ES_PixelLine* line);
  int (*Destroy)(ES_Codec* codec);
};

// Common head of every codec and filter: the table, then (filters) the next
// stage of the chain.  Codecs leave next NULL.
struct ES_Codec {
  ES_CodecOps ops;
  ES_Codec* next;
};

// ---------------------------------------------------------------------------
// Logging

// Formats a message (at most 1023 characters are kept) and hands it to the
// services' message hook as the text of "EdgeSink : %s".  Texts that come
// from outside go in as arguments of a constant format, never as the format.
void ES_LogMessage(ES_Sys* services, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The message of a failure point: the module's source path and a number that
// identifies the point within it.
inline void ES_LogFatal(ES_Sys* services, const char* module, int point) {
  ES_LogMessage(services, "Fatal Error at %s, %d\n", module, point);
}

// Size of the text buffer of ES_LogMessage, terminator included.
constexpr size_t ES_LOG_BUFFER = 1024;
