#include "common/TimeFormat.h"

#include <gtest/gtest.h>

TEST(FormatTimeC, FormatsInTheCLocale) {
    CalendarTime morning;
    morning.year = 2026;
    morning.month = 12;
    morning.day = 2;
    morning.hour = 0;
    morning.minute = 5;
    morning.second = 9;
    morning.dayOfWeek = 3;
    CalendarTime afternoon = morning;
    afternoon.month = 5;
    afternoon.hour = 16;
    struct Case {
        const char* format;
        CalendarTime time;
        const char* text;
    };
    const Case cases[] = {
        {"\\%Y %b %d - %I_%M_%S %p", morning, "\\2026 Dec 02 - 12_05_09 AM"},
        {"\\%Y %b %d - %I_%M_%S %p", afternoon, "\\2026 May 02 - 04_05_09 PM"},
        {"%A %a %B %m %y %H %%", morning, "Wednesday Wed December 12 26 00 %"},
        {"%q stays", morning, "%q stays"},
        {"trailing %", morning, "trailing %"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatTimeC(c.format, c.time), c.text) << c.format;
}

TEST(FormatTimeC, ClampsFieldsOutsideTheirRanges) {
    CalendarTime bad;
    bad.month = 13;
    bad.dayOfWeek = -1;
    bad.hour = 99;
    EXPECT_EQ(FormatTimeC("%b %a %H", bad), "Dec Sun 23");
}
