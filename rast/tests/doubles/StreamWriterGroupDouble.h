// Stands in for the job controller's writer stream group: each member is a
// byte vector in memory, and a chosen write can be made to fail.
#pragma once

#include <cstdint>
#include <vector>

#include "rast/stream/ES_Stream.h"

struct StreamWriterGroupDouble {
  ES_StreamGroup pub;  // first, so the double is an ES_StreamGroup
  int32_t capacity = 5;
  int32_t active = 0;
  bool open = false;
  std::vector<std::vector<uint8_t>> streams;   // bytes written since the last open
  std::vector<int32_t> writeSizes;             // every write, in order
  std::vector<int32_t> writeStreams;           // the stream of every write
  int failWrite = -1;   // this write (0-based, counted over all writes) fails
  bool failOpen = false;
  bool failClose = false;
  int opens = 0;
  int closes = 0;

  explicit StreamWriterGroupDouble(int32_t capacity = 5);
  ES_StreamGroup* group() { return &pub; }
};
