// Placeholders for the option, information, discovery and SNMPv3
// parameter objects until the SNMP request layer exists: every operation
// that would reach a printer answers -5 (not supported), so binding
// answers -5 and discovery finds nothing.
#include <new>

#include "net/psw/PSWObjects.h"

namespace psw {

namespace {

// Fills the factory table with objects that hold no state and do no network work: setters ignore
// their arguments, requests return kPending at once, and output parameters stay unwritten.
// PSWObjects.cpp defines the same psw_default_factories, so one program can link only one of the
// two.
constexpr int32_t kPending = -5;

class PendingUsm final : public IPSWPluginUSM {
 public:
  // The Make functions below allocate with new, so the object deletes itself here and the caller's
  // pointer is dead afterwards.
  void release() override { delete this; }
  void set_params(int32_t, const PSWUsmParams&) override {}
};

class PendingOption final : public IPSWDevCommOption {
 public:
  void release() override { delete this; }
  void SetCommunityStr(const char*) override {}
  int32_t Init(int32_t, const char*, IPSWPluginUSM*, int32_t, int32_t, int32_t) override {
    return kPending;
  }
  int16_t IsSupportedOID(const char*) override { return kPending; }
  int32_t RefreshOptions() override { return kPending; }
  int32_t GetBoolean(const char*, uint16_t, int16_t*) override { return kPending; }
  int32_t GetInteger(const char*, uint16_t, int32_t*) override { return kPending; }
  int32_t GetString(const char*, uint16_t, char*) override { return kPending; }
};

class PendingInfo final : public IPSWDeviceInfo {
 public:
  void release() override { delete this; }
  void set_read_community(const char*) override {}
  void set_write_community(const char*) override {}
  int32_t Init(int32_t, const char*, IPSWPluginUSM*, int32_t, int32_t, int32_t) override {
    return kPending;
  }
  int32_t refresh(Table, int32_t, int32_t*) override { return kPending; }
  int32_t record(Table, int32_t, void*) override { return kPending; }
  int32_t printer_info(int32_t*) override { return kPending; }
  int32_t cancel_job(const char*) override { return kPending; }
  int32_t char_set(int32_t, int32_t*) override { return kPending; }
};

class PendingFind final : public IPSWFindDevice {
 public:
  void release() override { delete this; }
  void set_community(const char*) override {}
  int32_t find(const char*, int32_t, IPSWPluginUSM*, int32_t, int32_t, int32_t*) override {
    return kPending;
  }
  void add_filter(const char*) override {}
  void clear_filters() override {}
  void reset_position() override {}
  // Zero means that no device is left, not an error, so a loop over found devices ends at once;
  // the four text buffers stay unwritten.
  int32_t next(char*, char*, char*, char*) override { return 0; }
};

// The nothrow form keeps the factory contract: an exhausted heap gives a null pointer, not an
// exception.
IPSWDevCommOption* MakeOption() { return new (std::nothrow) PendingOption; }
IPSWDeviceInfo* MakeInfo() { return new (std::nothrow) PendingInfo; }
IPSWFindDevice* MakeFind() { return new (std::nothrow) PendingFind; }
IPSWPluginUSM* MakeUsm() { return new (std::nothrow) PendingUsm; }

}  // namespace

const PSWFactories& psw_default_factories() {
  // A function-local static gives every caller the same table, and the reference stays valid until
  // the program exits.
  static const PSWFactories f{MakeOption, MakeInfo, MakeFind, MakeUsm};
  return f;
}

}  // namespace psw
