// SNMPv3 parameters: the defaults come from the configuration (never
// logged), the caller's block overrides what it sets.
#include "net/psw/CPSWPluginUSM.h"

#include <cstring>

#include "net/psw/PSWCommon.h"
#include "net/snmp/PmcGetData.h"

namespace psw {

namespace {

bool usable_choice(int32_t v) { return v >= 0 && v <= 2; }

// A text of the block that fills its field is cut at the field's end.
void take_text(char* dst, size_t room, const char* src, size_t src_room) {
  if (src[0] == '\0') return;
  std::memset(dst, 0, room);
  const size_t n = ::strnlen(src, src_room);
  std::memcpy(dst, src, n < room - 1 ? n : room - 1);
}

}  // namespace

CPSWPluginUSM::CPSWPluginUSM() { reset(); }

void CPSWPluginUSM::reset() {
  const pmc::PmsUsmDefaults d = pmc::pms_usm_defaults();
  version_ = -1;
  psw_copy_cut(user_, sizeof user_, d.user.c_str());
  level_ = d.security_level;
  auth_ = d.auth_protocol;
  priv_ = d.priv_protocol;
  psw_copy_cut(auth_pass_, sizeof auth_pass_, d.auth_pass.c_str());
  psw_copy_cut(priv_pass_, sizeof priv_pass_, d.priv_pass.c_str());
  psw_copy_cut(context_, sizeof context_, d.context.c_str());
}

void CPSWPluginUSM::assign(int32_t version, PSWUsmParams p) {
  reset();
  if (usable_choice(version)) version_ = version;
  take_text(user_, sizeof user_, p.user_name, sizeof p.user_name);
  if (usable_choice(p.security_level)) level_ = p.security_level;
  if (usable_choice(p.auth_protocol)) auth_ = p.auth_protocol;
  if (usable_choice(p.priv_protocol)) priv_ = p.priv_protocol;
  take_text(auth_pass_, sizeof auth_pass_, p.auth_pass_phrase, sizeof p.auth_pass_phrase);
  take_text(priv_pass_, sizeof priv_pass_, p.priv_pass_phrase, sizeof p.priv_pass_phrase);
  take_text(context_, sizeof context_, p.context_name, sizeof p.context_name);
}

void CPSWPluginUSM::release() { delete this; }

}  // namespace psw
