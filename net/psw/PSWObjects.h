// The objects a handle's device object forwards to: the option object,
// the device-information object, the discovery object and the SNMPv3
// parameter object.  The option and parameter interfaces are exported with
// a fixed slot order that outside software relies on.
#pragma once

#include <cstdint>

#include "net/psw/PSWApi.h"

namespace psw {

#define PSW_CLASS_EXPORT __attribute__((visibility("default")))

// The user-based security values (and the SNMP version) of every request
// of one handle.  Text results point into the object: valid while it lives
// and until the next assign.
class PSW_CLASS_EXPORT IPSWPluginUSM {
 public:
  // Resets every value to its default, then takes what is usable of
  // VERSION and PARAMS.
  virtual void assign(int32_t version, PSWUsmParams params) = 0;
  virtual void release() = 0;
  virtual int32_t snmp_version() const = 0;
  virtual const char* security_name() const = 0;
  virtual int32_t security_level() const = 0;
  virtual int32_t auth_protocol() const = 0;
  virtual int32_t priv_protocol() const = 0;
  virtual const char* auth_pass_phrase() const = 0;
  virtual const char* priv_pass_phrase() const = 0;
  virtual const char* context_name() const = 0;
  virtual ~IPSWPluginUSM() = default;
};

// Device options read by key.
class PSW_CLASS_EXPORT IPSWDevCommOption {
 public:
  virtual void destroy() = 0;
  virtual void SetCommunityStr(const char* community) = 0;
  virtual int32_t refresh_options() = 0;
  // PROTOCOL is an address protocol (1 UDP over IPv4, 2 IPX, 4 UDP over
  // IPv6).
  virtual int32_t Init(int32_t protocol, const char* address, IPSWPluginUSM* usm, uint32_t timeout_ms,
                       uint32_t retries, uint32_t max_message) = 0;
  virtual bool is_supported_OID(const char* sys_object_id) = 0;
  virtual int32_t get_option(const char* key, const char** text, int32_t index) const = 0;
  virtual int32_t get_option(const char* key, uint32_t* value, int32_t index) const = 0;
  virtual int32_t get_option(const char* key, int32_t* value, int32_t index) const = 0;
  virtual int32_t get_option(const char* key, bool* value, int32_t index) const = 0;
  virtual ~IPSWDevCommOption() = default;
};

// The information tables.
class IPSWDeviceInfo {
 public:
  enum Table : int { kStorage, kDevice, kInputTray, kOutputTray, kToner, kAlert, kJob };

  virtual void release() = 0;
  virtual void set_read_community(const char* community) = 0;
  virtual void set_write_community(const char* community) = 0;
  virtual int32_t Init(int32_t protocol, const char* address, IPSWPluginUSM* usm, uint32_t timeout_ms,
                       uint32_t retries, uint32_t max_message) = 0;
  // Refreshes a table and gives its row count (KIND: the job list kind).
  virtual int32_t refresh(Table table, int32_t kind, int32_t* count) = 0;
  virtual int32_t record(Table table, uint32_t index, void* out) const = 0;
  virtual int32_t printer_info(int32_t* status_and_errors) = 0;
  virtual int32_t cancel_job(const char* job_id) = 0;
  virtual int32_t char_set(int32_t kind, int32_t* value) = 0;

 protected:
  ~IPSWDeviceInfo() = default;
};

// Discovery by broadcast.
class IPSWFindDevice {
 public:
  virtual void release() = 0;
  virtual void set_community(const char* community) = 0;
  virtual void add_filter(const char* prefix) = 0;
  virtual void clear_filters() = 0;
  virtual void reset_position() = 0;
  // 1 and the next found device copied out, 0 when none is left.
  virtual int32_t next(char* address, char* model, char* unused, char* sys_object_id) = 0;
  virtual int32_t create_request(int32_t protocol, const char* address, IPSWPluginUSM* usm, uint32_t timeout_ms,
                                 uint32_t retries, uint32_t max_message) = 0;
  virtual int32_t send(int32_t* count) = 0;

 protected:
  ~IPSWFindDevice() = default;
};

// How a device object makes its objects; each returns NULL without memory.
struct PSWFactories {
  IPSWDevCommOption* (*option)();
  IPSWDeviceInfo* (*info)();
  IPSWFindDevice* (*find)();
  IPSWPluginUSM* (*usm)();
};

// The library's own objects.
const PSWFactories& psw_default_factories();

}  // namespace psw
