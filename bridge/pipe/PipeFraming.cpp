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
    if (header.length == 0) {
        if (more) return kErrorInvalidData;
        out.Allocate(header.code, 0);
        return kSuccess;
    }
    if (!out.Allocate(header.code, header.length)) return kErrorNotEnoughMemory;
    more = false;
    std::uint32_t error = transport.ReadExact(out.mutable_payload(), header.length, &more);
    if (!error && more) error = kErrorInvalidData;
    if (!error && !read_stream.Decrypt(out.mutable_payload(), header.length)) error = kErrorInvalidData;
    if (error) out.Clear();
    return error;
}

}  // namespace qv::pipe
