// The MIB-II extension agent's interface as the network library binds it
// by name, and its variable-binding records.  The stand-in (MibAgent.cpp,
// built as libinetmib1.so) serves the interface, address and route columns
// (and ifNumber) from the same tables as the IP-helper stand-in.
//
// Memory: object identifiers and octet strings in a binding list are
// allocated with malloc (the "global allocator") by whoever fills them and
// freed with free by the list's owner.  A GETNEXT query replaces each
// binding's name with the next name in the agent's view and its value with
// that object's value (the old name and value are freed by the agent).
#pragma once

#include <cstdint>

extern "C" {

// Value types.
constexpr uint8_t MIB_INTEGER = 0x02;
constexpr uint8_t MIB_OCTETS = 0x04;
constexpr uint8_t MIB_NULL = 0x05;
constexpr uint8_t MIB_OBJECT_ID = 0x06;
constexpr uint8_t MIB_IPADDRESS = 0x40;
constexpr uint8_t MIB_COUNTER = 0x41;
constexpr uint8_t MIB_GAUGE = 0x42;
constexpr uint8_t MIB_TIMETICKS = 0x43;
constexpr uint8_t MIB_OPAQUE = 0x44;

// Query kinds.
constexpr uint8_t MIB_PDU_GET = 0xA0;
constexpr uint8_t MIB_PDU_GETNEXT = 0xA1;

// Error statuses.
constexpr int32_t MIB_NO_ERROR = 0;
constexpr int32_t MIB_NO_SUCH_NAME = 2;
constexpr int32_t MIB_GEN_ERR = 5;

struct MIB_Oid {
  uint32_t count;
  uint32_t* ids;
};

struct MIB_Octets {
  uint8_t* data;  // an IpAddress holds its 4 bytes in network order
  uint32_t length;
  int32_t dynamic;  // non-zero: allocated with malloc
};

struct MIB_Value {
  uint8_t type;
  union {
    int32_t number;
    uint32_t unsigned_number;
    MIB_Octets octets;
    MIB_Oid oid;
  } u;
};

struct MIB_VarBind {
  MIB_Oid name;
  MIB_Value value;
};

struct MIB_VarBindList {
  MIB_VarBind* list;
  uint32_t count;
};

using PFN_SnmpExtensionInit = int (*)(uint32_t tick, void** event, MIB_Oid* view);
using PFN_SnmpExtensionInitEx = int (*)(MIB_Oid* view);
using PFN_SnmpExtensionQuery = int (*)(uint8_t pdu_type, MIB_VarBindList* list,
                                       int32_t* error_status, int32_t* error_index);
using PFN_SnmpExtensionTrap = int (*)(MIB_Oid* enterprise, int32_t* generic, int32_t* specific,
                                      uint32_t* time_stamp, MIB_VarBindList* list);

}  // extern "C"
