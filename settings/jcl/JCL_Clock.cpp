// Local time for the job-control texts, with a pinned moment for tests.
#include "settings/jcl/JCL_Clock.h"

#include <ctime>
#include <mutex>

namespace {

// Answers with calendar time and epoch seconds, either from the system clock or from the pair
// pinned by jcl_SetFixedClock. The lock covers the flag and both pinned values, so a reader never
// sees half of a change; the real clock is read after it is released. jcl_NextDay works on the
// caller's date alone and needs no lock.
std::mutex g_clkClockLock;
bool g_clkFixed = false;
JCL_LOCAL_TIME g_clkFixedLocal{};
int64_t g_clkFixedUnix = 0;

bool ClkIsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

void jcl_GetLocalTime(JCL_LOCAL_TIME* now) {
  if (now == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(g_clkClockLock);
    if (g_clkFixed) {
      *now = g_clkFixedLocal;
      return;
    }
  }
  const time_t t = time(nullptr);
  struct tm tm {};
  localtime_r(&t, &tm);
  *now = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

int64_t jcl_GetUnixTime() {
  {
    std::lock_guard<std::mutex> hold(g_clkClockLock);
    if (g_clkFixed) return g_clkFixedUnix;
  }
  return static_cast<int64_t>(time(nullptr));
}

void jcl_SetFixedClock(const JCL_LOCAL_TIME* local, int64_t unixTime) {
  std::lock_guard<std::mutex> hold(g_clkClockLock);
  g_clkFixed = local != nullptr;
  if (local != nullptr) g_clkFixedLocal = *local;
  // Stored even when unpinning, but not read while g_clkFixed is false.
  g_clkFixedUnix = unixTime;
}

void jcl_NextDay(JCL_LOCAL_TIME* t) {
  if (t == nullptr) return;
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A month outside 1 to 12 counts as 31 days long, which keeps the table index in range.
  const int m = t->month >= 1 && t->month <= 12 ? t->month : 1;
  const int last = kDays[m - 1] + (m == 2 && ClkIsLeap(t->year) ? 1 : 0);
  if (++t->day > last) {
    t->day = 1;
    if (++t->month > 12) {
      t->month = 1;
      ++t->year;
    }
  }
}
