// A port monitor (MONITOR2) whose ports reach a printer over TCP: the job
// bytes go out on one connection whose back channel carries the printer's
// replies, and each device-ID request (control ids 0x16000C, and 0x220414
// with its 2-byte big-endian length prefix) is a short connection of its
// own.  Every connection opens with a 4-byte tag: "JOB\n" or "DID\n".
//
// Ports are configured before they are opened: a port name maps to a
// numeric IPv4 or IPv6 address and a TCP port.  Nothing is resolved by
// name, so a port only ever reaches the address it was given.
//
// A port's connection is its device link: the first session opens it, it
// stays across sessions (the monitor's own status sessions and the
// spooler's jobs share one stream, as on a cable), and it closes with the
// port.  The printer sees one byte stream per link.
//
// Writes wait for room at most the write time-out (SetPortTimeOuts:
// multiplier x bytes + constant; 10000 ms until set) and then move what
// the socket takes, so a printer that throttles its receive window gives
// short writes and, when it takes nothing in time, ERROR_TIMEOUT.  Reads
// wait at most the read constant.  A closed or reset connection is
// WSAECONNRESET.
//
// A fault script per port replaces the outcome of the next writes: a short
// write, a one-byte write, or a failure with a chosen error (ERROR_CANCELLED,
// ERROR_TIMEOUT, ERROR_GEN_FAILURE, WSAECONNRESET, ERROR_PRINT_CANCELLED).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/spoolhost/Winspool.h"

// The port monitor's table and handle (its own InitializePrintMonitor2).
MONITOR2* PMN_Initialize(HANDLE* monitor);

// Maps a port name to host:port ("127.0.0.1", "::1"); false for an address
// that is not numeric.
bool PMN_AddPort(const char16_t* portName, const char* address, int tcpPort);
void PMN_RemovePorts();
// The numeric address a port was given (as PMN_AddPort took it), for the
// programs that reach the same printer another way (the device library's
// network queries); false for a port without one or too little room.
bool PMN_PortAddress(const char16_t* portName, char* address, size_t room);

enum class PMN_Fault { Pass, Half, OneByte, Fail };
struct PMN_FaultStep {
  PMN_Fault kind;
  DWORD error;  // for Fail
};
// Steps used one per write, in order; with repeat, the script starts over.
void PMN_SetFaults(const char16_t* portName, std::vector<PMN_FaultStep> steps, bool repeat);

// Bytes written and writes made on a port since it was configured.
uint64_t PMN_BytesWritten(const char16_t* portName);
