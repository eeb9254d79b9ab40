// The device-information object: whole tables of a bound printer as
// fixed-layout records, its character sets and job cancelling.
#pragma once

#include <vector>

#include "net/psw/PSWCommon.h"
#include "net/psw/PSWObjects.h"
#include "net/psw/PSWRecords.h"

namespace psw {

class CPSWDeviceInfo final : public IPSWDeviceInfo {
 public:
  CPSWDeviceInfo();
  CPSWDeviceInfo(const CPSWDeviceInfo&) = delete;
  CPSWDeviceInfo& operator=(const CPSWDeviceInfo&) = delete;
  void release() override { delete this; }
  void set_read_community(const char* community) override;
  void set_write_community(const char* community) override;
  int32_t Init(int32_t protocol, const char* address, IPSWPluginUSM* usm, uint32_t timeout_ms, uint32_t retries,
               uint32_t max_message) override;
  int32_t refresh(Table table, int32_t kind, int32_t* count) override;
  int32_t record(Table table, uint32_t index, void* out) const override;
  int32_t printer_info(int32_t* status_and_errors) override;
  int32_t cancel_job(const char* job_id) override;
  int32_t char_set(int32_t kind, int32_t* value) override;

 private:
  ~CPSWDeviceInfo() = default;
  const char* read_community() const { return read_set_ != 0 ? read_community_ : nullptr; }
  int32_t walk(const char* prefix, const uint32_t* columns, size_t count,
               const std::function<int32_t(pmc::IPmsVarBindList*)>& row) const;
  int32_t refresh_storage();
  int32_t refresh_devices();
  int32_t refresh_printer(int32_t* status, int32_t* errors);
  int32_t refresh_input_trays();
  int32_t refresh_output_trays();
  int32_t refresh_toner();
  int32_t refresh_alerts();
  int32_t refresh_jobs(int32_t kind);
  int32_t job_message(const char* name, const char* column, int32_t value, char* out);

  PswTarget target_;
  char read_community_[256] = {};
  uint8_t read_set_ = 0;
  char write_community_[256] = {};
  std::vector<PSWStorageInfo> storage_;
  std::vector<PSWDeviceInfoRecord> devices_;
  std::vector<PSWInputTrayInfo> input_trays_;
  std::vector<PSWOutputTrayInfo> output_trays_;
  std::vector<PSWTonerInfo> toner_;
  std::vector<PSWAlertInfo> alerts_;
  std::vector<PSWJobInfo> jobs_;
  int32_t printer_status_ = 0;
  int32_t printer_errors_ = 0;
  int32_t charset_printer_ = 0;
  int32_t charset_enterprise_ = 0;
};

// The code of a type identifier: the last sub-identifier when the
// identifier lies directly under one of the roots and the number is in one
// of its ranges, else 0.
struct PswTypeRoot {
  const char* root;
  int32_t low[3];
  int32_t high[3];
};
int32_t psw_type_code(const char* oid, const PswTypeRoot* roots, size_t count);
// The job identifier of a name of the job column 10.1.1.7 (at most eight
// octets and a terminator; empty for another name).
void psw_job_id(const char* name, char* out);
// Six big-endian/plain fields of an SNMP DateAndTime value.
PSWDateTime psw_date_time(const uint8_t* octets, uint32_t length);

}  // namespace psw
