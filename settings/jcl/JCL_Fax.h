// Fax destination command lines: one "@FANU=" (plain) or "@FAEN="
// (encoded) line per destination of the fax list, with the number, its
// dial prefix and a chain of braced fields, ended by CR LF.
#pragma once

#include <cstdint>
#include <string>

#include "settings/value/DMA_Value.h"

// The dial prefixes of one job, read from its settings.
struct FAX_DIAL_PREFIX {
  uint32_t enabled;            // DDMID 4111
  std::u16string first;        // 5141
  uint32_t firstFlag;          // 5142
  std::u16string second;       // 5143
  uint32_t secondFlag;         // 5144
  uint32_t noPrefixFlag;       // 5145
};

constexpr int kFaxFormPlain = 1;
constexpr int kFaxFormEncoded = 2;

void fax_ReadDialPrefix(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, FAX_DIAL_PREFIX* out);

// Builds the line of one 742-byte entry: 1 with the line in *output and its
// length in *outLength; 0 otherwise (*outLength 0 when it does not fit the
// capacity, -1 when a field group is too long or a field is refused).
int fax_BuildCommand(int form, const uint8_t* entry, const FAX_DIAL_PREFIX& prefix, uint32_t capacity, int wrap,
                     int alreadyEncoded, std::string* output, int32_t* outLength);
// The text in the ANSI code page: braces 0 replaces the output and answers
// its length; otherwise "{" text "}" is appended and the answer is the
// text's length + 2.  0 when the text cannot be converted.
uint16_t fax_AppendField(int braces, const char16_t* text, std::string* output);
// "1,23" -> "00010023": fields of one or two characters padded to four; 0
// for a field of another length or a result beyond 80 characters.
int fax_ExpandDigitList(const char16_t* text, std::u16string* output);
// The UTF-16 text of an entry slot, read only up to the slot's end.
std::u16string fax_SlotText(const uint8_t* entry, uint32_t offset, uint32_t bytes);

// A new GlobalAlloc'ed ANSI (CP_ACP) copy and its length in bytes without
// the terminator; 0 on failure (nothing handed out).
int sys_ToAnsi(char** out, const char16_t* text, uint32_t* length);
// A new GlobalAlloc'ed UTF-16 copy and its length in characters with the
// terminator; 0 on failure.
int sys_ToWide(const char* text, char16_t** out, uint32_t* length);
