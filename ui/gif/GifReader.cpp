#include "ui/gif/GifReader.h"

#include <cstring>

namespace qv::ui::gif {
namespace {

constexpr unsigned char kExtension = 0x21;
constexpr unsigned char kImage = 0x2C;
constexpr unsigned char kTrailer = 0x3B;
constexpr unsigned char kApplication = 0xFF;
constexpr unsigned char kComment = 0xFE;
constexpr unsigned char kGraphicControl = 0xF9;
constexpr unsigned char kPlainText = 0x01;

// Fixed parts of the blocks, before their sub-blocks.
constexpr size_t kApplicationFixed = 14;
constexpr size_t kCommentFixed = 2;
constexpr size_t kGraphicControlLength = 8;
constexpr size_t kPlainTextFixed = 15;
constexpr size_t kImageDescriptor = 10;  // up to and including the packed byte

enum class Block { Application, Comment, GraphicControl, PlainText, Image, Trailer, Bad };

unsigned Word(const unsigned char* p) {
    return static_cast<unsigned>(p[0]) | (static_cast<unsigned>(p[1]) << 8);
}

// A colour table announced by a packed byte: 3 x 2^(1 + size bits), or none.
size_t ColourTableLength(unsigned char packed) {
    return (packed & 0x80) ? static_cast<size_t>(3) << (1 + (packed & 7)) : 0;
}

// The length of the sub-blocks starting at `at` (their terminator included), or
// 0 when they run past the end.
size_t SubBlocksLength(const unsigned char* data, size_t size, size_t at) {
    size_t p = at;
    while (p < size) {
        const size_t n = data[p];
        if (n == 0) return p + 1 - at;
        if (n >= size - p) return 0;  // the next size byte would lie at or past the end
        p += n + 1;
    }
    return 0;
}

// The kind and length of the block at `at`; Bad for an unknown introducer or
// label and for a block that would pass the end.
Block ReadBlock(const unsigned char* data, size_t size, size_t at, size_t& length) {
    length = 0;
    if (at >= size) return Block::Bad;
    auto fixedThenSubBlocks = [&](size_t fixed, Block kind) {
        if (fixed > size - at) return Block::Bad;
        const size_t tail = SubBlocksLength(data, size, at + fixed);
        if (tail == 0) return Block::Bad;
        length = fixed + tail;
        return kind;
    };
    switch (data[at]) {
        case kTrailer:
            length = 1;
            return Block::Trailer;
        case kImage: {
            if (kImageDescriptor > size - at) return Block::Bad;
            const size_t table = ColourTableLength(data[at + 9]);
            // The descriptor, its local table and the LZW minimum code size.
            return fixedThenSubBlocks(kImageDescriptor + table + 1, Block::Image);
        }
        case kExtension:
            if (size - at < 2) return Block::Bad;
            switch (data[at + 1]) {
                case kApplication:
                    return fixedThenSubBlocks(kApplicationFixed, Block::Application);
                case kComment:
                    return fixedThenSubBlocks(kCommentFixed, Block::Comment);
                case kPlainText:
                    return fixedThenSubBlocks(kPlainTextFixed, Block::PlainText);
                case kGraphicControl:
                    if (kGraphicControlLength > size - at) return Block::Bad;
                    length = kGraphicControlLength;
                    return Block::GraphicControl;
                default:
                    return Block::Bad;
            }
        default:
            return Block::Bad;
    }
}

bool HasSignature(const unsigned char* data, size_t size) {
    return size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}

}  // namespace

Layout ReadGif(const unsigned char* data, size_t size) {
    Layout layout;
    if (!data || !HasSignature(data, size)) return layout;
    layout.kind = FileKind::Invalid;
    if (size < kHeaderLength) return layout;
    const size_t table = ColourTableLength(data[10]);
    if (table > size - kHeaderLength) return layout;
    layout.kind = FileKind::Gif;
    layout.width = Word(data + 6);
    layout.height = Word(data + 8);
    layout.headerLength = kHeaderLength + table;

    size_t at = layout.headerLength;
    Frame frame;
    bool open = false;  // a control extension has started the next frame
    for (;;) {
        size_t length = 0;
        const Block block = ReadBlock(data, size, at, length);
        switch (block) {
            case Block::Bad:
                return layout;
            case Block::Trailer:
                layout.reachedTrailer = true;
                return layout;
            case Block::Application:
            case Block::Comment:
                break;  // part of the open frame, if any; else of none
            case Block::GraphicControl:
                if (!open) frame.begin = at;
                open = true;
                frame.delay = static_cast<int>(Word(data + at + 4));
                frame.disposal = (data[at + 3] >> 2) & 7;
                break;
            case Block::Image:
            case Block::PlainText:
                if (!open) frame.begin = at;
                if (block == Block::Image) {
                    frame.left = Word(data + at + 1);
                    frame.top = Word(data + at + 3);
                    frame.width = Word(data + at + 5);
                    frame.height = Word(data + at + 7);
                }
                frame.plainText = block == Block::PlainText;
                frame.end = at + length;
                layout.frames.push_back(frame);
                frame = Frame();
                open = false;
                break;
        }
        at += length;
    }
}

std::vector<unsigned char> FrameFile(const unsigned char* data, size_t size, const Layout& layout,
                                     const Frame& frame) {
    std::vector<unsigned char> file;
    if (layout.kind != FileKind::Gif || layout.headerLength > size || frame.begin < layout.headerLength ||
        frame.begin >= frame.end || frame.end > size)
        return file;
    file.reserve(layout.headerLength + (frame.end - frame.begin) + 1);
    file.insert(file.end(), data, data + layout.headerLength);
    file.insert(file.end(), data + frame.begin, data + frame.end);
    file.push_back(kTrailer);
    return file;
}

unsigned FrameDelayMs(int delay) {
    return delay >= 5 ? static_cast<unsigned>(delay) * 10 : kDefaultFrameDelayMs;
}

}  // namespace qv::ui::gif
