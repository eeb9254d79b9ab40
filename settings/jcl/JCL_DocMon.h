// Announcing a print or fax job to the optional document monitor: the
// client and job identifiers it hands out, the job record with its
// destination, and the identity text that the job-control header carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/resmod/ResModule.h"
#include "platform/wintypes/WinTypes.h"
#include "settings/loaders/DMN_Loader.h"
#include "settings/value/DMA_Value.h"

struct DDD_MODEL;

// What the print-time interface knows of the job.
struct JCL_JOB_DESCRIPTION {
  const RSM_Module* resources;   // null: the library's resource module
  HANDLE printer;
  DDD_MODEL* model;
  DRV_DEVMODE* devmode;
  DRV_PRINTER_SETTINGS* settings;
  const char16_t* userName;      // each may be null
  const char16_t* documentName;
  const char16_t* portName;      // null: from the printer
  const char16_t* printerName;   // null: from the printer
  uint32_t fax;                  // non-zero: a fax job
  const void* faxList;           // "DFAX001" block
  uint32_t faxIndex;
  uint32_t destinations;
};

// The job block the announcement is made from (ANSI texts).
constexpr size_t kJclJobBlockSize = 1056;
struct JCL_JOB_BLOCK {
  char jobText[81];
  char port[261];
  char document[261];
  char printer[257];
  char owner[65];
  char reserved[65];
  char faxName[33];
  char faxNumber[33];
};
static_assert(sizeof(JCL_JOB_BLOCK) == kJclJobBlockSize, "job block");
static_assert(offsetof(JCL_JOB_BLOCK, owner) == 860 && offsetof(JCL_JOB_BLOCK, faxNumber) == 1023, "job block");

// Job kinds of the announcement.
constexpr uint32_t kJclKindOther = 0;
constexpr uint32_t kJclKindFax = 1;
constexpr uint32_t kJclKindFaxDelayed = 6;
constexpr uint32_t kJclKindSecure = 8;
constexpr uint32_t kJclKindPin = 9;
constexpr uint32_t kJclKindDelayed = 5;

// The announcement's wire records.
constexpr uint32_t kJclJobRecordSize = 600;
constexpr uint32_t kJclDestinationSize = 812;
constexpr size_t kJclIdentityLimit = 48;

// Results of the registration.
constexpr int kJclDocMonOk = 1;
constexpr int kJclDocMonClientFailed = 3;
constexpr int kJclDocMonTooLong = 5;
constexpr int kJclDocMonMissing = 6;
constexpr int kJclDocMonBadMode = 7;

// The client handle with the identity text (client "." job, at least 48
// bytes of room) on success; null when no monitor is installed or any step
// fails (nothing is announced then).
DMN_Session jcl_BuildJobIdentity(const JCL_JOB_DESCRIPTION* job, char* identity);
// Mode 1 for fax jobs, else 0; the other fields of the announcement.
struct JCL_REGISTRATION {
  uint32_t kind;
  uint32_t value320;
  uint32_t startHour, startMinute;  // kind 5
};
int jcl_RegisterDocMonJob(const JCL_JOB_BLOCK* block, int mode, const JCL_REGISTRATION& reg, char* identity,
                          DMN_Session* session);
// Non-zero when the client can be loaded.
int jcl_DocMonAvailable();
// 6 without a session; 1 when the monitor ran and the client was released,
// 3 otherwise.
int jcl_DocMonCall(DMN_Session session);
// A resource string in the ANSI code page into a zero-filled buffer; 0
// when it is missing.
int jcl_LoadAnsiString(const RSM_Module* module, UINT id, char* buffer, size_t size);
// The two fax texts of one entry (name with a count suffix, number).
bool jcl_GetFaxTexts(const JCL_JOB_DESCRIPTION* job, char* name, char* number);

// The string-table entries the two fax texts are made of; each driver
// keeps its own in its resource texts.
struct JCL_FAX_TEXT_IDS {
  UINT shortNameSuffix;  // "%d" suffix of a name below 25 bytes
  UINT longNameSuffix;
  UINT prefix;           // before the number of a kind-1 entry
  UINT shortTextSuffix;  // after a number text below 29 bytes
  UINT longTextSuffix;   // after a number text cut to 25 bytes
};
constexpr JCL_FAX_TEXT_IDS kJclFaxTextIdsUi = {5140, 5139, 5143, 5142, 5141};
// Both texts of one 742-byte fax entry for a job of destinations
// destinations (each at most 31 bytes, whole characters), the formats
// taken from module (null: the library's resource module).
bool jcl_FormatFaxTexts(const uint8_t* entry, uint32_t destinations, const RSM_Module* module,
                        const JCL_FAX_TEXT_IDS& ids, std::string* name, std::string* number);
