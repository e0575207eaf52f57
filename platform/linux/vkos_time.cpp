// Time on POSIX: gettimeofday for time values (or a test's clock),
// localtime_r and mktime for dates (mktime only after every field was
// checked, since it would quietly carry an impossible day into the next
// month), strftime in the user's LC_TIME for the locale's texts, sysconf for
// the memory size.
#include "platform/vkos_time.h"

#include <locale.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "platform/linux/platform_state.h"
#include "platform/vkos_files.h"

namespace {

// Returned by vkosUtf8ToUcs4 for any malformed input, always after its output was emptied.
constexpr int kErrUtf8 = 1003;
constexpr uint32_t kMicrosPerSecond = 1000000;

// Formats [t] with [format] in the user's LC_TIME and returns it as
// ISO 8859-1 (characters it has no room for stay as UTF-8 bytes).
std::string LocaleText(const char* format, const struct tm& t) {
  // Zeroed, and strftime returns 0 when the text does not fit in 64 bytes, so such a text comes
  // back empty rather than cut.
  char buffer[64] = {};
  // The empty locale name takes LC_TIME from the environment; where that locale cannot be made,
  // strftime formats in the process's current locale instead.
  locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  size_t n = user ? strftime_l(buffer, sizeof buffer, format, &t, user) : strftime(buffer, sizeof buffer, format, &t);
  if (user) freelocale(user);
  std::string text(buffer, n);
  // When the conversion yields nothing, the text is returned as the UTF-8 that strftime made.
  if (auto latin = vkosUtf8ToLatin1(text.c_str())) return *latin;
  return text;
}

// Reads the system clock directly, not the test clock that vkosGetTimeValue honours.
struct tm NowLocal() {
  time_t now = time(nullptr);
  struct tm t {};
  localtime_r(&now, &t);
  return t;
}

}  // namespace

void vkosGetTimeValue(vkTimeValue* out) {
  // A test clock gives microseconds in one number: 5250000 splits into 5 seconds and 250000
  // microseconds.
  if (gPlatform.clock.wallNow) {
    const int64_t now = gPlatform.clock.wallNow();
    out->seconds = static_cast<uint32_t>(now / kMicrosPerSecond);
    out->micros = static_cast<uint32_t>(now % kMicrosPerSecond);
    return;
  }
  timeval tv{};
  gettimeofday(&tv, nullptr);
  out->seconds = static_cast<uint32_t>(tv.tv_sec);
  out->micros = static_cast<uint32_t>(tv.tv_usec);
}

// Subtracts with a borrow: 10 s 200000 µs minus 3 s 700000 µs borrows a second, giving 1200000 -
// 700000 = 500000 µs and 6 s. Expects a not earlier than b, since the seconds are unsigned.
void vkosSubTimeValue(vkTimeValue* a, const vkTimeValue* b) {
  uint32_t micros = a->micros;
  uint32_t seconds = a->seconds - b->seconds;
  if (micros < b->micros) {
    micros += kMicrosPerSecond;
    seconds--;
  }
  a->seconds = seconds;
  a->micros = micros - b->micros;
}

// Both micro parts are below one million, so their sum stays below two million and a single carry
// suffices: 0.6 s plus 0.7 s gives 1 s 300000 µs.
void vkosAddTimeValue(vkTimeValue* a, const vkTimeValue* b) {
  uint32_t micros = a->micros + b->micros;
  uint32_t seconds = a->seconds + b->seconds;
  if (micros >= kMicrosPerSecond) {
    micros -= kMicrosPerSecond;
    seconds++;
  }
  a->seconds = seconds;
  a->micros = micros;
}

int vkosCmpTimeValue(const vkTimeValue* a, const vkTimeValue* b) {
  if (a->seconds != b->seconds) return a->seconds < b->seconds ? -1 : 1;
  if (a->micros != b->micros) return a->micros < b->micros ? -1 : 1;
  return 0;
}

double vkosGetTimeSeconds() {
  vkTimeValue t;
  vkosGetTimeValue(&t);
  return t.seconds + t.micros / 1e6;
}

// The month stays zero-based as in struct tm, while the year becomes the full year.
vkLocalTime vkosLocalTime(int64_t seconds) {
  time_t when = static_cast<time_t>(seconds);
  struct tm t {};
  localtime_r(&when, &t);
  vkLocalTime out;
  out.seconds = t.tm_sec;
  out.minutes = t.tm_min;
  out.hours = t.tm_hour;
  out.day = t.tm_mday;
  out.month = t.tm_mon;
  out.year = t.tm_year + 1900;
  return out;
}

