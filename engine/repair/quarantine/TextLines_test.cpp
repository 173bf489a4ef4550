#include "engine/repair/quarantine/TextLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace qv::engine;

TEST(TextFileLines, SplitsAtLineFeedsAndKeepsEveryByte) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\n\n\nb", {"a", "", "", "b"}},
        {"\r\n", {""}},
        {"a\rb\n", {"a\rb"}},  // a carriage return inside a line is text
        {"a\r\nb\nc\r", {"a", "b", "c\r"}},
    };
    for (const Case& c : cases) {
        const TextFileLines lines = TextFileLines::Parse(c.text);
        EXPECT_EQ(lines.Texts(), c.lines) << c.text;
        EXPECT_EQ(lines.Serialize(), c.text);
    }
}

// Removing a line and inserting what was removed at its index gives back the same
// bytes, for every line of every file of the table: mixed line ends and a file's only
// line included.
TEST(TextFileLines, RemoveThenInsertAtTheSameIndexRestoresTheFile) {
    const char* files[] = {"a\r\n\r\nb", "\nb",        "a\n\n\nb",  "a\r\nb\r\nc", "a\r\nb\r\nc\r\n",
                           "a\nb\nc\n",  "a\n\nb\n\n", "only",      "only\r\n",    "only\n",
                           "\n\n\n",     "x\r\n\r\ny", "a\r\nb\nc", "a\nb\r\nc\n", "a\nb\r\n",
                           "a\r\nb\n",   "x\ry\r\nz\r"};
    for (const char* text : files) {
        const size_t count = TextFileLines::Parse(text).Count();
        for (size_t i = 0; i < count; ++i) {
            TextFileLines lines = TextFileLines::Parse(text);
            const RemovedLine removed = lines.Remove(i);
            EXPECT_EQ(removed.text, TextFileLines::Parse(text).Line(i));
            EXPECT_EQ(lines.Count(), count - 1);
            lines.Insert(i, removed);
            EXPECT_EQ(lines.Serialize(), text) << "line " << i << " of " << text;
        }
    }
}

// Lines taken out one after another and put back newest first give the file back.
TEST(TextFileLines, SeveralRemovalsUndoneNewestFirst) {
    const std::string text = "dup\r\nkeep\ndup\r\nlast";
    TextFileLines lines = TextFileLines::Parse(text);
    std::vector<std::pair<size_t, RemovedLine>> removed;
    for (const char* line : {"dup", "last", "dup"}) {
        const long index = lines.FindNoCase(line);
        ASSERT_GE(index, 0) << line;
        removed.emplace_back(static_cast<size_t>(index), lines.Remove(static_cast<size_t>(index)));
    }
    EXPECT_EQ(lines.Serialize(), "keep");
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) lines.Insert(it->first, it->second);
    EXPECT_EQ(lines.Serialize(), text);
}

TEST(TextFileLines, EditsKeepTheFileLineEnds) {
    struct Case {
        const char* text;
        const char* operation;  // "r" remove, "i" insert, "p" replace
        size_t index;
        RemovedLine line;  // inserted, or expected from the removal
        const char* result;
    };
    const Case cases[] = {
        {"a\r\nb\r\n", "r", 0, {"a", "\r\n", ""}, "b\r\n"},
        {"a\nb", "r", 1, {"b", "", "\n"}, "a"},
        {"a", "r", 0, {"a", "", ""}, ""},
        {"a\r\n\r\nb\r\n", "r", 1, {"", "\r\n", ""}, "a\r\nb\r\n"},
        {"a\nb\n", "i", 9, {"c", "\r\n", ""}, "a\nb\nc\r\n"},  // beyond the end appends, with its own end
        {"a\nb", "i", 2, {"c", "", "\r\n"}, "a\nb\r\nc"},      // the last line gets back what it gave up
        {"a\nb", "i", 2, {"c", "\n", ""}, "a\nb\nc"},          // the file keeps ending without one
        {"a\r\nb", "i", 2, {"c", "", ""}, "a\r\nb\r\nc"},
        {"", "i", 0, {"c", "", ""}, "c"},
        {"", "i", 0, {"c", "\n", ""}, "c\n"},
        {"a\r\nb", "i", 0, {"c", "", ""}, "c\r\na\r\nb"},  // before others a line needs an end
        {"a\r\nb\r\n", "p", 1, {"B", "", ""}, "a\r\nB\r\n"},
    };
    for (const Case& c : cases) {
        TextFileLines lines = TextFileLines::Parse(c.text);
        if (c.operation[0] == 'r') {
            EXPECT_EQ(lines.Take(c.index), c.line) << c.text;
            EXPECT_EQ(lines.Remove(c.index), c.line) << c.text;
        }
        if (c.operation[0] == 'i') lines.Insert(c.index, c.line);
        if (c.operation[0] == 'p') lines.Replace(c.index, c.line.text);
        EXPECT_EQ(lines.Serialize(), c.result) << c.text << " " << c.operation << c.index;
    }
}

