// Time formatting that does not depend on the run time's current locale: the month
// and day names, AM/PM and the field widths are those of the C locale, whatever
// locale another part of the process has set.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <string>

// The broken-down time the formatter reads; the fields mean what they mean in struct tm
// but start from the calendar: year is the full year, month 1..12, dayOfWeek 0..6 with
// Sunday 0.
struct CalendarTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milliseconds = 0;
    int dayOfWeek = 4;
};

// Formats like strftime in the C locale. Supported: %a %A %b %B %d %H %I %m %M %p %S
// %y %Y %%; any other sequence is copied as it stands. Out-of-range fields are clamped
// to their ranges so no name table is ever read outside its bounds.
std::string FormatTimeC(const char* format, const CalendarTime& time);
