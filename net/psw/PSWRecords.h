/* The information records that the record-copy exports write into the
 * caller's memory: little-endian, signed 32-bit numbers, NUL-terminated
 * texts inside their fields and every other byte zero.  Their layout is
 * part of the interface. */
#ifndef VOR_NET_PSW_RECORDS_H
#define VOR_NET_PSW_RECORDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PSWStorageInfo {
  int32_t type; /* 1 to 8 under hrStorageTypes, else 0 */
  int32_t allocation_units;
  int32_t size;
  char description[256];
} PSWStorageInfo;

typedef struct PSWDeviceInfoRecord {
  int32_t type;
  int32_t status;
  char description[256];
} PSWDeviceInfoRecord;

typedef struct PSWInputTrayInfo {
  int32_t type;
  int32_t dim_unit;
  int32_t feed_declared;
  int32_t xfeed_declared;
  int32_t feed_chosen;
  int32_t xfeed_chosen;
  int32_t capacity_unit;
  int32_t max_capacity;
  int32_t current_level;
  int32_t status;
  char media_name[64];
  char name[64];
  char description[256];
  char media_type[64];
  char media_color[64];
} PSWInputTrayInfo;

typedef struct PSWOutputTrayInfo {
  int32_t type;
  int32_t status;
  char name[64];
  char description[256];
} PSWOutputTrayInfo;

typedef struct PSWTonerInfo {
  int32_t supply_unit;
  int32_t max_capacity;
  int32_t level;
  char description[256];
} PSWTonerInfo;

typedef struct PSWAlertInfo {
  int32_t severity;
  int32_t group;
  int32_t group_index;
  int32_t location;
  int32_t code;
  char description[256];
} PSWAlertInfo;

/* Year, month, day, hour, minutes, seconds. */
typedef struct PSWDateTime {
  uint16_t year;
  uint16_t month;
  uint16_t day;
  uint16_t hour;
  uint16_t minutes;
  uint16_t seconds;
} PSWDateTime;

typedef struct PSWJobInfo {
  int32_t kind;
  int32_t state;
  int32_t value10;
  uint32_t unsigned5;
  uint32_t unsigned6;
  char message5[256];
  char message6[256];
  char message7[256];
  char job_id[256];
  char text3[256];
  PSWDateTime time10;
  PSWDateTime time16_4;
  PSWDateTime time16_7;
} PSWJobInfo;

#ifdef __cplusplus
}
#endif

#endif
