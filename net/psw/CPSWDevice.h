// The object behind a handle: the communities, and the option,
// information, discovery and SNMPv3 parameter objects it forwards to.
#pragma once

#include <cstdint>

#include "net/psw/PSWObjects.h"

namespace psw {

// Ties one printer handle to the objects that do its network work and owns them until its
// destructor runs. create_parts must return 0 before find, next, bind or the filter calls, because
// these work through finder_ and usm_. The option and information objects come into being with
// bind, and the three communities are kept here as text until find or bind passes them along.
constexpr int kCommunityRoom = 256;  // 255 characters and a terminator
constexpr int kFilterChars = 63;

class CPSWDevice {
 public:
  // Keeps a reference, so the factories must outlive this object.
  explicit CPSWDevice(const PSWFactories& factories) : factories_(factories) {}
  virtual ~CPSWDevice();
  // Copying is ruled out because two copies would release the same owned objects.
  CPSWDevice(const CPSWDevice&) = delete;
  CPSWDevice& operator=(const CPSWDevice&) = delete;

  // Makes the discovery and parameter objects: 0, or -3.
  int32_t create_parts();

  int32_t command_string(const char* command, const char* text);
  int32_t find(const char* address, int32_t code, int32_t version, const PSWUsmParams& params,
               int32_t timeout_ms, int32_t retries, int32_t* count);
  void add_filter(const char* prefix);
  void clear_filters();
  void reset_position();
  int32_t next(char* address, char* model, char* unused, char* sys_object_id);
  int32_t bind(const char* address, int32_t code, int32_t version, const PSWUsmParams& params,
               int32_t timeout_ms, int32_t retries);

  // Null until bind has made an option object; after a failed model check it is set while info()
  // is null.
  IPSWDevCommOption* option() const { return option_; }
  IPSWDeviceInfo* info() const { return info_; }
  const char* find_community() const { return find_community_; }
  const char* get_community() const { return get_community_; }
  const char* write_community() const { return write_community_; }

 private:
  const PSWFactories& factories_;
  IPSWDevCommOption* option_ = nullptr;
  IPSWFindDevice* finder_ = nullptr;
  char find_community_[kCommunityRoom] = {};
  char get_community_[kCommunityRoom] = {};
  char write_community_[kCommunityRoom] = {};
  IPSWDeviceInfo* info_ = nullptr;
  IPSWPluginUSM* usm_ = nullptr;
};

}  // namespace psw
