// GifReader: cuts a GIF file into the frames that the animated picture plays.
//
// The reader walks the blocks that follow the header and the global colour
// table, and records one frame for each graphic block (an image, or a plain
// text extension) together with the graphic control extension in front of it:
//
//   header (13) | global table | app ext | GCE | comment | image | GCE | image | trailer
//                                         '------ frame 0 ------' '-- frame 1 --'
//
// Application and comment extensions between frames belong to no frame; those
// between a control extension and its image belong to that frame. A frame is
// decoded by the platform as a file of its own (`FrameFile`): the header and
// global table, the frame's blocks and a trailer. The LZW data is never
// decoded here, only measured through its sub-block lengths.
//
// Reading stops at the trailer, at a block it does not know and at a block
// that runs past the end of the data; frames read before that stay usable.
// A file with the signature "GIF87a" or "GIF89a" that is shorter than its
// header and global colour table is invalid; any other signature is not a GIF
// at all (the caller hands such data to a general picture loader).
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <cstddef>
#include <vector>

namespace qv::ui::gif {

// The signature, version and logical screen descriptor.
constexpr size_t kHeaderLength = 13;
// The delay of a frame without a graphic control extension.
constexpr int kNoDelay = -1;
// What a frame without a usable delay (none, or below 5 hundredths) is shown for.
constexpr unsigned kDefaultFrameDelayMs = 100;

enum class FileKind {
    NotGif,   // no GIF87a/GIF89a signature
    Invalid,  // the signature, but shorter than the header and global colour table
    Gif,
};

struct Frame {
    size_t begin = 0;  // the frame's control extension, or its image when it has none
    size_t end = 0;    // one past the image data
    unsigned left = 0, top = 0, width = 0, height = 0;  // from the image descriptor
    int delay = kNoDelay;                               // hundredths of a second
    unsigned disposal = 0;                              // 0 .. 7
    bool plainText = false;                             // a plain text extension in place of an image
};

struct Layout {
    FileKind kind = FileKind::NotGif;
    unsigned width = 0, height = 0;  // the logical screen
    size_t headerLength = 0;         // kHeaderLength + the global colour table
    // Every graphic block read before the reading stopped, in file order.
    std::vector<Frame> frames;
    // The reading stopped at the trailer rather than at a damaged or unknown block.
    bool reachedTrailer = false;
};

Layout ReadGif(const unsigned char* data, size_t size);

// The frame as a GIF file of its own: the header and global colour table, the
// frame's blocks, a trailer. Empty when the frame does not lie inside the data.
std::vector<unsigned char> FrameFile(const unsigned char* data, size_t size, const Layout& layout,
                                     const Frame& frame);

// How long a frame stays: its delay x 10 ms from 5 hundredths on, else 100 ms
// (which also covers frames without a control extension).
unsigned FrameDelayMs(int delay);

}  // namespace qv::ui::gif
