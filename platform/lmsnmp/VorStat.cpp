// The language monitor's SNMP library, libvorstat.so: the two factories
// the monitor looks up by their plain names, over the network library's
// request object and its list of answered rows.
#include "net/snmp/PmcGetData.h"

extern "C" {

__attribute__((visibility("default"))) pmc::IPmcGetData* pmc_create_get_data(int32_t* code) {
  return pmc::pmc_create_get_data(code);
}

__attribute__((visibility("default"))) pmc::IPmcPtrList* pms_create_pdu_list(int32_t* code) {
  return pmc::pms_create_pdu_list(code);
}

}  // extern "C"
