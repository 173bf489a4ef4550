#include "bridge/pipe/PipeFraming.h"

#include <algorithm>
#include <new>
#include <vector>

namespace qv::pipe {

std::uint32_t WriteFrame(PipeTransport& transport, CRYPT_STREAM& write_stream, std::uint32_t code,
                         std::span<const std::uint8_t> payload) {
    if (payload.size() > kMaxPipePayloadLength) return kErrorMessageTooLarge;
    std::vector<std::uint8_t> buffer;
    try {
        buffer.resize(kPipeHeaderLength + payload.size());
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
    std::uint8_t header[kPipeHeaderLength];
    PipeMessageHeader{code, std::uint32_t(payload.size())}.Encode(header);
    std::copy(std::begin(header), std::end(header), buffer.begin());
    std::copy(payload.begin(), payload.end(), buffer.begin() + kPipeHeaderLength);
    if (!write_stream.Encrypt(buffer.data(), buffer.size())) return kErrorInvalidData;
    return transport.WriteAll(buffer.data(), buffer.size());
}

std::uint32_t ReadFrame(PipeTransport& transport, CRYPT_STREAM& read_stream, PipeMessage& out,
                        std::uint32_t max_length) {
    out.Clear();
    std::uint8_t raw[kPipeHeaderLength];
    bool more = false;
    if (std::uint32_t error = transport.ReadExact(raw, sizeof raw, &more)) return error;
    if (!read_stream.Decrypt(raw, sizeof raw)) return kErrorInvalidData;
    const PipeMessageHeader header = PipeMessageHeader::Decode(raw);
    if (header.length > std::min(max_length, kMaxPipePayloadLength)) return kErrorMessageTooLarge;
    const bool messages = transport.KeepsMessages();
    // Header and payload travel in one message: a header that ends its message
    // promises no payload, and one that does not end it promises some.
    if (messages && more != (header.length != 0)) return kErrorInvalidData;
    if (!out.Allocate(header.code, 0)) return kErrorNotEnoughMemory;
    std::size_t done = 0;
    while (done < header.length) {
        const std::size_t part =
            std::min<std::size_t>(header.length - done, std::max(done, kFirstPayloadChunk));
        if (!out.Resize(std::uint32_t(done + part))) return kErrorNotEnoughMemory;
        more = false;
        std::uint32_t error = transport.ReadExact(out.mutable_payload() + done, part, &more);
        done += part;
        // The message must go on exactly as far as its header said.
        if (!error && messages && more != (done < header.length)) error = kErrorInvalidData;
        if (!error && !read_stream.Decrypt(out.mutable_payload() + done - part, part))
            error = kErrorInvalidData;
        if (error) {
            out.Clear();
            return error;
        }
    }
    return kSuccess;
}

}  // namespace qv::pipe
