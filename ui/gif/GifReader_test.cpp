#include "ui/gif/GifReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/gif/GifTestFiles.h"

namespace {

using qv::ui::gif::FileKind;
using qv::ui::gif::Frame;
using qv::ui::gif::kNoDelay;
using qv::ui::gif::Layout;
using qv::ui::gif::ReadGif;
using qv::ui::gif::testing::GifBuilder;
using Bytes = std::vector<unsigned char>;

const std::vector<uint32_t> kTwoColours = {0xFF0000, 0x0000FF};

Bytes Pixels(unsigned count, unsigned char index = 1) {
    return Bytes(count, index);
}

Layout Read(const Bytes& file) {
    return ReadGif(file.data(), file.size());
}

// One expected frame: its rectangle, delay and disposal.
struct Expected {
    unsigned left, top, width, height;
    int delay;
    unsigned disposal;
};

struct Case {
    const char* name;
    Bytes file;
    FileKind kind;
    std::vector<Expected> frames;
    bool reachedTrailer;
};

Bytes Truncated(Bytes file, size_t drop) {
    file.resize(file.size() - drop);
    return file;
}

std::vector<Case> Cases() {
    const Bytes twoFrames = GifBuilder(8, 6, kTwoColours)
                                .Application()
                                .Control(7, 1)
                                .Image(0, 0, 8, 6, Pixels(48))
                                .Control(250, 2)
                                .Image(2, 1, 3, 4, Pixels(12, 0))
                                .Trailer()
                                .bytes;
    const Bytes threeFrames = GifBuilder(4, 4, kTwoColours)
                                  .Control(10, 1)
                                  .Image(0, 0, 4, 4, Pixels(16))
                                  .Control(20, 1)
                                  .Image(0, 0, 4, 4, Pixels(16))
                                  .Control(30, 3)
                                  .Image(1, 1, 2, 2, Pixels(4))
                                  .Trailer()
                                  .bytes;
    Bytes tableTooShort = GifBuilder(4, 4, {0, 1, 2, 3, 4, 5, 6, 7}).bytes;  // 13 + 24 bytes of table
    tableTooShort.resize(13 + 23);
    return {
        {"two-frame 89a", twoFrames, FileKind::Gif, {{0, 0, 8, 6, 7, 1}, {2, 1, 3, 4, 250, 2}}, true},
        {"one image with a control extension",
         GifBuilder(5, 5, kTwoColours).Control(0, 1).Image(0, 0, 5, 5, Pixels(25)).Trailer().bytes,
         FileKind::Gif,
         {{0, 0, 5, 5, 0, 1}},
         true},
        {"87a without control extensions",
         GifBuilder(3, 2, kTwoColours, "GIF87a")
             .Image(0, 0, 3, 2, Pixels(6))
             .Image(1, 0, 2, 2, Pixels(4))
             .Trailer()
             .bytes,
         FileKind::Gif,
         {{0, 0, 3, 2, kNoDelay, 0}, {1, 0, 2, 2, kNoDelay, 0}},
         true},
        {"truncated last frame keeps the earlier ones",
         Truncated(threeFrames, 4),
         FileKind::Gif,
         {{0, 0, 4, 4, 10, 1}, {0, 0, 4, 4, 20, 1}},
         false},
        {"a control extension cut short ends the reading",
         Truncated(
             GifBuilder(4, 4, kTwoColours).Control(10, 1).Image(0, 0, 4, 4, Pixels(16)).Control(5, 0).bytes,
             3),
         FileKind::Gif,
         {{0, 0, 4, 4, 10, 1}},
         false},
        {"no trailer",
         Truncated(threeFrames, 1),
         FileKind::Gif,
         {{0, 0, 4, 4, 10, 1}, {0, 0, 4, 4, 20, 1}, {1, 1, 2, 2, 30, 3}},
         false},
        {"global table past the end", tableTooShort, FileKind::Invalid, {}, false},
        {"shorter than its header",
         Bytes{'G', 'I', 'F', '8', '9', 'a', 4, 0, 4},
         FileKind::Invalid,
         {},
         false},
        {"unknown introducer after a frame",
         GifBuilder(4, 4, kTwoColours).Control(9, 1).Image(0, 0, 4, 4, Pixels(16)).Raw({0x99, 0x2C}).bytes,
         FileKind::Gif,
         {{0, 0, 4, 4, 9, 1}},
         false},
        {"unknown extension label",
         GifBuilder(4, 4, kTwoColours).Raw({0x21, 0x42, 0x00}).Image(0, 0, 4, 4, Pixels(16)).Trailer().bytes,
         FileKind::Gif,
         {},
         false},
        {"local colour table and comments",
         GifBuilder(4, 4, {})
             .Comment("made for a test")
             .Control(12, 0)
             .Comment(std::string(300, 'x'))
             .Image(0, 0, 4, 4, Pixels(16), {0x00FF00, 0x000000, 0xFFFFFF})
             .Trailer()
             .bytes,
         FileKind::Gif,
         {{0, 0, 4, 4, 12, 0}},
         true},
        {"plain text is a graphic block",
         GifBuilder(8, 8, kTwoColours)
             .Control(50, 0)
             .PlainText()
             .Image(0, 0, 8, 8, Pixels(64))
             .Trailer()
             .bytes,
         FileKind::Gif,
         {{0, 0, 0, 0, 50, 0}, {0, 0, 8, 8, kNoDelay, 0}},
         true},
        {"a control extension without an image",
         GifBuilder(4, 4, kTwoColours).Control(10, 2).Trailer().bytes,
         FileKind::Gif,
         {},
         true},
        {"another version",
         GifBuilder(4, 4, kTwoColours, "GIF88a").Image(0, 0, 4, 4, Pixels(16)).bytes,
         FileKind::NotGif,
         {},
         false},
        {"a bitmap", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, FileKind::NotGif, {}, false},
        {"nothing", Bytes{}, FileKind::NotGif, {}, false},
    };
}

TEST(GifReader, CutsFilesIntoFramesAndStopsAtTheFirstBadBlock) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const Layout layout = Read(c.file);
        EXPECT_EQ(layout.kind, c.kind);
        EXPECT_EQ(layout.reachedTrailer, c.reachedTrailer);
        ASSERT_EQ(layout.frames.size(), c.frames.size());
        for (size_t i = 0; i < c.frames.size(); ++i) {
            const Frame& got = layout.frames[i];
            const Expected& want = c.frames[i];
            EXPECT_EQ(got.left, want.left) << "frame " << i;
            EXPECT_EQ(got.top, want.top) << "frame " << i;
            EXPECT_EQ(got.width, want.width) << "frame " << i;
            EXPECT_EQ(got.height, want.height) << "frame " << i;
            EXPECT_EQ(got.delay, want.delay) << "frame " << i;
            EXPECT_EQ(got.disposal, want.disposal) << "frame " << i;
            EXPECT_LE(got.end, c.file.size());
        }
    }
}

