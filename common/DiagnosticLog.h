// The process's diagnostic log hook, below every layer that reports through it
// (the window framework, the bridge's thread start, the control toolkit). What
// cannot be handed to anyone else (an exception caught at a window procedure or
// a thread entry) goes through one function pointer that the application sets
// once at start-up; until then the text goes to the debugger output and to
// standard error. It is not the per-run log file (common/LogFile.h).
#pragma once

namespace qv::diag {

// Receives one line of text without a trailing newline.
using LogSink = void (*)(const char* line);

// Installs `sink` (null restores the default sink). Returns the previous sink.
LogSink SetLogSink(LogSink sink);

// printf-style; the line is cut at 1023 characters.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Logs the exception that is currently being handled, with `where` (such as
// "window procedure of message 0x0111"). Call only inside a catch block.
void LogCurrentException(const char* where) noexcept;

}  // namespace qv::diag
