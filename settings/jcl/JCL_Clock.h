// The clock the job-control texts read: local calendar time for the
// header's date, time and start-time values, and seconds since 1970 for
// the document monitor's registration.  Tests pin it to one moment.
#pragma once

#include <cstdint>

struct JCL_LOCAL_TIME {
  int year, month, day;  // month 1-12
  int hour, minute, second;
};

// The current local time.
void jcl_GetLocalTime(JCL_LOCAL_TIME* now);
// Seconds since 1 January 1970 (UTC).
int64_t jcl_GetUnixTime();
// Pins both answers (null: back to the real clock).
void jcl_SetFixedClock(const JCL_LOCAL_TIME* local, int64_t unixTime);
// The calendar date one day after the given one, with month and year
// rolling over.
void jcl_NextDay(JCL_LOCAL_TIME* t);
