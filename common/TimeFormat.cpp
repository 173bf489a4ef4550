#include "common/TimeFormat.h"

#include <cstdio>

namespace {

const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

int Clamp(int value, int low, int high) {
    return value < low ? low : (value > high ? high : value);
}

void AppendNumber(std::string& out, int value, int width) {
    char digits[16];
    snprintf(digits, sizeof digits, "%0*d", width, value);
    out += digits;
}

}  // namespace

std::string FormatTimeC(const char* format, const CalendarTime& time) {
    const int month = Clamp(time.month, 1, 12) - 1;
    const int dayOfWeek = Clamp(time.dayOfWeek, 0, 6);
    const int hour = Clamp(time.hour, 0, 23);
    std::string out;
    for (const char* p = format; *p; ++p) {
        if (*p != '%' || p[1] == '\0') {
            out += *p;
            continue;
        }
        ++p;
        switch (*p) {
            case 'a':
                out += kShortDays[dayOfWeek];
                break;
            case 'A':
                out += kLongDays[dayOfWeek];
                break;
            case 'b':
                out += kShortMonths[month];
                break;
            case 'B':
                out += kLongMonths[month];
                break;
            case 'd':
                AppendNumber(out, Clamp(time.day, 1, 31), 2);
                break;
            case 'H':
                AppendNumber(out, hour, 2);
                break;
            case 'I':
                AppendNumber(out, hour % 12 == 0 ? 12 : hour % 12, 2);
                break;
            case 'm':
                AppendNumber(out, month + 1, 2);
                break;
            case 'M':
                AppendNumber(out, Clamp(time.minute, 0, 59), 2);
                break;
            case 'p':
                out += hour < 12 ? "AM" : "PM";
                break;
            case 'S':
                AppendNumber(out, Clamp(time.second, 0, 60), 2);
                break;
            case 'y':
                AppendNumber(out, ((time.year % 100) + 100) % 100, 2);
                break;
            case 'Y':
                AppendNumber(out, Clamp(time.year, 0, 9999), 4);
                break;
            case '%':
                out += '%';
                break;
            default:
                out += '%';
                out += *p;
                break;
        }
    }
    return out;
}