TEST(TextFileLines, FindsTheFirstWholeLineWithoutRegardToCase) {
    const TextFileLines lines = TextFileLines::Parse("one\r\nTWO\r\ntwo\r\ntwofold\r\n");
    EXPECT_EQ(lines.FindNoCase("two"), 1);
    EXPECT_EQ(lines.FindNoCase("wo"), -1);
    EXPECT_EQ(lines.FindNoCase(""), -1);
    EXPECT_EQ(TextFileLines::Parse("a\n\nb").FindNoCase(""), 1);
}

TEST(FireFoxCookieKey, IsNameAtDomainWithoutOneLeadingDot) {
    struct Case {
        const char* line;
        bool ok;
        const char* key;
    };
    const Case cases[] = {
        {".ads.example.com\tTRUE\t/\tFALSE\t1999999999\tid\tv", true, "id@ads.example.com"},
        {"ads.example.com\tFALSE\t/\tFALSE\t0\tuid\t", true, "uid@ads.example.com"},
        {"..two.com\tTRUE\t/\tFALSE\t0\tn\tv", true, "n@.two.com"},
        {"a\tb\tc\td\te", false, ""},
        {"# Netscape HTTP Cookie File", false, ""},
    };
    for (const Case& c : cases) {
        std::string key;
        EXPECT_EQ(FireFoxCookieKey(c.line, key), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(key, c.key);
        }
    }
}

// ---- Lines put back in any order ----------------------------------------------------

namespace {

// A quarantine run over one file: each step takes the first line equal to its search
// (without regard to case) out of the file, or replaces it when a replacement is
// given, as the quarantine does. Beside the file it keeps which original line each
// step took, so the expected files below do not depend on the indexes at all.
struct Step {
    const char* search;
    const char* replacement;  // empty: the line is removed
};

struct Quarantined {
    std::string original;
    TextFileLines file;
    std::vector<TakenLine> taken;
    std::vector<size_t> originalPlaces;  // of each taken line
};

Quarantined Quarantine(const std::string& text, const std::vector<Step>& steps) {
    Quarantined run{text, TextFileLines::Parse(text), {}, {}};
    std::vector<size_t> places(run.file.Count());  // original place of each line now in the file
    for (size_t i = 0; i < places.size(); ++i) places[i] = i;
    for (const Step& step : steps) {
        const long found = run.file.FindNoCase(step.search);
        EXPECT_GE(found, 0) << step.search;
        const size_t index = static_cast<size_t>(found);
        TakenLine taken;
        taken.index = index;
        taken.line = run.file.Take(index);
        taken.replaced = *step.replacement != '\0';
        taken.replacement = step.replacement;
        run.originalPlaces.push_back(places[index]);
        if (taken.replaced) {
            taken.line.previousEnd.clear();
            run.file.Replace(index, step.replacement);
        } else {
            run.file.Remove(index);
            places.erase(places.begin() + static_cast<long>(index));
        }
        run.taken.push_back(taken);
    }
    return run;
}

// The original with only the lines still waiting taken out, one by one in the order
// they were taken (each as Remove takes a line out: the line ends that go with it
// depend on what went before), replaced ones in their replacement: as a file that
// lost only them would read.
std::string Expected(const Quarantined& run) {
    TextFileLines file = TextFileLines::Parse(run.original);
    std::vector<size_t> places(file.Count());  // original place of each line now in the file
    for (size_t i = 0; i < places.size(); ++i) places[i] = i;
    for (size_t i = 0; i < run.taken.size(); ++i) {
        if (!run.taken[i].waiting) continue;
        const size_t index = static_cast<size_t>(
            std::find(places.begin(), places.end(), run.originalPlaces[i]) - places.begin());
        if (run.taken[i].replaced) {
            file.Replace(index, run.taken[i].replacement);
            continue;
        }
        file.Remove(index);
        places.erase(places.begin() + static_cast<long>(index));
    }
    return file.Serialize();
}

}  // namespace

