// Reading and writing whole messages over a byte transport, through the cipher
// streams of the two directions.
//
// Writing builds the header and the payload in one buffer, encrypts it in one pass
// and hands it to the transport as one write (on a message-mode pipe: one message).
// Reading takes exactly 8 bytes, decrypts them, checks the length against
// kMaxPipePayloadLength, then takes exactly that many bytes into a buffer of their
// own (with a NUL after them) and decrypts them. The buffer grows with the bytes
// that have arrived (kFirstPayloadChunk, then doubling), so a header that promises
// 16 MiB costs nothing until the bytes come. On a transport that keeps message
// boundaries, header and payload are one message: a payload in a message of its own,
// or a message longer or shorter than its header says, is malformed. After any
// failure the stream is out of step with its peer: the caller ends the session.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "bridge/pipe/CryptStream.h"
#include "bridge/pipe/PipeMessage.h"

namespace qv::pipe {

class PipeTransport {
  public:
    virtual ~PipeTransport() = default;

    // Reads exactly length bytes (length > 0). Returns 0 or a Win32 error; a short
    // read is an error. *more_in_message is set when the transport knows that the
    // current message goes on after these bytes (message-mode pipes); byte streams
    // leave it false.
    virtual std::uint32_t ReadExact(std::uint8_t* data, std::size_t length, bool* more_in_message) = 0;

    // Writes all bytes as one message. Returns 0 or a Win32 error.
    virtual std::uint32_t WriteAll(const std::uint8_t* data, std::size_t length) = 0;

    // True when reads end with their message (a message-mode pipe), so that
    // more_in_message tells where a message ends.
    virtual bool KeepsMessages() const = 0;
};

// The first part of a payload that the reader makes room for; each further part
// is as large as everything read before it.
inline constexpr std::size_t kFirstPayloadChunk = 64 * 1024;

// Sends one message. Returns 0, kErrorMessageTooLarge for a payload above the cap,
// kErrorInvalidData when the stream fails, or the transport's error.
std::uint32_t WriteFrame(PipeTransport& transport, CRYPT_STREAM& write_stream, std::uint32_t code,
                         std::span<const std::uint8_t> payload);

// Receives one message into out. Returns 0 or an error; on error out is empty.
// kErrorMessageTooLarge: the header's length is above max_length (at most the cap;
// nothing allocated). kErrorInvalidData: the message was longer or shorter than its
// header says, or the stream failed.
std::uint32_t ReadFrame(PipeTransport& transport, CRYPT_STREAM& read_stream, PipeMessage& out,
                        std::uint32_t max_length = kMaxPipePayloadLength);

}  // namespace qv::pipe
