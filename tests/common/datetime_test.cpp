/*
 * Checks DateTimeValue and DosDateTime by converting values between calendar fields, the packed
 * DOS form, FILETIME, time_t and text, and comparing them with precomputed samples or with what
 * Windows and the C library give. Conversions to a form that cannot hold the date are expected to
 * throw DateOutOfBounds: DOS covers 1980 to 2107, FILETIME starts in 1601 and time_t in 1970.
 * Impossible calendar fields give the time now instead, while unusable packed input mostly leaves
 * the value unset until a field is read.
 */
#include "datetime.h"

#include "failure_double.h"

#include <windows.h>

#include <string.h>

#include <string>

namespace {

// One row of the generated table. The weekday counts from 0 for Sunday, as SYSTEMTIME does,
// because it is compared with wDayOfWeek too.
struct DateSample {
  int year, month, day, hour, minute, second, millisecond;
  uint32_t dos;  // 0 outside 1980-2107
  int weekday;
  uint64_t filetime;  // all ones before 1601
};

// Computed with Python's datetime (make_date_samples.py).
const DateSample kSamples[] = {
#include "date_samples.inc"
};

// Failures are reported at the lines in here, so callers that loop add a trace naming the sample.
void expect_fields(const DateTimeValue& v, int y, int mo, int d, int h, int mi, int s, int ms) {
  EXPECT_EQ(y, v.GetYear());
  EXPECT_EQ(mo, v.GetMonth());
  EXPECT_EQ(d, v.GetDay());
  EXPECT_EQ(h, v.GetHour());
  EXPECT_EQ(mi, v.GetMinute());
  EXPECT_EQ(s, v.GetSecond());
  EXPECT_EQ(ms, v.GetMillisecond());
}

TEST(DateTimeValue, AgreesWithPythonOnDosFormFileTimeAndWeekday) {
  for (const DateSample& s : kSamples) {
    SCOPED_TRACE(testing::Message() << s.year << "-" << s.month << "-" << s.day << " "
                                    << s.hour << ":" << s.minute << ":" << s.second);
    DateTimeValue v(s.year, s.month, s.day, s.hour, s.minute, s.second, s.millisecond);
    expect_fields(v, s.year, s.month, s.day, s.hour, s.minute, s.second, s.millisecond);
    EXPECT_EQ(s.weekday, v.GetDayOfWeek());
    SYSTEMTIME st;
    v.GetSystemTime(&st);
    EXPECT_EQ(s.weekday, st.wDayOfWeek);
    if (s.filetime != ~0ull) {
      EXPECT_EQ(s.filetime, v.GetFileTime64());
      FILETIME ft;
      // The cast keeps the low 32 bits and the shift brings down the high ones; the two-number
      // constructor below takes them in the same order, low first.
      ft.dwLowDateTime = DWORD(s.filetime);
      ft.dwHighDateTime = DWORD(s.filetime >> 32);
      DateTimeValue back(ft);
      expect_fields(back, s.year, s.month, s.day, s.hour, s.minute, s.second, s.millisecond);
      DateTimeValue halves(uint32_t(s.filetime), uint32_t(s.filetime >> 32));
      EXPECT_TRUE(halves.IsValid());
      EXPECT_EQ(s.second, halves.GetSecond());
    } else {
      EXPECT_THROW(v.GetFileTime64(), DateOutOfBounds);
    }
    DosDateTime dos;
    if (s.dos != 0) {
      v.GetDosDateTime(&dos);
      EXPECT_EQ(s.dos, dos.GetValue());
      EXPECT_TRUE(dos.IsValid());
      DateTimeValue unpacked(dos);
      // DOS time counts seconds in twos and has no milliseconds, so 13:45:59.500 comes back as
      // 13:45:58.000.
      expect_fields(unpacked, s.year, s.month, s.day, s.hour, s.minute, s.second & ~1, 0);
      DateTimeValue from_words(dos.GetDate(), dos.GetTime());
      EXPECT_TRUE(from_words == unpacked);
      EXPECT_TRUE(unpacked == v);  // the same two-second slot
    } else {
      EXPECT_THROW(v.GetDosDateTime(&dos), DateOutOfBounds);
      // With no DOS form to round to, RoundToDos hands back the value unchanged, milliseconds
      // included.
      DateTimeValue rounded;
      v.RoundToDos(&rounded);
      expect_fields(rounded, s.year, s.month, s.day, s.hour, s.minute, s.second, s.millisecond);
    }
  }
}

TEST(DateTimeValue, DayOfWeekExamples) {
  EXPECT_EQ(6, DateTimeValue(2006, 7, 15, 0, 0, 0, 0).GetDayOfWeek());
  EXPECT_EQ(6, DateTimeValue(2000, 1, 1, 0, 0, 0, 0).GetDayOfWeek());
  // 400 Gregorian years are 146097 days, exactly 20871 weeks, so 1600 and 4000 share their
  // weekdays. Both dates follow 29 February: without that leap day in 4000 the answer would be 2.
  EXPECT_EQ(3, DateTimeValue(1600, 3, 1, 0, 0, 0, 0).GetDayOfWeek());
  // The Gregorian calendar knows no 4000-year rule.
  EXPECT_EQ(3, DateTimeValue(4000, 3, 1, 0, 0, 0, 0).GetDayOfWeek());
  EXPECT_EQ(5, DateTimeValue(9999, 12, 31, 0, 0, 0, 0).GetDayOfWeek());
}

TEST(DateTimeValue, ImpossibleFieldsBecomeTheTimeNow) {
  SYSTEMTIME now;
  // Read before the values are made, so the "not earlier than" checks hold even if the year turns
  // during the test.
  GetLocalTime(&now);
  struct Case {
    int year, month, day;
    bool kept;
  };
  // A year divisible by 100 is a leap year only if 400 divides it too: 2000 keeps its 29 February,
  // 1900 does not.
  const Case cases[] = {{2001, 2, 29, false}, {2000, 2, 29, true}, {2004, 2, 29, true},
                        {1900, 2, 29, false}, {2001, 4, 31, false}, {0, 1, 1, false},
                        {10000, 1, 1, false}, {2001, 13, 1, false}, {2001, 12, 31, true}};
  for (const Case& c : cases) {
    DateTimeValue v(c.year, c.month, c.day, 1, 2, 3, 4);
    EXPECT_TRUE(v.IsValid());
    if (c.kept) {
      expect_fields(v, c.year, c.month, c.day, 1, 2, 3, 4);
    } else {
      EXPECT_GE(v.GetYear(), now.wYear) << c.year << "-" << c.month << "-" << c.day;
    }
  }
  // The first values past the end of their ranges: 59 and 999 are the last good ones.
  DateTimeValue bad_second(2001, 1, 1, 0, 0, 60, 0), bad_ms(2001, 1, 1, 0, 0, 0, 1000);
  EXPECT_GE(bad_second.GetYear(), now.wYear);
  EXPECT_GE(bad_ms.GetYear(), now.wYear);
}

TEST(DateTimeValue, ReadingAnUnsetValueSetsItToNow) {
  SYSTEMTIME before;
  GetLocalTime(&before);
  DateTimeValue v;
  EXPECT_FALSE(v.IsValid());
  EXPECT_TRUE(v.IsConsistent());
  // GetYear itself fills the unset value, which is why IsValid turns true on the next line;
  // IsValid and IsConsistent above leave it unset.
  EXPECT_GE(v.GetYear(), before.wYear);
  EXPECT_TRUE(v.IsValid());
  v.Clear();
  EXPECT_FALSE(v.IsValid());
  DateTimeValue utc;
  utc.SetNowUtc();
  SYSTEMTIME system;
  GetSystemTime(&system);
  EXPECT_EQ(system.wYear, utc.GetYear());
}

TEST(DosDateTime, Validity) {
  EXPECT_FALSE(DosDateTime().IsValid());
  EXPECT_FALSE(DosDateTime(0u).IsValid());
  // The date word holds the year since 1980 from bit 9, the month in bits 5 to 8 and the day in
  // bits 0 to 4. So 0x0021 is month 1, day 1; 0x01A1 is month 13, day 1; and 0x025D is year 1,
  // month 2, day 29. In the time word the low five bits are seconds halved: 0x1E is 30, so 60.
  EXPECT_TRUE(DosDateTime(uint16_t(0x0021), uint16_t(0)).IsValid());  // 1980-01-01
  EXPECT_FALSE(DosDateTime(uint16_t(0x01A1), uint16_t(0)).IsValid());  // month 13
  EXPECT_FALSE(DosDateTime(uint16_t(0x0021), uint16_t(0x001E)).IsValid());  // second 60
  EXPECT_TRUE(DosDateTime(uint16_t(0x005D), uint16_t(0)).IsValid());   // 1980-02-29
  EXPECT_FALSE(DosDateTime(uint16_t(0x005E), uint16_t(0)).IsValid());  // 1980-02-30
  EXPECT_FALSE(DosDateTime(uint16_t(0x025D), uint16_t(0)).IsValid());  // 1981-02-29
  // The date is the high word, which makes packed values sort by time.
  DosDateTime d(0x12345678u);
  EXPECT_EQ(0x1234, d.GetDate());
  EXPECT_EQ(0x5678, d.GetTime());
  // A zero DOS stamp, with month 0 and day 0, gives an unset value, not an exception or the time
  // now.
  DateTimeValue from_zero{DosDateTime()};
  EXPECT_FALSE(from_zero.IsValid());
  EXPECT_TRUE(from_zero.IsConsistent());
  DateTimeValue from_words(uint16_t(0), uint16_t(0));
  EXPECT_FALSE(from_words.IsValid());
}

TEST(DateTimeValue, ComparisonUsesTwoSecondSlots) {
  // 12:00:00 and 12:00:01.999 fall in one slot and compare equal; 12:00:02 opens the next.
  DateTimeValue noon(2020, 5, 6, 12, 0, 0, 0), one(2020, 5, 6, 12, 0, 1, 999),
      two(2020, 5, 6, 12, 0, 2, 0);
  EXPECT_TRUE(noon == one);
  EXPECT_FALSE(noon != one);
  EXPECT_TRUE(two > one);
  EXPECT_TRUE(noon < two);
  EXPECT_TRUE(one <= noon);
  EXPECT_TRUE(two >= noon);

  // Outside the DOS range: no DOS form, full resolution, and no failure.
  DateTimeValue late_1979(1979, 12, 31, 23, 59, 59, 0), early_1979(1979, 12, 31, 23, 59, 58, 0);
  DosDateTime dos;
  EXPECT_THROW(late_1979.GetDosDateTime(&dos), DateOutOfBounds);
  DateTimeValue rounded;
  late_1979.RoundToDos(&rounded);
  expect_fields(rounded, 1979, 12, 31, 23, 59, 59, 0);
  EXPECT_TRUE(early_1979 < late_1979);
  EXPECT_TRUE(late_1979 < noon);
  EXPECT_THROW(DateTimeValue(2108, 1, 1, 0, 0, 0, 0).GetDosDateTime(&dos), DateOutOfBounds);
  // Callers may catch the base type: an exception that is not a DateTimeError would leave the test
  // body and fail it.
  try {
    DateTimeValue(2108, 1, 1, 0, 0, 0, 0).GetDosDateTime(&dos);
  } catch (const DateTimeError&) {
  }

  // Before 1601 there is no FILETIME either: refused, not a process end.
  DateTimeValue medieval(1500, 6, 1, 0, 0, 0, 0), later(1600, 1, 1, 0, 0, 0, 0);
  FILETIME ft;
  EXPECT_THROW(medieval.GetFileTime(&ft), DateOutOfBounds);
  EXPECT_THROW(medieval.GetDosDateTime(&dos), DateOutOfBounds);
  EXPECT_TRUE(medieval < later);
  EXPECT_TRUE(medieval == DateTimeValue(1500, 6, 1, 0, 0, 0, 0));
}

TEST(DateTimeValue, SecondsSince1970) {
  for (time_t t : {time_t(0), time_t(86400 * 365), time_t(1000000000), time_t(2000000000)}) {
    DateTimeValue even(&t);
    EXPECT_EQ(t, even.GetTimeT());
    // An odd second is rounded up to the slot's end: 1000000001 reads back as 1000000002. The
    // starting values are all even, so they come back unchanged.
    time_t odd = t + 1;
    DateTimeValue rounded_up(&odd);
    EXPECT_EQ(t + 2, rounded_up.GetTimeT());
    struct tm* local = localtime(&t);
    ASSERT_NE(nullptr, local);
    expect_fields(even, local->tm_year + 1900, local->tm_mon + 1, local->tm_mday, local->tm_hour,
                  local->tm_min, local->tm_sec, 0);
  }
  EXPECT_THROW(DateTimeValue(1960, 1, 1, 0, 0, 0, 0).GetTimeT(), DateOutOfBounds);
  // A time before 1970 leaves the value unset on the way in, whereas asking for one on the way out
  // throws.
  time_t negative = -5;
  EXPECT_FALSE(DateTimeValue(&negative).IsValid());
}

TEST(DateTimeValue, FileTimesKeepTheirOwnFields) {
  FILETIME ft;
  // The fields run year, month, weekday, day, so this is 14 March 2021, 01:59:26.535.
  SYSTEMTIME st = {2021, 3, 0, 14, 1, 59, 26, 535};
  ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
  DateTimeValue v(ft);
  expect_fields(v, 2021, 3, 14, 1, 59, 26, 535);
  DateTimeValue assigned;
  assigned = &ft;
  expect_fields(assigned, 2021, 3, 14, 1, 59, 26, 535);
  FILETIME back;
  v.GetFileTime(&back);
  // Whole milliseconds go in, so even the 100 ns count must come back exactly.
  EXPECT_EQ(ft.dwLowDateTime, back.dwLowDateTime);
  EXPECT_EQ(ft.dwHighDateTime, back.dwHighDateTime);
  DateTimeValue from_struct(st);
  EXPECT_EQ(0, from_struct.GetDayOfWeek());  // the structure's own day of week is ignored

  // Windows refuses a FILETIME with the top bit set. The FILETIME constructor turns that into an
  // unset value; the one taking two numbers treats it as an internal failure.
  FILETIME invalid = {0, 0x80000000u};
  EXPECT_FALSE(DateTimeValue(invalid).IsValid());
  EXPECT_INTERNAL_FAILURE(DateTimeValue(uint32_t(0), uint32_t(0x80000000u)), "api", "datetime");
}

TEST(DateTimeValue, FormatWritesDateGapAndTime) {
  DateTimeValue v(2006, 7, 15, 13, 45, 30, 0);
  SYSTEMTIME st;
  v.GetSystemTime(&st);
  char date[101], time[101];
  GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, sizeof(date));
  GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &st, nullptr, time, sizeof(time));
  char out[200];
  // The third argument is the number of spaces between date and time.
  v.Format(out, sizeof(out), 2, DATE_SHORTDATE, 0);
  EXPECT_EQ(std::string(date) + "  " + time, out);
  char only_date[100];
  v.FormatDate(only_date, sizeof(only_date), DATE_SHORTDATE);
  EXPECT_STREQ(date, only_date);
  v.FormatTime(only_date, sizeof(only_date), 0);
  EXPECT_STREQ(time, only_date);
}

