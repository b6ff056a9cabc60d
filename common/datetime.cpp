// Date-time values and DOS date-times (see datetime.h).
#define STRSAFE_NO_DEPRECATE
#include "datetime.h"

#include "check.h"

#include <strsafe.h>

#include <string.h>

#include <string>

namespace {

// Converts date-times between separate fields, SYSTEMTIME, FILETIME, packed DOS words and time_t,
// and formats and compares them. Assignments and the Set methods fill the fields and then run
// FixUpIfInconsistent; readers start with ReadyToRead, which writes the current local time into a
// value that is not valid, so even a const call can change the object. Conversions build on one
// another: GetDosDateTime uses GetFileTime, which uses GetSystemTime. Comparisons send both
// operands through RoundToDos, which catches DateOutOfBounds and keeps such a date unrounded.
const char kSourceName[] = "datetime";

// Entry 0 is a filler so that a month number from 1 to 12 indexes directly. February holds 28;
// ValidateDateTime adds the leap day.
const int kMonthDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// FILETIME counts from 1601; the system calls refuse earlier dates, so such
// a value is out of bounds for every conversion that goes through one.
const int kFirstFileTimeYear = 1601;
// The DOS year is a 7-bit offset from 1980, so the last one is 1980 + 127 = 2107.
const int kFirstDosYear = 1980;
const int kLastDosYear = 2107;

// The size includes the terminator, so 100 characters of text fit. locale_text passes this size to
// the system for any work buffer it is given.
const uint32_t kFormatWorkSize = 101;

}  // namespace

// Century years need a multiple of 400: 1900 is not a leap year, 2000 is.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool ValidateDateTime(int year, int month, int day, int hour, int minute, int second,
                      int millisecond) {
  // The month must be checked before it indexes kMonthDays below.
  if (year < 1 || year > 9999 || month < 1 || month > 12)
    return false;
  // February 2024 gives 28 + 1 = 29 days.
  int days = kMonthDays[month] + (month == 2 && IsLeapYear(year) ? 1 : 0);
  return day >= 1 && day <= days && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 &&
         second >= 0 && second <= 59 && millisecond >= 0 && millisecond <= 999;
}

bool DosDateTime::IsValid() const {
  // From the top the bits are year (7), month (4), day (5), hour (5), minute (6) and half the
  // seconds (5). The date word 0x5821 gives 44 + 1980 = 2024, month 1, day 1. A stored 30 in the
  // seconds field means 60 and is rejected.
  return ValidateDateTime(int(value_ >> 25) + kFirstDosYear, int(value_ >> 21) & 0x0F,
                          int(value_ >> 16) & 0x1F, int(value_ >> 11) & 0x1F,
                          int(value_ >> 5) & 0x3F, 2 * int(value_ & 0x1F), 0);
}

// ---------------------------------------------------------------------------
// Construction, assignment and setters

DateTimeValue::DateTimeValue()
    : set_(0), year_(0), month_(0), day_(0), hour_(0), minute_(0), second_(0),
      millisecond_(0) {}

DateTimeValue::DateTimeValue(const SYSTEMTIME& time) : DateTimeValue() { *this = time; }

DateTimeValue::DateTimeValue(int year, int month, int day, int hour, int minute, int second,
                             int millisecond)
    : DateTimeValue() {
  Set(year, month, day, hour, minute, second, millisecond);
}

DateTimeValue::DateTimeValue(uint16_t dosDate, uint16_t dosTime) : DateTimeValue() {
  SetDos(dosDate, dosTime);
}

DateTimeValue::DateTimeValue(const DosDateTime& dos) : DateTimeValue() { *this = dos; }

// Passing the address selects the pointer assignment. If its conversion fails, the zero fields
// from the default constructor remain and the value is unset.
DateTimeValue::DateTimeValue(const FILETIME& time) : DateTimeValue() { *this = &time; }

DateTimeValue::DateTimeValue(uint32_t fileTimeLow, uint32_t fileTimeHigh) : DateTimeValue() {
  SetFileTime(fileTimeLow, fileTimeHigh);
}

DateTimeValue::DateTimeValue(const time_t* seconds) : DateTimeValue() { *this = seconds; }

// This is const because FixUp, which const readers reach, calls it. It checks nothing itself, so
// setters follow it with FixUpIfInconsistent. The day of the week is not taken over; GetDayOfWeek
// computes it.
void DateTimeValue::SetFromSystemTime(const SYSTEMTIME& time) const {
  set_ = 1;
  year_ = time.wYear;
  month_ = time.wMonth;
  day_ = time.wDay;
  hour_ = time.wHour;
  minute_ = time.wMinute;
  second_ = time.wSecond;
  millisecond_ = time.wMilliseconds;
}

