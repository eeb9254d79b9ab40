// The device object.
#include "net/psw/CPSWDevice.h"

#include <cstring>

#include "net/psw/PSWApi.h"
#include "net/psw/PSWCommon.h"

namespace psw {

// Carries out the calls made on one handle by passing them to discovery, option, information and
// SNMPv3 parameter objects obtained from the factories and owned here. Discovery runs
// create_parts, then find, then repeated next calls; binding replaces the option and information
// objects and sets both up for one printer. The single usm_ object serves both paths and is
// assigned anew by find and by bind before it is handed on. Communities stored through
// command_string take effect at the next find or bind.
CPSWDevice::~CPSWDevice() {
  if (option_ != nullptr) option_->destroy();
  if (finder_ != nullptr) finder_->release();
  if (info_ != nullptr) info_->release();
  // Released last, after the objects that were handed it.
  if (usm_ != nullptr) usm_->release();
}

// When the second factory fails, finder_ stays set and the destructor releases it.
int32_t CPSWDevice::create_parts() {
  finder_ = factories_.find();
  if (finder_ == nullptr) return -3;
  usm_ = factories_.usm();
  if (usm_ == nullptr) return -3;
  return 0;
}

int32_t CPSWDevice::command_string(const char* command, const char* text) {
  char* field = nullptr;
  if (std::strcmp(command, "CmdSetCommunityGetOption") == 0) field = get_community_;
  else if (std::strcmp(command, "CmdSetCommunityFind") == 0) field = find_community_;
  else if (std::strcmp(command, "CmdSetCommunityWrite") == 0) field = write_community_;
  else return -5;
  psw_copy_cut(field, kCommunityRoom, text);
  return 0;
}

int32_t CPSWDevice::find(const char* address, int32_t code, int32_t version,
                         const PSWUsmParams& params, int32_t timeout_ms, int32_t retries,
                         int32_t* count) {
  int32_t protocol = 0;
  if (PSWMapProtocol(code, &protocol) != 0) return -2;
  if (protocol != kProtocolIpv4 && protocol != kProtocolIpx && protocol != kProtocolIpv6) return -5;
  if (address == nullptr) address = protocol == kProtocolIpv6 ? "ff02::1" : "255.255.255.255";
  usm_->assign(version, params);
  if (find_community_[0] != '\0') finder_->set_community(find_community_);
  const int32_t r = finder_->create_request(protocol, address, usm_, static_cast<uint32_t>(timeout_ms),
                                            static_cast<uint32_t>(retries), 0);
  if (r != 0) return r;
  return finder_->send(count);
}

void CPSWDevice::add_filter(const char* prefix) {
  // Cuts the prefix to 63 characters, with one more place for the terminator.
  char cut[kFilterChars + 1];
  psw_copy_cut(cut, sizeof cut, prefix);
  finder_->add_filter(cut);
}

void CPSWDevice::clear_filters() { finder_->clear_filters(); }
void CPSWDevice::reset_position() { finder_->reset_position(); }

int32_t CPSWDevice::next(char* address, char* model, char* unused, char* sys_object_id) {
  return finder_->next(address, model, unused, sys_object_id);
}

int32_t CPSWDevice::bind(const char* address, int32_t code, int32_t version,
                         const PSWUsmParams& params, int32_t timeout_ms, int32_t retries) {
  int32_t protocol = 0;
  // Tested before anything is dropped, so an unknown protocol code leaves the earlier binding in
  // place.
  if (PSWMapProtocol(code, &protocol) != 0) return -2;
  // The earlier binding goes as a whole: an information object left from
  // it would go on answering for the earlier printer after a failed bind.
  if (option_ != nullptr) option_->destroy();
  option_ = nullptr;
  if (info_ != nullptr) info_->release();
  info_ = nullptr;
  option_ = factories_.option();
  if (option_ == nullptr) return -3;
  usm_->assign(version, params);
  // The community has to be in place before Init, which may already query the printer, as a model
  // check does.
  if (get_community_[0] != '\0') option_->SetCommunityStr(get_community_);
  // A model check that fails leaves the new option object bound, so that
  // PSWIsSupportedOID can still tell what was found at the address.
  const auto wait = static_cast<uint32_t>(timeout_ms);
  const auto tries = static_cast<uint32_t>(retries);
  int32_t r = option_->Init(protocol, address, usm_, wait, tries, 0);
  // A return here leaves option_ set and info_ null, so users of info() must expect null.
  if (r != 0) return r;
  info_ = factories_.info();
  if (info_ == nullptr) return -3;
  if (get_community_[0] != '\0') info_->set_read_community(get_community_);
  if (write_community_[0] != '\0') info_->set_write_community(write_community_);
  return info_->Init(protocol, address, usm_, wait, tries, 0);
}

}  // namespace psw
