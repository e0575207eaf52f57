// The system library's clock commands: Wait, the catalog commands, dates
// and times in GetDate's forms and their comparison, from the platform's
// clock and local time.
#include "runtime/systemcommands.h"

#include <strings.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "base/errorcodes.h"
#include "base/errorinfo.h"
#include "base/numconv.h"
#include "engine/argcheck.h"
#include "engine/attributes.h"
#include "engine/commandargs.h"
#include "engine/errormessages.h"
#include "engine/errors.h"
#include "engine/libraries.h"
#include "engine/runstate.h"
#include "engine/vmapi.h"
#include "platform/vkos_events.h"
#include "platform/vkos_time.h"
#include "runtime/context.h"
#include "runtime/systemlib.h"

namespace systemlib {

namespace {

// Units of Wait.
constexpr int32_t kUnitSeconds = 0;
// Wait's default unit; each tick counts as 20 ms, and any unit other than seconds or ticks is
// taken as milliseconds.
constexpr int32_t kUnitTicks = 2;
// Which part of the date GetDateNum gives.
constexpr int32_t kDateYear = 0, kDateMonth = 1, kDateDay = 2, kDateTime = 3;

// Indexed by the 0-based month: DateText writes these names, and CompareDateTexts matches them
// without regard to case.
const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Local time for the current clock second, broken into fields by the platform.
vkLocalTime Now() { return vkosLocalTime(int64_t(std::time(nullptr))); }

}  // namespace

int cmdWait(vkState* L) {
  CheckArgCount(L, 1, 2);
  const int32_t n = IntArg(L, 1);
  const int32_t unit = OptIntArg(L, 2, kUnitTicks);
  if (n < 1) return 0;
  // Computed in 64 bits so large counts cannot overflow, then capped at INT32_MAX: Wait 3 in
  // seconds gives 3000 ms, and Wait 5 in ticks gives 100 ms.
  const int64_t ms = unit == kUnitSeconds ? int64_t(n) * 1000 : unit == kUnitTicks ? int64_t(n) * 20 : n;
  vkosWaitMillis(L, int32_t(ms > INT32_MAX ? INT32_MAX : ms));
  return 0;
}

int cmdOpenCatalog(vkState* L) {
  CheckArgCount(L, 1, 2);
  vmCheckString(L, 1, nullptr);
  return 0;  // no catalogs of this kind on this platform
}

int cmdCloseCatalog(vkState* L) {
  CheckArgCount(L, 0, 0);
  return 0;
}

// The number argument is checked and dropped, and the string argument is pushed back unchanged.
int cmdGetCatalogString(vkState* L) {
  CheckArgCount(L, 2, 2);
  IntArg(L, 1);
  vmPushString(L, vmCheckString(L, 2, nullptr));
  return 1;
}

int cmdGetDate(vkState* L) {
  CheckArgCount(L, 0, 1);
  // Form 0 uses the platform's short date text; any other form uses DateText's fixed dd-Mon-20yy
  // hh:mm:ss layout.
  if (OptIntArg(L, 1, 0) == 0) {
    std::string text;
    vkosFormatDateTime(VKOS_DATE_SHORT, &text);
    vmPushString(L, text.c_str());
    return 1;
  }
  const vkLocalTime t = Now();
  vmPushString(L, DateText(t.day, t.month, t.year, t.hours, t.minutes, t.seconds).c_str());
  return 1;
}

int cmdGetTime(vkState* L) {
  CheckArgCount(L, 0, 1);
  const vkLocalTime t = Now();
  char text[16];
  // A nonzero argument adds seconds, giving hh:mm:ss instead of hh:mm.
  if (OptIntArg(L, 1, 0) != 0)
    std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d", t.hours, t.minutes, t.seconds);
  else
    std::snprintf(text, sizeof text, "%.2d:%.2d", t.hours, t.minutes);
  vmPushString(L, text);
  return 1;
}

int cmdGetWeekday(vkState* L) {
  CheckArgCount(L, 0, 0);
  std::string text;
  vkosFormatDateTime(VKOS_WEEKDAY, &text);
  vmPushString(L, text.c_str());
  return 1;
}

int cmdGetDateNum(vkState* L) {
  CheckArgCount(L, 1, 1);
  const int32_t which = IntArg(L, 1);
  const vkLocalTime t = Now();
  double value = 0;
  switch (which) {
    // The month field is 0-based, so it gets +1; the time is packed as hhmmss, so 14:05:09 gives
    // 140509; an unknown selector pushes 0.
    case kDateYear: value = 2000 + t.year % 100; break;
    case kDateMonth: value = t.month + 1; break;
    case kDateDay: value = t.day; break;
    case kDateTime: value = t.hours * 10000 + t.minutes * 100 + t.seconds; break;
    default: break;
  }
  vmPushNumber(L, value);
  return 1;
}

int cmdCompareDates(vkState* L) {
  CheckArgCount(L, 2, 3);
  const std::string a = vmCheckString(L, 1, nullptr);
  const std::string b = vmCheckString(L, 2, nullptr);
  const int32_t result = CompareDateTexts(a, b, OptIntArg(L, 3, 0) != 0);
  // A malformed text becomes the command's error instead of a result; otherwise 0 means equal, 1
  // means the first is later and 2 means the second is later.
  if (result == kErrDateFormat) return result;
  vmPushNumber(L, result);
  return 1;
}

}  // namespace systemlib

