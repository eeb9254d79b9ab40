// The exported option classes: a printer's configuration read over SNMP
// and given out by key name.  Outside software may derive from them, so
// the protected operations are exported too.
#pragma once

#include <cstdint>

#include "net/psw/PSWObjects.h"

namespace psw {

// Keeps a printer's settings in fixed-size members and offers them by key name through const
// get_option overloads that differ in the type of the value. CPSWDevice::bind shows the order of
// use: SetCommunityStr first when there is a community, then Init, and destroy in place of delete
// when the object is dropped. The base leaves the model check pure, so a concrete class such as
// CPSWMoselDorviOption decides which sysObjectID values it accepts. Device and tray tables are
// arrays of 50 and 20 rows, each beside a count.
struct PswTarget;

class PSW_CLASS_EXPORT CPSWDevCommOption : public IPSWDevCommOption {
 public:
  CPSWDevCommOption();
  // A copy duplicates the character arrays and tables but shares the texts behind the security
  // name, pass phrase and context pointers, so those texts must outlive both objects.
  CPSWDevCommOption(const CPSWDevCommOption&) = default;
  CPSWDevCommOption& operator=(const CPSWDevCommOption&) = default;
  ~CPSWDevCommOption() override;

  void destroy() override;
  void SetCommunityStr(const char* community) override;
  int32_t refresh_options() override;
  int32_t Init(int32_t protocol, const char* address, IPSWPluginUSM* usm, uint32_t timeout_ms, uint32_t retries,
               uint32_t max_message) override;
  bool is_supported_OID(const char* sys_object_id) override = 0;
  // Being const, the four lookups cannot fill the tables themselves; what they find there was
  // stored earlier by a non-const method.
  int32_t get_option(const char* key, const char** text, int32_t index) const override;
  int32_t get_option(const char* key, uint32_t* value, int32_t index) const override;
  int32_t get_option(const char* key, int32_t* value, int32_t index) const override;
  int32_t get_option(const char* key, bool* value, int32_t index) const override;

  // Size code and feed direction of measured tray dimensions.
  static void MediaDimensionToMediumSize(int32_t unit, int32_t feed, int32_t cross_feed, int32_t* size,
                                         int32_t* direction);
  // Capacity in sheets and level in percent.
  static void ConvertMediumLevel(int32_t unit, int32_t maximum, int32_t current, int32_t* capacity,
                                 int32_t* level);

 protected:
  int32_t refresh_system_attributes();
  int32_t get_sysLocation();
  int32_t refresh_hrdevice_table();
  int32_t refresh_input_tray_table();
  int32_t refresh_output_tray_table();
  int32_t refresh_memory_size();
  int32_t refresh_storage_info();
  int32_t refresh_prt_media_table();
  int32_t refresh_netware_attributes();
  void initialize_data();
  int32_t parse_version_value();
  bool has_device_index(int32_t index) const;

  // Where the requests go, with the community when one was set.
  void fill_target(struct PswTarget* target) const;
  // The separate flag lets an empty community that was set on purpose differ from none at all,
  // which gives null.
  const char* community() const { return community_set_ != 0 ? community_ : nullptr; }

  int32_t protocol_ = 0;
  char address_[64] = {};
  uint16_t port_ = 0;
  uint32_t timeout_ms_ = 0;
  uint32_t retries_ = 0;
  uint32_t max_message_ = 0;
  // Starts at -1 because 0 is itself the protocol's number for SNMPv1.
  int32_t snmp_version_ = -1;
  const char* security_name_ = nullptr;
  int32_t security_level_ = 0;
  int32_t auth_protocol_ = 0;
  int32_t priv_protocol_ = 0;
  const char* auth_pass_phrase_ = nullptr;
  const char* priv_pass_phrase_ = nullptr;
  const char* context_name_ = nullptr;
  char community_[256] = {};
  uint8_t community_set_ = 0;
  char rom_version_[64] = {};
  char sys_name_[256] = {};
  char sys_location_[256] = {};
  char netware_name_[256] = {};
  uint8_t duplex_ = 0;
  uint8_t manual_feed_ = 0;
  uint8_t offset_stacking_ = 0;
  uint8_t device105_running_ = 0;
  uint8_t device108_running_ = 0;
  uint8_t hard_disk_ = 0;
  uint8_t ram_disk_ = 0;
  uint8_t last_output_not_centre_ = 0;
  int32_t memory_kb_ = 0;
  int32_t version_major_ = 0;
  int32_t version_minor_ = 0;
  int32_t version_patch_ = 0;

  struct DeviceRow {
    int32_t index;
    int32_t status;
    char description[64];
  };
  struct InputTrayRow {
    int32_t row;
    int32_t type;
    int32_t media_size;
    int32_t media_direction;
    int32_t max_capacity;
    int32_t level;
    int32_t feed_chosen;
    int32_t xfeed_chosen;
    char name[64];
    char model[64];
    char description[256];
    char media_type[256];
  };
  struct OutputTrayRow {
    int32_t row;
    int32_t type;
    int32_t offset_stacking;
  };
  // Number of rows in use in devices_, at most 50; the two tray tables pair a count with 20 rows
  // in the same way.
  int32_t device_count_ = 0;
  DeviceRow devices_[50] = {};
  int32_t input_count_ = 0;
  InputTrayRow inputs_[20] = {};
  int32_t output_count_ = 0;
  OutputTrayRow outputs_[20] = {};
};

// The supported models only: Init reads the printer's sysObjectID.
class PSW_CLASS_EXPORT CPSWMoselDorviOption : public CPSWDevCommOption {
 public:
  CPSWMoselDorviOption();
  CPSWMoselDorviOption(const CPSWMoselDorviOption&) = default;
  CPSWMoselDorviOption& operator=(const CPSWMoselDorviOption&) = default;
  ~CPSWMoselDorviOption() override;

  int32_t Init(int32_t protocol, const char* address, IPSWPluginUSM* usm, uint32_t timeout_ms, uint32_t retries,
               uint32_t max_message) override;
  // Fills in the base's pure function; without it this class would be abstract and could not be
  // created.
  bool is_supported_OID(const char* sys_object_id) override;
  // The four overloads are redeclared together because a get_option in this class hides those of
  // the base; one left out could not be called directly on a CPSWMoselDorviOption.
  int32_t get_option(const char* key, const char** text, int32_t index) const override;
  int32_t get_option(const char* key, uint32_t* value, int32_t index) const override;
  int32_t get_option(const char* key, int32_t* value, int32_t index) const override;
  int32_t get_option(const char* key, bool* value, int32_t index) const override;

 protected:
  int32_t is_supported_device();

  char sys_object_id_[256] = {};
};

}  // namespace psw