// The month is zero-based, so 1 is February; 2000 is a leap year, because it divides by 400, but
// 1900 is not. A month outside 0 to 11 gives 0 days.
int32_t vkosDaysInMonth(int32_t year, int32_t month) {
  static const int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 0 || month > 11) return 0;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return kDays[month] + (month == 1 && leap ? 1 : 0);
}

bool vkosMakeTime(const vkLocalTime& f, int64_t* seconds) {
  // Day 31 of month 3 (April) fails here, since April has 30 days; a leap second of 60 fails
  // below.
  if (f.month < 0 || f.month > 11 || f.day < 1 || f.day > vkosDaysInMonth(f.year, f.month)) return false;
  if (f.hours < 0 || f.hours > 23 || f.minutes < 0 || f.minutes > 59 || f.seconds < 0 || f.seconds > 59)
    return false;
  if (f.year < 1900 || f.year > 9999) return false;
  struct tm t {};
  t.tm_sec = f.seconds;
  t.tm_min = f.minutes;
  t.tm_hour = f.hours;
  t.tm_mday = f.day;
  t.tm_mon = f.month;
  t.tm_year = f.year - 1900;
  // -1 lets mktime decide whether daylight saving applies on that date.
  t.tm_isdst = -1;
  // Cleared because -1 is also a real time, one second before 1970; only -1 with errno set counts
  // as failure.
  errno = 0;
  const time_t when = mktime(&t);
  if (when == static_cast<time_t>(-1) && errno != 0) return false;
  *seconds = static_cast<int64_t>(when);
  return true;
}

void vkosFormatDateTime(int32_t kind, std::string* text, std::string* second) {
  const struct tm t = NowLocal();
  char buffer[32];
  switch (kind) {
    case VKOS_DATE_SHORT:
      *text = LocaleText("%x", t);
      break;
    case VKOS_DATE_AND_TIME:
      // The month is printed one-based and the year as two digits: 7 March 2024 gives "03-07-24".
      std::snprintf(buffer, sizeof buffer, "%.2d-%.2d-%.2d", t.tm_mon + 1, t.tm_mday, (t.tm_year + 1900 - 2000) % 100);
      *text = buffer;
      if (second) {
        std::snprintf(buffer, sizeof buffer, "%.2d:%.2d:%.2d", t.tm_hour, t.tm_min, t.tm_sec);
        *second = buffer;
      }
      break;
    case VKOS_TIME:
      std::snprintf(buffer, sizeof buffer, "%.2d:%.2d:%.2d", t.tm_hour, t.tm_min, t.tm_sec);
      *text = buffer;
      break;
    case VKOS_WEEKDAY:
      *text = LocaleText("%A", t);
      break;
    // An unknown kind empties the text and leaves the second text as it was.
    default:
      text->clear();
      break;
  }
}

bool vkosIsGraphChar(int c) {
  // Masked to one byte so that isgraph gets a value from 0 to 255; any byte above 127 counts as
  // visible whatever the locale.
  c &= 0xFF;
  return c > 127 || std::isgraph(c) != 0;
}

uint32_t vkosGetPhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || size <= 0) return 0;
  const unsigned long long bytes = static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(size);
  // Capped to fit 32 bits: 8 GiB of memory reports 4294967295 bytes.
  return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

std::unique_ptr<vkOSMutex> vkosCreateMutex() { return std::make_unique<vkOSMutex>(); }

int vkosUtf8ToUcs4(const char* bytes, size_t length, std::vector<uint32_t>* out) {
  out->clear();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  size_t i = 0;
  // A leading byte order mark is skipped and never decoded.
  if (length >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) i = 3;
  while (i < length) {
    const unsigned char lead = p[i];
    uint32_t code;
    size_t extra;
    uint32_t least;
    if (lead < 0x80) {
      out->push_back(lead);
      i++;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      code = lead & 0x1F, extra = 1, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      code = lead & 0x0F, extra = 2, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      code = lead & 0x07, extra = 3, least = 0x10000;
    } else {
      out->clear();
      return kErrUtf8;
    }
    // Counts the bytes after the lead; since i < length this cannot wrap.
    if (length - i - 1 < extra) {
      out->clear();
      return kErrUtf8;
    }
    for (size_t k = 1; k <= extra; k++) {
      if ((p[i + k] & 0xC0) != 0x80) {
        out->clear();
        return kErrUtf8;
      }
      // For E2 82 AC, the code goes 0x2, then 0x82, then 0x20AC.
      code = (code << 6) | (p[i + k] & 0x3F);
    }
    // The least value rejects overlong forms, such as E0 80 80, which decodes to 0, below 0x800;
    // surrogates and anything past 10FFFF fail too.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      out->clear();
      return kErrUtf8;
    }
    out->push_back(code);
    i += extra + 1;
  }
  return 0;
}