// Every order of putting the lines back gives, after each line, the file as if only
// the lines still waiting had been taken, and in the end the original byte for byte.
TEST(TextFileLines, LinesPutBackInAnyOrderGoToTheirOwnPlaces) {
    const struct {
        const char* what;
        std::string text;
        std::vector<Step> steps;
    } cases[] = {
        {"two hosts-file lines",
         "127.0.0.1 localhost\r\n127.0.0.1 bad.one\r\n::1 localhost\r\n127.0.0.1 bad.two\r\n",
         {{"127.0.0.1 bad.two", ""}, {"127.0.0.1 bad.one", ""}}},
        {"two hosts-file lines, first to last",
         "127.0.0.1 localhost\r\n127.0.0.1 bad.one\r\n::1 localhost\r\n127.0.0.1 bad.two\r\n",
         {{"127.0.0.1 bad.one", ""}, {"127.0.0.1 bad.two", ""}}},
        {"duplicates", "a\ndup\nb\ndup\nc\n", {{"dup", ""}, {"dup", ""}}},
        {"duplicates and the last line",
         "dup\r\nkeep\ndup\r\nlast",
         {{"dup", ""}, {"last", ""}, {"dup", ""}}},
        {"the last lines, mixed line ends", "a\r\nb\nc", {{"c", ""}, {"b", ""}}},
        {"first and last", "a\r\nb\nc", {{"a", ""}, {"c", ""}}},
        {"every line", "x\r\ny\nz", {{"y", ""}, {"z", ""}, {"x", ""}}},
        {"empty lines between", "a\n\nbad\n\nbad\n", {{"bad", ""}, {"bad", ""}, {"a", ""}}},
        {"an empty line before a last line", "a\r\n\r\nb", {{"b", ""}}},
        {"an empty line before a last line, then the rest", "a\r\n\r\nb", {{"b", ""}, {"a", ""}, {"", ""}}},
        {"empty lines and no final line end", "\r\n\r\nb\r\n\r\nc", {{"c", ""}, {"b", ""}, {"", ""}}},
        {"a replacement among removals",
         "[boot]\r\nshell=bad.exe\r\nx=1\r\nrun=bad\r\n",
         {{"run=bad", ""}, {"shell=bad.exe", "shell=explorer.exe"}, {"x=1", ""}, {"[boot]", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Quarantined quarantined = Quarantine(c.text, c.steps);
        std::vector<size_t> order(c.steps.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        do {
            std::string named;
            for (size_t i : order) named += std::to_string(i);
            SCOPED_TRACE("order " + named);
            Quarantined run = quarantined;
            ASSERT_EQ(run.file.Serialize(), Expected(run));
            for (size_t which : order) {
                ASSERT_TRUE(run.file.PutBack(run.taken, which));
                run.taken[which].waiting = false;
                EXPECT_EQ(run.file.Serialize(), Expected(run)) << "after " << which;
            }
            EXPECT_EQ(run.file.Serialize(), c.text);
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

// A file that changed since does not agree with what was taken, and is left alone.
TEST(TextFileLines, PutBackRefusesAFileThatDisagrees) {
    const Quarantined run = Quarantine("a\r\nb\r\nbad\r\nc\r\n", {{"b", ""}, {"bad", ""}});
    const struct {
        const char* what;
        std::string now;
        std::vector<bool> waiting;
        size_t which;
    } cases[] = {
        {"shorter than the places", "", {true, true}, 1},
        {"a line put back is not at its place", "a\r\nc\r\nb\r\n", {false, true}, 1},
        {"the line was put back before", "a\r\nb\r\nc\r\n", {false, false}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TakenLine> taken = run.taken;
        for (size_t i = 0; i < taken.size(); ++i) taken[i].waiting = c.waiting[i];
        TextFileLines file = TextFileLines::Parse(c.now);
        EXPECT_FALSE(file.PutBack(taken, c.which));
        EXPECT_EQ(file.Serialize(), c.now);
    }
    const Quarantined replaced =
        Quarantine("[boot]\r\nshell=bad.exe\r\n", {{"shell=bad.exe", "shell=explorer.exe"}});
    TextFileLines edited = TextFileLines::Parse("; edited\r\n[boot]\r\nshell=explorer.exe\r\n");
    EXPECT_FALSE(edited.PutBack(replaced.taken, 0));  // the replacement is no longer at its place
}

// Every file of up to three lines of "a" or nothing, with "\n", "\r\n" or no final
// line end: any two lines taken one after the other, the file written and read
// again after each step (a file ends in a line end, never in an empty line of its
// own), and put back in either order, gives the file back byte for byte.
TEST(TextFileLines, TakesAndRestoresThroughTheFileAreByteExact) {
    const char* texts[] = {"a", ""};
    const char* ends[] = {"\n", "\r\n"};
    const char* lastEnds[] = {"", "\n", "\r\n"};
    int runs = 0;
    for (size_t count = 2; count <= 3; ++count) {
        for (size_t shape = 0; shape < (1u << count) * (1u << (count - 1)) * 3; ++shape) {
            std::string text;
            size_t bits = shape;
            for (size_t i = 0; i < count; ++i) {
                text += texts[bits % 2];
                bits /= 2;
                if (i + 1 < count) {
                    text += ends[bits % 2];
                    bits /= 2;
                } else {
                    text += lastEnds[bits % 3];
                }
            }
            if (TextFileLines::Parse(text).Count() != count) continue;
            for (size_t first = 0; first < count; ++first) {
                for (size_t second = 0; second < count; ++second) {
                    if (second == first) continue;
                    for (const bool firstBackFirst : {true, false}) {
                        SCOPED_TRACE(::testing::PrintToString(text) + " " + std::to_string(first) + "," +
                                     std::to_string(second) + (firstBackFirst ? " first back first" : ""));
                        // Take the lines standing at the original places `first` and `second`.
                        std::string file = text;
                        std::vector<TakenLine> taken;
                        std::vector<size_t> places(count);
                        for (size_t i = 0; i < count; ++i) places[i] = i;
                        for (const size_t place : {first, second}) {
                            TextFileLines lines = TextFileLines::Parse(file);
                            const size_t index = static_cast<size_t>(
                                std::find(places.begin(), places.end(), place) - places.begin());
                            TakenLine line;
                            line.index = index;
                            line.line = lines.Remove(index);
                            places.erase(places.begin() + static_cast<long>(index));
                            taken.push_back(line);
                            file = lines.Serialize();
                        }
                        for (const size_t which : {firstBackFirst ? 0u : 1u, firstBackFirst ? 1u : 0u}) {
                            TextFileLines lines = TextFileLines::Parse(file);
                            ASSERT_TRUE(lines.PutBack(taken, which));
                            taken[which].waiting = false;
                            file = lines.Serialize();
                        }
                        EXPECT_EQ(file, text);
                        ++runs;
                    }
                }
            }
        }
    }
    EXPECT_GT(runs, 100);
}