std::string DateText(int32_t day, int32_t month, int32_t year, int32_t hours, int32_t minutes, int32_t seconds) {
  char text[48];
  // A month outside 0..11 is written as Jan, and the year is brought into 0..99 even when
  // negative, so -1 gives 99.
  std::snprintf(text, sizeof text, "%.2d-%s-20%.2d %.2d:%.2d:%.2d", day, systemlib::kMonthNames[month < 0 || month > 11 ? 0 : month],
                ((year % 100) + 100) % 100, hours, minutes, seconds);
  return text;
}

int32_t CompareDateTexts(const std::string& a, const std::string& b, bool dateOnly) {
  // 11 characters fit dd-Mon-yyyy, and 20 add a space and hh:mm:ss.
  const size_t length = dateOnly ? 11 : 20;
  if (a.size() != length || b.size() != length) return kErrDateFormat;
  // Each text as its fields, most significant first; the month by its name.
  auto fields = [&](const std::string& t, int32_t out[6]) {
    int32_t month = -1;
    for (int m = 0; m < 12; m++)
      if (strncasecmp(t.c_str() + 3, systemlib::kMonthNames[m], 3) == 0) month = m;
    if (month < 0) return false;
    auto number = [&](size_t at, size_t n, int32_t* v) {
      *v = 0;
      for (size_t i = at; i < at + n; i++) {
        if (t[i] < '0' || t[i] > '9') return false;
        *v = *v * 10 + (t[i] - '0');
      }
      return true;
    };
    // The out array holds year, month, day, hours, minutes and seconds; the year comes from four
    // digits at offset 7, the day from two at offset 0.
    if (!number(7, 4, &out[0]) || !number(0, 2, &out[2])) return false;
    out[1] = month + 1;
    if (t[2] != '-' || t[6] != '-') return false;
    // The day is checked against the length of that month in that year, with the month passed
    // 0-based.
    if (out[2] < 1 || out[2] > vkosDaysInMonth(out[0], month)) return false;
    if (dateOnly) return true;
    if (t[11] != ' ' || t[14] != ':' || t[17] != ':') return false;
    if (!number(12, 2, &out[3]) || !number(15, 2, &out[4]) || !number(18, 2, &out[5])) return false;
    return out[3] <= 23 && out[4] <= 59 && out[5] <= 59;
  };
  int32_t x[6] = {}, y[6] = {};
  if (!fields(a, x) || !fields(b, y)) return kErrDateFormat;
  // Fields are compared from most significant down; for date-only texts the comparison stops after
  // the day.
  for (int i = 0; i < (dateOnly ? 3 : 6); i++)
    if (x[i] != y[i]) return x[i] > y[i] ? 1 : 2;
  return 0;
}
