// The SNMPv3 parameter object of a handle.
#pragma once

#include "net/psw/PSWObjects.h"

namespace psw {

// Keeps one set of SNMPv3 parameters for PswTarget::set to read. Each assign starts again from the
// configured defaults, so nothing of an earlier call survives. The text getters return pointers
// into the object's own fields, so those texts end with release.
class PSW_CLASS_EXPORT CPSWPluginUSM final : public IPSWPluginUSM {
 public:
  // Holds the defaults (the configured SNMPv3 values, version -1).
  CPSWPluginUSM();
  void assign(int32_t version, PSWUsmParams params) override;
  void release() override;
  int32_t snmp_version() const override { return version_; }
  const char* security_name() const override { return user_; }
  int32_t security_level() const override { return level_; }
  int32_t auth_protocol() const override { return auth_; }
  int32_t priv_protocol() const override { return priv_; }
  const char* auth_pass_phrase() const override { return auth_pass_; }
  const char* priv_pass_phrase() const override { return priv_pass_; }
  const char* context_name() const override { return context_; }

 private:
  void reset();

  // Stays -1 unless assign is given a version from 0 to 2.
  int32_t version_ = -1;
  char user_[64] = {};
  int32_t level_ = 0;
  int32_t auth_ = 0;
  int32_t priv_ = 0;
  char auth_pass_[64] = {};
  char priv_pass_[64] = {};
  char context_[512] = {};
};

}  // namespace psw
