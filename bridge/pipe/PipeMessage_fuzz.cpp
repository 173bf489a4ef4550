// Any byte string read off a pipe: frames are taken one after another until the
// reader refuses, and every payload parser runs on each. Nothing may read past a
// payload, and every payload must carry its own NUL.
#include <cstdlib>

#include "bridge/pipe/PipeFraming.h"
#include "bridge/pipe/PipeMessage.h"
#include "bridge/pipe/PipeTestSupport.h"

using namespace qv::pipe;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte chooses how the bytes are cut into pipe messages.
    if (size == 0) return 0;
    const bool message_mode = data[0] & 1;
    testing::MemoryPipe pipe(message_mode);
    std::size_t at = 1;
    while (at < size) {
        const std::size_t piece =
            message_mode ? std::min<std::size_t>(size - at, 1 + data[at] % 64) : size - at;
        pipe.Put(std::vector<std::uint8_t>(data + at, data + at + piece));
        at += piece;
    }
    testing::PlainStream plain;
    for (;;) {
        PipeMessage message;
        if (ReadFrame(pipe, plain, message) != 0) break;
        const auto payload = message.payload();
        if (message.text()[message.length()] != '\0') std::abort();
        if (auto words = ParseCallWords(payload)) {
            std::size_t total = 0;
            for (auto word : *words) total += word.size() + 1;
            if (total != payload.size()) std::abort();
        }
        if (auto text = ParseTextPayload(payload)) {
            if (!payload.empty() && text->size() + 1 != payload.size()) std::abort();
        }
        ParseErrorPayload(payload);
        IsPipeSuffix(payload);
        if (auto result = CallResultPayload::Parse(payload)) {
            if (result->Build() != std::vector<std::uint8_t>(payload.begin(), payload.end())) {
                // Only the four closing bytes may differ (the reader does not demand zeros).
                auto rebuilt = result->Build();
                if (rebuilt.size() != payload.size() ||
                    !std::equal(rebuilt.begin(), rebuilt.end() - 4, payload.begin()))
                    std::abort();
            }
        }
        PipeCodeName(message.code());
    }
    return 0;
}
