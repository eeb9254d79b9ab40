// The replay of recorded commands: one segment of a stored page read from
// the page store (the command context's segment state is the cursor) and
// each command run again through the command layer.
#pragma once

#include <cstdint>

#include "gfx/cmd/CMD_Context.h"

struct STOREREADER {
  uint8_t* data;       // the read buffer, or for a while a caller's destination
  uint32_t size;       // valid bytes in data
  uint32_t position;   // next byte to read
  CMDCTX* context;
  uint16_t readSize;   // bytes asked for per refill
  int status;          // 0 running, -1 read error, -2 end of data, -3 bad command
  uint32_t taken;      // argument bytes read by the current handler
};

constexpr int kRplReadSize = 1024;

// 0 at the end of the segment's data, -1 read error, -3 an unknown opcode,
// data ending inside a command or a glyph record of an unknown kind or
// shorter than its counts, -4 a command that failed.
int rpl_PlayStore(CMDCTX* ctx, uint16_t readSize, uint8_t* buffer);

int rpl_Refill(STOREREADER* r);
int rpl_ReadU8(STOREREADER* r, uint8_t* out);
int rpl_ReadU16(STOREREADER* r, uint16_t* out);
int rpl_ReadU24(STOREREADER* r, uint32_t* out);
int rpl_ReadU32(STOREREADER* r, uint32_t* out);
int rpl_ReadGrey(STOREREADER* r, uint32_t* out);
int rpl_ReadBytes(STOREREADER* r, void* destination, uint32_t n);
int rpl_ReadU16Array(STOREREADER* r, uint16_t* values, uint32_t n);
// The number of bytes read, or -1.
int rpl_ReadVarInt(STOREREADER* r, int32_t* out);
int rpl_ReadSpanDelta(STOREREADER* r, int32_t out[3]);
// Bytes left in the segment: those in the buffer and those still stored.
uint64_t rpl_Remaining(const STOREREADER* r);
