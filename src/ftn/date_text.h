// Reading the date text of a stored message. Two forms are in use: the Fido form
// "05 Mar 89 14:22:07" and the SEAdog form "Tue 07 Mar 89 09:05".
#pragma once

#include <string>
#include <string_view>

namespace zv {

// Month names; a date text carries the first three letters of one.
inline constexpr const char* MONTH_NAMES[12] = {"JANUARY",   "FEBRUARY", "MARCH",    "APRIL",
                                                "MAY",       "JUNE",     "JULY",     "AUGUST",
                                                "SEPTEMBER", "OCTOBER",  "NOVEMBER", "DECEMBER"};
// Weekday names as the SEAdog form writes them, Sunday first.
inline constexpr const char* WEEKDAY_NAMES[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// Days of the year before each month. The day counts of stored dates know no leap
// days.
inline constexpr int DAYS_BEFORE_MONTH[12] = {0,   31,  59,  90,  120, 151,
                                              181, 212, 243, 273, 304, 334};

struct date_text_fields {
  long day = 0, year = 0, hour = 0, minute = 0, second = 0;
  std::string month;  // the month word as written
};

// Reads a date text in the Fido form (day, month word, year, hh:mm:ss, or hh:mm with
// the second 0) or, when that fails, the SEAdog form (weekday word, day, month word,
// year, hh:mm). Between fields
// any run of white space (also none) is passed over; a number is an optional sign and
// at least one digit, a word the run up to the next white space; the colons must be
// there. The SEAdog form needs the first five fields; its minute
// is 0 when missing, its second always 0. Numbers too large for 32 bits are held at the
// 32-bit limits instead of overflowing. False when neither form reads.
bool read_date_text(std::string_view text, date_text_fields& out);

// Month 0..11 from the first three letters of a month word, any case; -1 for none.
int month_index(std::string_view word);

}  // namespace zv
