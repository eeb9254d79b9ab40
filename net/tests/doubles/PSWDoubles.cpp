// Recording doubles of the device object's parts.
#include "net/tests/doubles/PSWDoubles.h"

#include <cstring>
#include <new>

namespace psw_doubles {

namespace {

// Stands in for the objects that a device object creates through its factory table. The doubles
// write the calls worth checking, with their arguments, as text lines into one shared journal, and
// answer with fixed values or with what the test has put there. They live on the heap and delete
// themselves in release() or destroy(), so a pointer is dead after that call. The journal lasts as
// long as the process, so a test has to reset it to be free of earlier events.
void Log(const std::string& e) { journal().events.push_back(e); }

class Usm final : public psw::IPSWPluginUSM {
 public:
  void assign(int32_t version, PSWUsmParams p) override {
    Log("usm.set " + std::to_string(version) + " " + p.user_name);
  }
  void release() override { delete this; }
  int32_t snmp_version() const override { return 0; }
  const char* security_name() const override { return ""; }
  int32_t security_level() const override { return 0; }
  int32_t auth_protocol() const override { return 0; }
  int32_t priv_protocol() const override { return 0; }
  const char* auth_pass_phrase() const override { return ""; }
  const char* priv_pass_phrase() const override { return ""; }
  const char* context_name() const override { return ""; }
};

class Option final : public psw::IPSWDevCommOption {
 public:
  // The live count shows whether the owner destroyed what it made. Resetting the journal while an
  // option exists sets the count to 0, and the later destructor takes it to -1.
  Option() { ++journal().live_options; }
  ~Option() override { --journal().live_options; }
  void destroy() override { delete this; }
  void SetCommunityStr(const char* c) override { Log(std::string("option.community ") + c); }
  int32_t refresh_options() override { return 0; }
  int32_t Init(int32_t protocol, const char* address, psw::IPSWPluginUSM* usm, uint32_t, uint32_t,
               uint32_t max) override {
    Log("option.Init " + std::to_string(protocol) + " " + address + (usm ? " usm " : " - ") +
        std::to_string(max));
    address_ = address;
    // The answer is not used up: it holds for each later Init until the test changes it.
    return journal().option_init;
  }
  bool is_supported_OID(const char* oid) override {
    // Compares only as many characters as oid has, so a leading part such as "1.3.6.1.4.1" is
    // supported and a longer "1.3.6.1.4.1.61619.1" is not. Before Init the stored address is empty
    // and the answer is false.
    return address_ == "10.0.0.1" && std::strncmp("1.3.6.1.4.1.61619", oid, std::strlen(oid)) == 0;
  }
  // The text points into this object and is good only until the next Init or destroy().
  int32_t get_option(const char*, const char** t, int32_t) const override {
    *t = address_.c_str();
    return 0;
  }
  int32_t get_option(const char*, uint32_t*, int32_t) const override { return -5; }
  // Hands the index back as the value, so a test can see that it was passed through unchanged.
  int32_t get_option(const char*, int32_t* v, int32_t index) const override {
    *v = index;
    return 0;
  }
  int32_t get_option(const char*, bool* f, int32_t) const override {
    *f = true;
    return 0;
  }

 private:
  std::string address_;
};

class Info final : public psw::IPSWDeviceInfo {
 public:
  Info() { ++journal().live_infos; }
  ~Info() { --journal().live_infos; }
  void release() override { delete this; }
  void set_read_community(const char* c) override { Log(std::string("info.read ") + c); }
  void set_write_community(const char* c) override { Log(std::string("info.write ") + c); }
  int32_t Init(int32_t protocol, const char* address, psw::IPSWPluginUSM*, uint32_t, uint32_t,
               uint32_t) override {
    Log("info.Init " + std::to_string(protocol) + " " + address);
    address_ = address;
    return journal().info_init;
  }
  // The address kept by Init goes into the event to show which device was read. The count of 2
  // agrees with record(), which accepts the indexes 0 and 1.
  int32_t refresh(Table t, int32_t kind, int32_t* count) override {
    Log("info.refresh " + std::to_string(t) + " " + std::to_string(kind) + " " + address_);
    *count = 2;
    return 0;
  }
  int32_t record(Table, uint32_t index, void*) const override { return index < 2 ? 0 : -11; }
  int32_t printer_info(int32_t* p) override {
    p[0] = 3;
    p[1] = 0;
    return 0;
  }
  int32_t cancel_job(const char* id) override {
    Log(std::string("info.cancel ") + id);
    return 0;
  }
  // The answer depends on the kind, 106 for 0 and 107 for 1, so a mixed-up kind shows in the
  // result.
  int32_t char_set(int32_t kind, int32_t* v) override {
    *v = 106 + kind;
    return 0;
  }

 private:
  std::string address_;
};

class Find final : public psw::IPSWFindDevice {
 public:
  void release() override { delete this; }
  void set_community(const char* c) override { Log(std::string("find.community ") + c); }
  int32_t create_request(int32_t protocol, const char* address, psw::IPSWPluginUSM*, uint32_t, uint32_t,
                         uint32_t) override {
    Log("find " + std::to_string(protocol) + " " + address);
    return 0;
  }
  int32_t send(int32_t* count) override {
    *count = 0;
    return 0;
  }
  // Keeps just the latest filter, outside the event list, and clear_filters() does not empty it.
  void add_filter(const char* p) override { journal().last_filter = p; }
  void clear_filters() override { Log("find.clear"); }
  void reset_position() override { Log("find.reset"); }
  int32_t next(char*, char*, char*, char*) override { return 0; }
};

psw::IPSWDevCommOption* MakeOption() { return new (std::nothrow) Option; }
psw::IPSWDeviceInfo* MakeInfo() { return new (std::nothrow) Info; }
psw::IPSWFindDevice* MakeFind() { return new (std::nothrow) Find; }
// A null here looks to the caller like a failed allocation, which is how a test reaches that path.
psw::IPSWPluginUSM* MakeUsm() { return journal().fail_usm ? nullptr : new (std::nothrow) Usm; }

}  // namespace

Journal& journal() {
  static Journal j;
  return j;
}

const psw::PSWFactories& factories() {
  static const psw::PSWFactories f{MakeOption, MakeInfo, MakeFind, MakeUsm};
  return f;
}

}  // namespace psw_doubles
