// The printer's IEEE 1284 device ID and the binary status block that its
// "STS:" field carries, turned into the port's status values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "langmon/LM_Port.h"

// The decoded status block: 60 bytes, multi-byte fields in host order, in
// a zeroed block of this size.
constexpr size_t kLmStatusRecordSize = 69;
constexpr size_t kLmStatusFieldChars = 82;
// Device IDs are parsed in a copy of at most this many bytes.
constexpr size_t kLmDeviceIdCopy = 2048;

// Full parse of a device ID (MFG/MANUFACTURER, MDL, CMD, STS).
void LmParseDeviceId(const char* text, LmPort* port);
// Only the manufacturer and model fields; flushes when a value changed.
void LmParseDeviceIdNames(const char* text, LmPort* port);
// One value each; 1 when it changed.  text runs to ";" or its end.
int LmSetManufacturer(const char* text, LmPort* port);
int LmSetModel(const char* text, LmPort* port);
int LmSetEmulationInfo(const char* text, LmPort* port);

// text is what follows "STS:"; 1 and the record, or 0 (record untouched).
int LmDecodeStatusBlock(const char* text, uint8_t record[kLmStatusRecordSize]);
// Sets byte 58 from the raw status code and answers the mapped code.
DWORD LmMapStatusCode(uint8_t record[kLmStatusRecordSize]);
// Applies the record to the port; 1 when any value changed.
int LmDispatchStatusBlock(uint8_t record[kLmStatusRecordSize], LmPort* port);

// The option list PrinterOptConfig: query, add (0 when already there),
// remove (an absent list becomes an empty one).
int LmHasOptConfig(WORD key, WORD key2, LmPort* port);
int LmSetOptConfigEntry(WORD key, WORD key2, DWORD value, LmPort* port);
int LmSetOptConfigFromInfo(WORD key, WORD key2, LmPort* port);

// Replaces a list value (4-byte count and elements) when its bytes differ;
// 1 when replaced.  Callers hold the port lock.
int LmReplaceListValue(LmPort* port, const char* name, const void* block, DWORD size);
