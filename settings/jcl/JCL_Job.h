// What the header's parts share while one header is built: the job record
// (context, data files, capability words, the string library's handle),
// the output with its capacity, and the appends that convert every text to
// the header code set.  Internal to the job-control module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dynload/DynLoad.h"
#include "settings/jcl/JCL_Header.h"

struct JCL_JOB {
  JCL_JOB_CONTEXT* context;
  DDD_FILE* mainFile;
  DDD_FILE* linked;
  HMODULE helper;      // the string library, loaded on first use
  uint32_t flags;      // capability word of section 26 ("F")
  uint32_t words[3];   // all capability words
  int deviceClass;
  char* out;
  size_t capacity;
  size_t length;       // bytes written, without the terminator
};

constexpr uint32_t kJclQuoted = 0x40000;  // commands are JOBATTR-wrapped

inline bool jcl_Q(const JCL_JOB* job) { return (job->flags & kJclQuoted) != 0; }
bool jcl_CapBit(const JCL_JOB* job, uint32_t bit);

// Appends (each writes a terminator the next one overwrites): the bytes
// written, JCL_ERR_CONVERT or JCL_ERR_COPY (no room; nothing written).
int32_t jcl_AppendBytes(JCL_JOB* job, const char* bytes, size_t n);
int32_t jcl_AppendText(JCL_JOB* job, const char16_t* text);
int32_t jcl_AppendText(JCL_JOB* job, const std::u16string& text);
int32_t jcl_AppendAnsi(JCL_JOB* job, const char* text);
int32_t jcl_AppendPair(JCL_JOB* job, const char16_t* keyword, const char16_t* value);
int32_t jcl_WriteLineEnd(JCL_JOB* job);
// Undoes appends back to a length (a line that turned out empty).
void jcl_Truncate(JCL_JOB* job, size_t length);

// Setting reads: 1, JCL_ERR_BAD_ID (no such identifier) or JCL_ERR_READ.
int32_t jcl_ReadNumber(const JCL_JOB* job, DDMID id, uint32_t* value);
int32_t jcl_ReadText(const JCL_JOB* job, DDMID id, std::u16string* text);
// The value read as a number, 0 when it cannot be read.
uint32_t jcl_Value(const JCL_JOB* job, DDMID id);
// The value type of an identifier, 0 when unknown.
uint16_t jcl_TypeOf(const JCL_JOB* job, DDMID id);

// Texts placed inside PJL lines lose what could end the line or its
// quoting: CR, LF, other control characters and double quotes (and, for
// fax fields, braces and single quotes).
std::u16string jcl_CleanText(const char16_t* text, bool faxField = false);
std::string jcl_CleanAnsi(const char* text, size_t size);

// ANSI (CP_ACP) forms; false when a character cannot be converted.
bool jcl_ToAnsi(const char16_t* text, std::string* out);
// Cuts an ANSI text to at most limit bytes, keeping double-byte characters
// whole.
void jcl_ClipAnsi(std::string* text, size_t limit);

// The value of one command (keyword K and DDMID D): bytes written, 0 for
// no line, or a negative code.
int32_t jcl_ComposeSetting(JCL_JOB* job, const std::u16string& keyword, DDMID id);
// The booklet attribute line; *offset receives where its field starts.
int32_t jcl_PutBookletTrayLine(JCL_JOB* job, uint32_t* offset);
// The string library's lines (each with its line end).
int32_t jcl_PutHelperLines(JCL_JOB* job);
void jcl_ReleaseHelperLibrary(JCL_JOB* job);
// The fax destination lines when the context holds a selection.
int32_t jcl_PutFaxCommandsIfAny(JCL_JOB* job);
int32_t jcl_PutFaxCommands(JCL_JOB* job);

// Any number setting zero-extended, 0 when it cannot be read.
uint32_t jcl_NumberOf(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id);

struct DDD_LIST;
// The conditions of one command record: 1 when they hold, 0 when not, or a
// negative code.
int32_t jcl_EvalConditions(JCL_JOB* job, DDD_LIST& conditions);
// The tray code the string library is told.
uint16_t jcl_GetTrayCode(JCL_JOB* job);

// A text field of the device mode or settings block: up to its terminator
// or bytes / 2 characters.  Fields may lie at odd offsets, so it is read
// byte by byte.
std::u16string jcl_FieldText(const void* field, uint32_t bytes);
