// The objects a handle's device object forwards to: the option object,
// the device-information object, the discovery object and the SNMPv3
// parameter object.  Each is released through its first operation.
#pragma once

#include <cstdint>

#include "net/psw/PSWApi.h"

namespace psw {

class IPSWPluginUSM {
 public:
  virtual void release() = 0;
  // Keeps the SNMP version and the parameter block for the handle's
  // requests (an all-zero block: the built-in defaults).
  virtual void set_params(int32_t version, const PSWUsmParams& params) = 0;

 protected:
  ~IPSWPluginUSM() = default;
};

// Device options read by key.
class IPSWDevCommOption {
 public:
  virtual void release() = 0;
  virtual void SetCommunityStr(const char* community) = 0;
  // Binds to the printer and checks its model (-2 for another model).
  virtual int32_t Init(int32_t protocol, const char* address, IPSWPluginUSM* usm,
                       int32_t timeout_ms, int32_t retries, int32_t max_message) = 0;
  virtual int16_t IsSupportedOID(const char* sys_object_id) = 0;
  virtual int32_t RefreshOptions() = 0;
  virtual int32_t GetBoolean(const char* key, uint16_t index, int16_t* flag) = 0;
  virtual int32_t GetInteger(const char* key, uint16_t index, int32_t* value) = 0;
  virtual int32_t GetString(const char* key, uint16_t index, char* buffer) = 0;

 protected:
  ~IPSWDevCommOption() = default;
};

// The information tables.
class IPSWDeviceInfo {
 public:
  enum Table : int { kStorage, kDevice, kInputTray, kOutputTray, kToner, kAlert, kJob };

  virtual void release() = 0;
  virtual void set_read_community(const char* community) = 0;
  virtual void set_write_community(const char* community) = 0;
  virtual int32_t Init(int32_t protocol, const char* address, IPSWPluginUSM* usm,
                       int32_t timeout_ms, int32_t retries, int32_t max_message) = 0;
  // Refreshes a table and gives its row count (KIND: the job list kind).
  virtual int32_t refresh(Table table, int32_t kind, int32_t* count) = 0;
  virtual int32_t record(Table table, int32_t index, void* out) = 0;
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
  virtual int32_t find(const char* address, int32_t protocol, IPSWPluginUSM* usm,
                       int32_t timeout_ms, int32_t retries, int32_t* count) = 0;
  virtual void add_filter(const char* prefix) = 0;
  virtual void clear_filters() = 0;
  virtual void reset_position() = 0;
  // 1 and the next found device copied out, 0 when none is left.
  virtual int32_t next(char* address, char* model, char* unused, char* sys_object_id) = 0;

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