TEST(GifReader, ReadsTheLogicalScreenAndTheGlobalTableLength) {
    const Bytes file = GifBuilder(300, 2, {1, 2, 3, 4, 5}).Trailer().bytes;  // eight entries
    const Layout layout = Read(file);
    EXPECT_EQ(layout.kind, FileKind::Gif);
    EXPECT_EQ(layout.width, 300u);
    EXPECT_EQ(layout.height, 2u);
    EXPECT_EQ(layout.headerLength, 13u + 24u);
}

TEST(GifReader, AFrameFileIsTheHeaderTheFramesBlocksAndATrailer) {
    const Bytes header = GifBuilder(4, 4, kTwoColours).bytes;
    const Bytes skipped = GifBuilder(4, 4, kTwoColours).Application().Comment("before").bytes;
    const Bytes frame0 = GifBuilder(4, 4, kTwoColours).Control(20, 1).Image(0, 0, 4, 4, Pixels(16)).bytes;
    const Bytes frame1 = GifBuilder(4, 4, kTwoColours).Image(1, 1, 2, 2, Pixels(4, 0)).bytes;
    Bytes file = skipped;
    file.insert(file.end(), frame0.begin() + header.size(), frame0.end());
    file.insert(file.end(), frame1.begin() + header.size(), frame1.end());
    file.push_back(0x3B);

    const Layout layout = Read(file);
    ASSERT_EQ(layout.frames.size(), 2u);
    Bytes want0 = frame0;
    want0.push_back(0x3B);
    Bytes want1 = frame1;
    want1.push_back(0x3B);
    EXPECT_EQ(qv::ui::gif::FrameFile(file.data(), file.size(), layout, layout.frames[0]), want0);
    EXPECT_EQ(qv::ui::gif::FrameFile(file.data(), file.size(), layout, layout.frames[1]), want1);

    // Each frame file reads back as one frame with the same values.
    for (const Frame& frame : layout.frames) {
        const Bytes own = qv::ui::gif::FrameFile(file.data(), file.size(), layout, frame);
        const Layout again = Read(own);
        ASSERT_EQ(again.frames.size(), 1u);
        EXPECT_EQ(again.frames[0].delay, frame.delay);
        EXPECT_EQ(again.frames[0].left, frame.left);
        EXPECT_TRUE(again.reachedTrailer);
    }

    // A frame that does not lie inside the data gives nothing.
    Frame outside = layout.frames[1];
    outside.end = file.size() + 1;
    EXPECT_TRUE(qv::ui::gif::FrameFile(file.data(), file.size(), layout, outside).empty());
}

TEST(GifReader, FrameDelays) {
    const int rows[][2] = {{kNoDelay, 100}, {0, 100},      {4, 100},       {5, 50},
                           {10, 100},       {6000, 60000}, {65535, 655350}};
    for (const auto& row : rows)
        EXPECT_EQ(qv::ui::gif::FrameDelayMs(row[0]), static_cast<unsigned>(row[1])) << row[0];
}

}  // namespace
