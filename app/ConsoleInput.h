// Reading the developer console's lines without blocking for good: the reader
// waits in short steps and asks between them whether it should stop, so a
// console thread ends when its bridge closes even while nobody types.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace qv::app {

enum class LineRead {
    Line,     // `line` holds one line
    End,      // the input ended (or failed) before anything more arrived
    Stopped,  // `stop` said so while waiting
};

// Reads one line from `input` (a console, a pipe or a file) into `line`,
// without its line feed and the carriage return before it. A line longer than
// `limit` - 1 bytes arrives in parts, as fgets would give it. A last line
// without a line feed counts as a line. Between waits of `stepMs` it calls
// `stop`; true ends the read with Stopped.
LineRead ReadLineInSteps(HANDLE input, std::string& line, const std::function<bool()>& stop,
                         size_t limit = 1024, DWORD stepMs = 100);

}  // namespace qv::app