DateTimeValue& DateTimeValue::operator=(const DateTimeValue& other) {
  set_ = other.set_;
  year_ = other.year_;
  month_ = other.month_;
  day_ = other.day_;
  hour_ = other.hour_;
  minute_ = other.minute_;
  second_ = other.second_;
  millisecond_ = other.millisecond_;
  FixUpIfInconsistent();
  return *this;
}

DateTimeValue& DateTimeValue::operator=(const SYSTEMTIME& time) {
  SetFromSystemTime(time);
  FixUpIfInconsistent();
  return *this;
}

DateTimeValue& DateTimeValue::operator=(const DosDateTime& dos) {
  // SetDos already applies the fix-up rule, so no second call is needed here.
  SetDos(dos.GetDate(), dos.GetTime());
  return *this;
}

DateTimeValue& DateTimeValue::operator=(const FILETIME* time) {
  TK_ASSERT(time != nullptr);
  SYSTEMTIME fields;
  // A failed conversion leaves the value unset. IsConsistent accepts that, so the time now is
  // filled in only when the value is read.
  if (FileTimeToSystemTime(time, &fields))
    SetFromSystemTime(fields);
  else
    set_ = 0;
  FixUpIfInconsistent();
  return *this;
}

DateTimeValue& DateTimeValue::operator=(const time_t* seconds) {
  TK_ASSERT(seconds != nullptr);
  // An odd second moves up to the next even one, 1001 to 1002, which matches the two-second step
  // of DOS times.
  time_t even = *seconds + (*seconds & 1);
  struct tm* local = localtime(&even);
  // localtime answers null for a time it cannot represent. Its result lives in storage that later
  // calls reuse, so the fields are copied out at once.
  if (local == nullptr) {
    set_ = 0;
  } else {
    set_ = 1;
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become January 2024.
    year_ = local->tm_year + 1900;
    month_ = local->tm_mon + 1;
    day_ = local->tm_mday;
    hour_ = local->tm_hour;
    minute_ = local->tm_min;
    second_ = local->tm_sec;
    millisecond_ = 0;
  }
  FixUpIfInconsistent();
  return *this;
}

// Impossible fields, such as 30 February, raise no error: the closing fix-up replaces the whole
// value by the local time now.
void DateTimeValue::Set(int year, int month, int day, int hour, int minute, int second,
                        int millisecond) {
  set_ = 1;
  year_ = year;
  month_ = month;
  day_ = day;
  hour_ = hour;
  minute_ = minute;
  second_ = second;
  millisecond_ = millisecond;
  FixUpIfInconsistent();
}

void DateTimeValue::SetDos(uint16_t dosDate, uint16_t dosTime) {
  FILETIME fileTime;
  SYSTEMTIME fields;
  // The fields are checked before the system converts them, and both conversions must succeed.
  // Otherwise the value becomes unset, as it does for the DOS value 0, whose month is 0.
  if (DosDateTime(dosDate, dosTime).IsValid() && DosDateTimeToFileTime(dosDate, dosTime, &fileTime) &&
      FileTimeToSystemTime(&fileTime, &fields))
    SetFromSystemTime(fields);
  else
    set_ = 0;
  FixUpIfInconsistent();
}

// Unlike assignment from a FILETIME pointer, a failed conversion here goes to TK_API_CHECK instead
// of leaving the value unset.
void DateTimeValue::SetFileTime(uint32_t low, uint32_t high) {
  FILETIME fileTime;
  fileTime.dwLowDateTime = low;
  fileTime.dwHighDateTime = high;
  SYSTEMTIME fields;
  TK_API_CHECK(FileTimeToSystemTime(&fileTime, &fields));
  SetFromSystemTime(fields);
  FixUpIfInconsistent();
}

void DateTimeValue::SetNow() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  SetFromSystemTime(now);
  FixUpIfInconsistent();
}

// The fields are UTC but nothing in the object records that. Compared with a value from SetNow,
// they are taken as they stand.
void DateTimeValue::SetNowUtc() {
  SYSTEMTIME now;
  ::GetSystemTime(&now);
  SetFromSystemTime(now);
  FixUpIfInconsistent();
}

// Only the flag changes. The old fields stay in memory, but IsValid is now false, so a reader
// replaces them.
void DateTimeValue::Clear() { set_ = 0; }

// This also marks the value as set, so the moment of the first repair stays and later reads agree
// with it.
void DateTimeValue::FixUp() const {
  SYSTEMTIME now;
  GetLocalTime(&now);
  SetFromSystemTime(now);
  TK_ASSERT(IsValid());
}

// Unset counts as consistent but not as valid. This difference lets setters leave a value unset
// while readers fill it in.
bool DateTimeValue::IsConsistent() const { return set_ == 0 || IsValid(); }

bool DateTimeValue::IsValid() const {
  return set_ != 0 &&
         ValidateDateTime(year_, month_, day_, hour_, minute_, second_, millisecond_);
}

