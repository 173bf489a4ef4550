// The framework's log hook. The framework reports what it cannot hand to anyone
// else (an exception caught at a window procedure or thread entry) through one
// function pointer that the application sets once at start-up; until then the
// text goes to the debugger output and to standard error.
#pragma once

namespace qv::framework {

// Receives one line of text without a trailing newline.
using LogSink = void (*)(const char* line);

// Installs `sink` (null restores the default sink). Returns the previous sink.
LogSink SetLogSink(LogSink sink);

// printf-style; the line is cut at 1023 characters.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Logs the exception that is currently being handled, with `where` (such as
// "window procedure of message 0x0111"). Call only inside a catch block.
void LogCurrentException(const char* where) noexcept;

}  // namespace qv::framework
