// Per-thread last-error value, as the system's own functions report it.
#pragma once

#include <cstdint>

#include "platform/lasterror/SocketCodes.h"

constexpr uint32_t ERROR_SUCCESS = 0;
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
constexpr uint32_t ERROR_INVALID_HANDLE = 6;
constexpr uint32_t ERROR_INVALID_DATA = 13;
constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr uint32_t ERROR_OUTOFMEMORY = 14;
constexpr uint32_t ERROR_WRITE_FAULT = 29;
constexpr uint32_t ERROR_READ_FAULT = 30;
constexpr uint32_t ERROR_NOT_SUPPORTED = 50;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
constexpr uint32_t ERROR_MOD_NOT_FOUND = 126;
constexpr uint32_t ERROR_PROC_NOT_FOUND = 127;
constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
constexpr uint32_t ERROR_MORE_DATA = 234;
constexpr uint32_t ERROR_NO_MORE_ITEMS = 259;
constexpr uint32_t ERROR_FILE_EXISTS = 80;
constexpr uint32_t ERROR_INVALID_LEVEL = 124;
constexpr uint32_t ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr uint32_t ERROR_CANCELLED = 1223;
constexpr uint32_t ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr uint32_t ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
constexpr uint32_t ERROR_UNKNOWN_PRINTER_DRIVER = 1797;
constexpr uint32_t ERROR_INVALID_PRINTER_NAME = 1801;
constexpr uint32_t ERROR_PRINTER_ALREADY_EXISTS = 1802;
constexpr uint32_t ERROR_INVALID_FORM_NAME = 1902;
constexpr uint32_t ERROR_OLD_WIN_VERSION = 1150;
constexpr uint32_t ERROR_KEY_DELETED = 1018;
constexpr uint32_t ERROR_BAD_ARGUMENTS = 160;
constexpr uint32_t ERROR_FILE_TOO_LARGE = 223;

// The calling thread's last error (ERROR_SUCCESS until something sets it).
extern "C" uint32_t GetLastError();
extern "C" void SetLastError(uint32_t code);

// Codes of the spooler, port and socket paths.
constexpr uint32_t ERROR_GEN_FAILURE = 31;
constexpr uint32_t ERROR_PRINT_CANCELLED = 63;
constexpr uint32_t ERROR_BUFFER_OVERFLOW = 111;
constexpr uint32_t ERROR_BUSY = 170;
constexpr uint32_t ERROR_TIMEOUT = 1460;
constexpr uint32_t ERROR_INVALID_PRINT_MONITOR = 3007;
constexpr uint32_t ERROR_NOT_OWNER = 288;
constexpr uint32_t ERROR_INVALID_FUNCTION = 1;
constexpr uint32_t ERROR_NO_MORE_FILES = 18;
// The graphics engine's refusal of a driver built for another interface level.
constexpr uint32_t ERROR_BAD_DRIVER_LEVEL = 119;
// A print job's data type that the spooler does not take.
constexpr uint32_t ERROR_INVALID_DATATYPE = 1804;