// ---------------------------------------------------------------------------
// Readers

int DateTimeValue::GetYear() const {
  ReadyToRead();
  return year_;
}

int DateTimeValue::GetMonth() const {
  ReadyToRead();
  return month_;
}

int DateTimeValue::GetDay() const {
  ReadyToRead();
  return day_;
}

int DateTimeValue::GetHour() const {
  ReadyToRead();
  return hour_;
}

int DateTimeValue::GetMinute() const {
  ReadyToRead();
  return minute_;
}

int DateTimeValue::GetSecond() const {
  ReadyToRead();
  return second_;
}

int DateTimeValue::GetMillisecond() const {
  ReadyToRead();
  return millisecond_;
}

bool DateTimeValue::IsLeapYear() const { return ::IsLeapYear(GetYear()); }

// Zeller's congruence for the Gregorian calendar, with March as month 1 so
// that the leap day ends the counting year.
int DateTimeValue::GetDayOfWeek() const {
  ReadyToRead();
  // January and February belong to the previous year here. For 1 January 2000, y is 1999, c 19, r
  // 99 and m 11; the sum 1 + 28 + 99 + 24 + 95 + 4 is 251, and 251 % 7 is 6, Saturday. The term 5
  // * c equals -2 * c modulo 7 and keeps the sum positive.
  int y = month_ < 3 ? year_ - 1 : year_;
  int c = y / 100, r = y % 100;
  int m = (month_ + 9) % 12 + 1;
  return (day_ + (26 * m - 1) / 10 + r + r / 4 + 5 * c + c / 4) % 7;
}

void DateTimeValue::GetSystemTime(SYSTEMTIME* out) const {
  TK_ASSERT(out != nullptr);
  ReadyToRead();
  out->wYear = WORD(year_);
  out->wMonth = WORD(month_);
  out->wDay = WORD(day_);
  out->wHour = WORD(hour_);
  out->wMinute = WORD(minute_);
  out->wSecond = WORD(second_);
  out->wMilliseconds = WORD(millisecond_);
  out->wDayOfWeek = WORD(GetDayOfWeek());
}

void DateTimeValue::GetFileTime(FILETIME* out) const {
  TK_ASSERT(out != nullptr);
  ReadyToRead();
  // Refused here rather than by the system call, whose failure would end
  // the process for a date that is valid in itself.
  if (year_ < kFirstFileTimeYear)
    throw DateOutOfBounds();
  SYSTEMTIME fields;
  GetSystemTime(&fields);
  TK_API_CHECK(SystemTimeToFileTime(&fields, out));
}

uint64_t DateTimeValue::GetFileTime64() const {
  FILETIME fileTime;
  GetFileTime(&fileTime);
  // The high half is widened before the shift; a 32-bit shift by 32 would be undefined.
  return uint64_t(fileTime.dwHighDateTime) << 32 | fileTime.dwLowDateTime;
}

void DateTimeValue::GetDosDateTime(DosDateTime* out) const {
  TK_ASSERT(out != nullptr);
  ReadyToRead();
  // The system's conversion accepts some years past 2107 and wraps them.
  if (year_ < kFirstDosYear || year_ > kLastDosYear)
    throw DateOutOfBounds();
  FILETIME fileTime;
  GetFileTime(&fileTime);
  WORD date = 0, time = 0;
  // A refusal by the system is reported in the same way as a year outside the range, so RoundToDos
  // handles both with one catch.
  if (!FileTimeToDosDateTime(&fileTime, &date, &time))
    throw DateOutOfBounds();
  *out = DosDateTime(date, time);
}

time_t DateTimeValue::GetTimeT() const {
  ReadyToRead();
  struct tm fields;
  memset(&fields, 0, sizeof(fields));
  // These offsets reverse the ones used when assigning from a time_t.
  fields.tm_year = year_ - 1900;
  fields.tm_mon = month_ - 1;
  fields.tm_mday = day_;
  fields.tm_hour = hour_;
  fields.tm_min = minute_;
  fields.tm_sec = second_;
  // A negative value makes mktime work out itself whether daylight saving time applies on that
  // date.
  fields.tm_isdst = -1;
  time_t seconds = mktime(&fields);
  if (seconds == time_t(-1))
    throw DateOutOfBounds();
  return seconds;
}

void DateTimeValue::RoundToDos(DateTimeValue* out) const {
  TK_ASSERT(out != nullptr);
  // The trip to the DOS form and back drops the milliseconds and leaves an even second. A date
  // without a DOS form is copied with its full resolution.
  try {
    DosDateTime dos;
    GetDosDateTime(&dos);
    *out = DateTimeValue(dos);
  } catch (const DateOutOfBounds&) {
    *out = *this;
  }
}

// ---------------------------------------------------------------------------
// Formatting

