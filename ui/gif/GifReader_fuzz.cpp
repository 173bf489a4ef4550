// GIF files come from resources today, but the reader takes any bytes: read
// whatever arrives and check what it reports against the data.
#include <cstddef>
#include <cstdint>

#include "ui/gif/GifReader.h"

using namespace qv::ui::gif;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Layout layout = ReadGif(data, size);
    if (layout.kind != FileKind::Gif && !layout.frames.empty()) __builtin_trap();
    size_t previousEnd = layout.headerLength;
    for (const Frame& frame : layout.frames) {
        if (frame.begin < previousEnd || frame.begin >= frame.end || frame.end > size || frame.disposal > 7)
            __builtin_trap();
        previousEnd = frame.end;
        // A frame cut out as a file of its own reads back as that one frame.
        const std::vector<unsigned char> own = FrameFile(data, size, layout, frame);
        const Layout again = ReadGif(own.data(), own.size());
        if (again.frames.size() != 1 || !again.reachedTrailer || again.frames[0].delay != frame.delay ||
            again.frames[0].width != frame.width || again.frames[0].plainText != frame.plainText)
            __builtin_trap();
    }
    return 0;
}
