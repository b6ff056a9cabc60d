// DateTimeValue: a calendar date and time of day with a set/unset flag, and
// DosDateTime: the packed 32-bit DOS form of Zip headers and FAT.
//
// A DateTimeValue carries no time zone: it holds the fields it was given.
// Values from find records and SetNow are local times; values made from a
// FILETIME directly keep the FILETIME's own (UTC) fields.
//
// The fix-up rule: a value that is set with impossible fields is replaced by
// the local time now wherever it is made or assigned, and a value that is
// not valid (unset included) is replaced by the local time now when it is
// read. So readers never see garbage, and reading an unset value sets it.
//
// Comparisons work at the two-second resolution of the DOS form: both
// operands are rounded through it first (values outside the DOS range keep
// their full resolution).
#pragma once

#include <windows.h>

#include <stdint.h>
#include <time.h>

class DateTimeError {};
class DateOutOfBounds : public DateTimeError {};

bool IsLeapYear(int year);
bool ValidateDateTime(int year, int month, int day, int hour, int minute, int second,
                      int millisecond);

class DosDateTime {
 public:
  DosDateTime() : value_(0) {}
  explicit DosDateTime(uint32_t value) : value_(value) {}
  DosDateTime(uint16_t date, uint16_t time) : value_(uint32_t(date) << 16 | time) {}
  DosDateTime(const DosDateTime&) = default;
  DosDateTime& operator=(const DosDateTime&) = default;
  ~DosDateTime() = default;

  uint32_t GetValue() const { return value_; }
  uint16_t GetDate() const { return uint16_t(value_ >> 16); }
  uint16_t GetTime() const { return uint16_t(value_); }
  // Years 1980-2107; the value 0 (month 0) is not valid.
  bool IsValid() const;

 private:
  uint32_t value_;
};

class DateTimeValue {
 public:
  DateTimeValue();
  DateTimeValue(const SYSTEMTIME& time);
  DateTimeValue(int year, int month, int day, int hour, int minute, int second,
                int millisecond);
  DateTimeValue(uint16_t dosDate, uint16_t dosTime);
  explicit DateTimeValue(const DosDateTime& dos);
  explicit DateTimeValue(const FILETIME& time);
  DateTimeValue(uint32_t fileTimeLow, uint32_t fileTimeHigh);
  explicit DateTimeValue(const time_t* seconds);
  DateTimeValue(const DateTimeValue&) = default;
  ~DateTimeValue() = default;

  DateTimeValue& operator=(const DateTimeValue& other);
  DateTimeValue& operator=(const SYSTEMTIME& time);
  DateTimeValue& operator=(const DosDateTime& dos);
  DateTimeValue& operator=(const FILETIME* time);
  DateTimeValue& operator=(const time_t* seconds);
  void Set(int year, int month, int day, int hour, int minute, int second, int millisecond);
  void SetDos(uint16_t dosDate, uint16_t dosTime);
  void SetFileTime(uint32_t low, uint32_t high);
  void SetNow();
  void SetNowUtc();
  void Clear();

  bool IsConsistent() const;
  bool IsValid() const;

  // Readers: each first replaces a value that is not valid by the time now.
  int GetYear() const;
  int GetMonth() const;
  int GetDay() const;
  int GetHour() const;
  int GetMinute() const;
  int GetSecond() const;
  int GetMillisecond() const;
  int GetDayOfWeek() const;  // 0 = Sunday
  void GetSystemTime(SYSTEMTIME* out) const;
  void GetFileTime(FILETIME* out) const;
  uint64_t GetFileTime64() const;
  // Throws DateOutOfBounds when the date has no DOS form (before 1980 or
  // after 2107).
  void GetDosDateTime(DosDateTime* out) const;
  // Seconds since 1970 of the fields taken as local time; throws
  // DateOutOfBounds when the C library has no such value.
  time_t GetTimeT() const;
  bool IsLeapYear() const;
  void RoundToDos(DateTimeValue* out) const;
  // The user's locale's date or time text; a text that does not fit the
  // caller's buffer is an internal failure.
  void FormatDate(char* buffer, uint32_t size, uint32_t flags) const;
  void FormatTime(char* buffer, uint32_t size, uint32_t flags) const;
  // Date text, `gap` blanks, time text.
  void Format(char* buffer, uint32_t size, int32_t gap, uint32_t dateFlags,
              uint32_t timeFlags) const;

 private:
  void FixUp() const;
  void FixUpIfInconsistent() { if (!IsConsistent()) FixUp(); }
  void ReadyToRead() const { if (!IsValid()) FixUp(); }
  void SetFromSystemTime(const SYSTEMTIME& time) const;

  // Readers repair the value in place (see the fix-up rule above), so the
  // fields change under const access.
  mutable uint8_t set_;
  mutable int32_t year_;
  mutable int32_t month_;
  mutable int32_t day_;
  mutable int32_t hour_;
  mutable int32_t minute_;
  mutable int32_t second_;
  mutable int32_t millisecond_;
};

bool operator==(const DateTimeValue& a, const DateTimeValue& b);
bool operator!=(const DateTimeValue& a, const DateTimeValue& b);
bool operator<(const DateTimeValue& a, const DateTimeValue& b);
bool operator>(const DateTimeValue& a, const DateTimeValue& b);
bool operator<=(const DateTimeValue& a, const DateTimeValue& b);
bool operator>=(const DateTimeValue& a, const DateTimeValue& b);