namespace {

// The locale's text for one value into a 101-byte work buffer; when the
// system gives no text the result is empty.
void locale_text(bool date, const SYSTEMTIME& fields, uint32_t flags, char* work) {
  int got = date ? GetDateFormatA(LOCALE_USER_DEFAULT, flags, &fields, nullptr, work,
                                  int(kFormatWorkSize))
                 : GetTimeFormatA(LOCALE_USER_DEFAULT, flags, &fields, nullptr, work,
                                  int(kFormatWorkSize));
  // A text too long for the work buffer is checked separately from the other failures, which give
  // an empty text.
  if (got == 0) {
    TK_FITS_CHECK(GetLastError() != ERROR_INSUFFICIENT_BUFFER);
    work[0] = 0;
  }
}

}  // namespace

// The value itself is formatted whatever the caller's buffer: a text that
// does not fit is reported, never replaced by another date.
void DateTimeValue::FormatDate(char* buffer, uint32_t size, uint32_t flags) const {
  TK_ASSERT(buffer != nullptr);
  SYSTEMTIME fields;
  GetSystemTime(&fields);
  char work[kFormatWorkSize];
  locale_text(true, fields, flags, work);
  TK_COPY_CHECK(SUCCEEDED(StringCchCopyA(buffer, size, work)));
}

void DateTimeValue::FormatTime(char* buffer, uint32_t size, uint32_t flags) const {
  TK_ASSERT(buffer != nullptr);
  SYSTEMTIME fields;
  GetSystemTime(&fields);
  char work[kFormatWorkSize];
  locale_text(false, fields, flags, work);
  TK_COPY_CHECK(SUCCEEDED(StringCchCopyA(buffer, size, work)));
}

void DateTimeValue::Format(char* buffer, uint32_t size, int32_t gap, uint32_t dateFlags,
                           uint32_t timeFlags) const {
  TK_ASSERT(buffer != nullptr);
  char date[kFormatWorkSize], time[kFormatWorkSize];
  // FormatDate repairs a value that is not valid, so FormatTime then formats the time of that same
  // moment.
  FormatDate(date, kFormatWorkSize, dateFlags);
  FormatTime(time, kFormatWorkSize, timeFlags);
  // A negative gap counts as no blanks.
  size_t blanks = gap > 0 ? size_t(gap) : 0;
  // This bounds the blanks before a string of that length is allocated, and it also refuses a size
  // of 0.
  TK_COPY_CHECK(blanks < size);
  std::string gapText(blanks, ' ');
  TK_COPY_CHECK(SUCCEEDED(StringCchCopyA(buffer, size, date)));
  TK_COPY_CHECK(SUCCEEDED(StringCchCatA(buffer, size, gapText.c_str())));
  TK_COPY_CHECK(SUCCEEDED(StringCchCatA(buffer, size, time)));
  TK_FITS_CHECK(strlen(buffer) < size);
}

// ---------------------------------------------------------------------------
// Comparison

namespace {

// Both values rounded through their DOS form, then compared field by field.
// For values of FILETIME's range this orders exactly as the FILETIME numbers
// do; it also orders valid dates before 1601, which have no FILETIME.
int compare_rounded(const DateTimeValue& a, const DateTimeValue& b) {
  DateTimeValue ra, rb;
  a.RoundToDos(&ra);
  b.RoundToDos(&rb);
  const int fa[7] = {ra.GetYear(), ra.GetMonth(),  ra.GetDay(),        ra.GetHour(),
                     ra.GetMinute(), ra.GetSecond(), ra.GetMillisecond()};
  const int fb[7] = {rb.GetYear(), rb.GetMonth(),  rb.GetDay(),        rb.GetHour(),
                     rb.GetMinute(), rb.GetSecond(), rb.GetMillisecond()};
  // The fields run from year to millisecond, so the first difference decides the order.
  for (int i = 0; i < 7; i++)
    if (fa[i] != fb[i])
      return fa[i] < fb[i] ? -1 : 1;
  return 0;
}

}  // namespace

// All six operators read their operands through compare_rounded, so an unset operand is given the
// current time by being compared.
bool operator==(const DateTimeValue& a, const DateTimeValue& b) { return compare_rounded(a, b) == 0; }
bool operator!=(const DateTimeValue& a, const DateTimeValue& b) { return compare_rounded(a, b) != 0; }
bool operator<(const DateTimeValue& a, const DateTimeValue& b) { return compare_rounded(a, b) < 0; }
bool operator>(const DateTimeValue& a, const DateTimeValue& b) { return compare_rounded(a, b) > 0; }
bool operator<=(const DateTimeValue& a, const DateTimeValue& b) { return compare_rounded(a, b) <= 0; }
bool operator>=(const DateTimeValue& a, const DateTimeValue& b) { return compare_rounded(a, b) >= 0; }
