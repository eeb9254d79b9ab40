// The fixed table of parameter-block names that the halftone, tone-scaling
// and edge-enhancement modules carry: 97 records of 26 bytes, a 24-character
// name padded with underscores (no terminator), then the record's position
// as a 16-bit big-endian index.  No operation of the library looks names up
// in it; it is kept for the engine's tools, which read it from the library.
#pragma once

#include <array>
#include <cstdint>

constexpr int SIF_PARAM_NAME_LENGTH = 24;
constexpr int SIF_PARAM_RECORD_BYTES = 26;
constexpr int SIF_PARAM_RECORDS = 97;

using SIF_ES_ParamRecord = std::array<uint8_t, SIF_PARAM_RECORD_BYTES>;

// The table, records in index order.
const std::array<SIF_ES_ParamRecord, SIF_PARAM_RECORDS>& SIF_ES_ParamDirectory();
