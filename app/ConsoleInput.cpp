#include "app/ConsoleInput.h"

#include <vector>

namespace qv::app {

namespace {

// Where one read stands: the bytes so far and whether the line is complete.
struct Reading {
    std::string& line;
    size_t limit;
    bool Take(char c) {
        if (c == '\n') return true;
        line += c;
        return line.size() + 1 >= limit;
    }
    void Finish() {
        if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    enum Outcome { kMore, kLine, kEnded };
    // Reads one byte of `input` into the line.
    Outcome ReadByte(HANDLE input) {
        char c = 0;
        DWORD got = 0;
        if (!ReadFile(input, &c, 1, &got, nullptr) || got != 1) return kEnded;
        return Take(c) ? kLine : kMore;
    }
    // What a read that stopped with `outcome` gives: a last line without its
    // line feed still counts.
    LineRead Result(Outcome outcome) {
        Finish();
        if (outcome == kLine) return LineRead::Line;
        return line.empty() ? LineRead::End : LineRead::Line;
    }
};

// True when the console holds a pressed Enter, so a line read returns at once.
// Events other than keys are taken out: a line read would skip them anyway,
// and they would keep the handle signalled.
bool ConsoleLineReady(HANDLE input) {
    DWORD count = 0;
    if (!GetNumberOfConsoleInputEvents(input, &count) || count == 0) return false;
    std::vector<INPUT_RECORD> events(count);
    DWORD read = 0;
    if (!PeekConsoleInputA(input, events.data(), count, &read)) return false;
    bool keys = false;
    for (DWORD i = 0; i < read; ++i) {
        if (events[i].EventType != KEY_EVENT) continue;
        keys = true;
        const KEY_EVENT_RECORD& key = events[i].Event.KeyEvent;
        if (key.bKeyDown && (key.uChar.AsciiChar == '\r' || key.wVirtualKeyCode == VK_RETURN)) return true;
    }
    if (!keys) ReadConsoleInputA(input, events.data(), read, &read);
    return false;
}

LineRead ReadConsoleLine(HANDLE input, Reading& reading, const std::function<bool()>& stop, DWORD stepMs) {
    for (;;) {
        if (stop()) return LineRead::Stopped;
        const DWORD waited = WaitForSingleObject(input, stepMs);
        if (waited == WAIT_FAILED) return LineRead::End;
        if (waited != WAIT_OBJECT_0) continue;
        if (!ConsoleLineReady(input)) {
            Sleep(stepMs);
            continue;
        }
        std::vector<char> buffer(reading.limit);
        DWORD got = 0;
        if (!ReadConsoleA(input, buffer.data(), static_cast<DWORD>(buffer.size() - 1), &got, nullptr))
            return LineRead::End;
        for (DWORD i = 0; i < got; ++i) {
            if (reading.Take(buffer[i])) break;
        }
        reading.Finish();
        return LineRead::Line;
    }
}

LineRead ReadPipeLine(HANDLE input, Reading& reading, const std::function<bool()>& stop, DWORD stepMs) {
    for (;;) {
        if (stop()) return LineRead::Stopped;
        DWORD available = 0;
        if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr))
            return reading.Result(Reading::kEnded);
        if (available == 0) {
            Sleep(stepMs);
            continue;
        }
        while (available-- > 0) {
            const Reading::Outcome outcome = reading.ReadByte(input);
            if (outcome != Reading::kMore) return reading.Result(outcome);
        }
    }
}

LineRead ReadFileLine(HANDLE input, Reading& reading, const std::function<bool()>& stop) {
    for (;;) {
        if (stop()) return LineRead::Stopped;
        const Reading::Outcome outcome = reading.ReadByte(input);
        if (outcome != Reading::kMore) return reading.Result(outcome);
    }
}

}  // namespace

LineRead ReadLineInSteps(HANDLE input, std::string& line, const std::function<bool()>& stop, size_t limit,
                         DWORD stepMs) {
    line.clear();
    if (!input || input == INVALID_HANDLE_VALUE || limit < 2) return LineRead::End;
    Reading reading{line, limit};
    DWORD mode = 0;
    switch (GetFileType(input)) {
        case FILE_TYPE_CHAR:
            if (!GetConsoleMode(input, &mode)) return ReadFileLine(input, reading, stop);
            return ReadConsoleLine(input, reading, stop, stepMs);
        case FILE_TYPE_PIPE:
            return ReadPipeLine(input, reading, stop, stepMs);
        case FILE_TYPE_DISK:
            return ReadFileLine(input, reading, stop);
        default:
            return LineRead::End;
    }
}

}  // namespace qv::app