// A small buffer is formatted from the value itself when the text fits, and
// is an internal failure when it does not; the value never changes.
TEST(DateTimeValue, FormatIntoSmallBuffers) {
  DateTimeValue v(1999, 12, 31, 23, 59, 58, 0);
  SYSTEMTIME st;
  v.GetSystemTime(&st);
  char date[101];
  GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, sizeof(date));
  // The length counts the terminating zero, so one byte less is the largest size that must fail.
  const uint32_t fit = uint32_t(strlen(date)) + 1;
  char small[101];
  v.FormatDate(small, fit, DATE_SHORTDATE);
  EXPECT_STREQ(date, small);
  EXPECT_INTERNAL_FAILURE(v.FormatDate(small, fit - 1, DATE_SHORTDATE), "counted_copy",
                          "datetime");
  char out[30];
  EXPECT_INTERNAL_FAILURE(v.Format(out, 8, 1, DATE_SHORTDATE, 0), "counted_copy", "datetime");
  // The gap of 40 spaces alone overruns the 30 bytes of out.
  EXPECT_INTERNAL_FAILURE(v.Format(out, sizeof(out), 40, DATE_SHORTDATE, 0), "counted_copy",
                          "datetime");
  expect_fields(v, 1999, 12, 31, 23, 59, 58, 0);
}

}  // namespace
