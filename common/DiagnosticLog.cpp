#include "common/DiagnosticLog.h"

#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <system_error>

namespace qv::diag {
namespace {

void DefaultSink(const char* line) {
    OutputDebugStringA(line);
    OutputDebugStringA("\n");
    std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);
}

std::atomic<LogSink> g_sink{nullptr};

}  // namespace

LogSink SetLogSink(LogSink sink) {
    LogSink previous = g_sink.exchange(sink);
    return previous ? previous : DefaultSink;
}

void Log(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    LogSink sink = g_sink.load();
    (sink ? sink : DefaultSink)(line);
}

void LogCurrentException(const char* where) noexcept {
    try {
        throw;
    } catch (const std::system_error& e) {
        Log("Exception in %s: %s (code %d)", where, e.what(), e.code().value());
    } catch (const std::exception& e) {
        Log("Exception in %s: %s", where, e.what());
    } catch (...) {
        Log("Exception in %s: unknown exception", where);
    }
}

}  // namespace qv::diag
