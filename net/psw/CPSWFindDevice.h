// Discovery of the supported printers by one broadcast.
#pragma once

#include "net/psw/PSWCommon.h"
#include "net/psw/PSWObjects.h"

namespace psw {

// One model table row; a table ends at a row without a name.
struct PSWModelEntry {
  const char* sys_object_id;
  const char* model;
};
const PSWModelEntry* psw_model_table();
// The first entry that SYS_OBJECT_ID equals or continues after a dot.
const PSWModelEntry* psw_match_model(const PSWModelEntry* table, const char* sys_object_id);

constexpr int kFilterSlots = 50;
constexpr int kFoundField = 64;

struct CPSWFoundDevice {
  char sys_object_id[kFoundField] = {};
  char model[kFoundField] = {};
  char address[kFoundField] = {};
  CPSWFoundDevice* next = nullptr;
};

class CPSWFindDevice final : public IPSWFindDevice {
 public:
  CPSWFindDevice() = default;
  CPSWFindDevice(const CPSWFindDevice&) = delete;
  CPSWFindDevice& operator=(const CPSWFindDevice&) = delete;
  void release() override { delete this; }
  void set_community(const char* community) override;
  void add_filter(const char* prefix) override;
  void clear_filters() override;
  void reset_position() override;
  int32_t next(char* address, char* model, char* unused, char* sys_object_id) override;
  int32_t create_request(int32_t protocol, const char* address, IPSWPluginUSM* usm, uint32_t timeout_ms,
                         uint32_t retries, uint32_t max_message) override;
  int32_t send(int32_t* count) override;
  // As send, with another model table.
  int32_t send(const PSWModelEntry* table, int32_t* count);

 private:
  ~CPSWFindDevice();
  void drop_found();
  bool passes_filters(const char* sys_object_id) const;

  pmc::IPmcFindDeviceSnmp* request_ = nullptr;
  struct FoundList {
    int32_t count = 0;
    int32_t position = 0;
    CPSWFoundDevice* head = nullptr;
  };
  FoundList* found_ = nullptr;
  char filters_[kFilterSlots][kFoundField] = {};
  const PSWModelEntry* table_ = nullptr;
  char community_[256] = {};
};

}  // namespace psw
