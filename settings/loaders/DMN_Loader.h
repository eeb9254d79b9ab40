// The document-monitor client: an optional outside library that registers
// each print job with the engine maker's document-monitoring software.  It
// is found through the registry (key "SOFTWARE\Palem\Moorstacks\Client\DocMon"
// of HKLM: the default value names the installed client file, "RdmApi" the
// API library) and bound by name; every forwarder answers 0 when its entry
// is missing, so callers work unchanged without it.
#pragma once

#include <cstdint>

// Job record handed to DMN_SetData: a 604-byte head (count of destinations
// at +4, mode at +8, a value at +12, texts of 260 and 256 bytes at +16 and
// +276) followed by the destinations of 812 bytes each.
constexpr uint32_t kDmnRecordHead = 604;
constexpr uint32_t kDmnDestination = 812;
// The older layout for clients without "RdmSetRdmDataEx": 532-byte head
// and 660-byte destinations.
constexpr uint32_t kDmnOldHead = 532;
constexpr uint32_t kDmnOldDestination = 660;
// More destinations than this are not a job record.
constexpr uint32_t kDmnMaxDestinations = 4096;

using DMN_Session = void*;

// Loads and binds the client and calls its initialisation with argument:
// the session, or NULL when no client is installed or it cannot be bound.
DMN_Session InitializeDocMon(intptr_t argument);
// Uninitialises the client (0 when not bound), frees the library and, with
// the last load, forgets the entries.
int DMN_Unload(DMN_Session session);
int DMN_ExecDocMon(DMN_Session session);
// The client writes 64 bytes of identifier text.
int DMN_CreateJobId(DMN_Session session, char* buffer);
int DMN_CreateClientId(DMN_Session session, char* buffer);
// Hands the job record over, converted to the older layout when the client
// has only the older entry; 0 when unbound or out of memory.
int DMN_SetData(DMN_Session session, const uint8_t* record);
// Converts a job record to the older layout (the block is 532 + 660 x n
// bytes); false for a count beyond kDmnMaxDestinations.  In this 64-bit
// build the word at +528, which held a pointer to the first destination,
// holds that destination's offset from the block (532): a pointer does not
// fit four bytes.
bool DMN_ConvertRecord(const uint8_t* record, uint8_t** oldBlock, uint32_t* oldSize);
// True while a client is bound (tests).
bool DMN_IsBound();
