// The cipher stream of one direction of a pipe.
//
// Each end of a pipe has a write stream and a read stream. The sender's write stream
// and the receiver's read stream start together when the pipe is connected and are
// never reset, so both ends must put every byte through them, in order. A stream is
// used by one thread only; the bridge keeps one pair per thread.
//
// This file is part of the portable core: it does not include <windows.h>. The real
// stream (Twofish in cipher-feedback mode) is TwofishStream.h.
#pragma once

#include <cstddef>
#include <cstdint>

struct CRYPT_STREAM {
    virtual ~CRYPT_STREAM() = default;

    // Encrypt or decrypt [data, data + length) in place, continuing the stream.
    // Return false when the cipher failed; the stream is then out of step for good.
    virtual bool Encrypt(std::uint8_t* data, std::size_t length) = 0;
    virtual bool Decrypt(std::uint8_t* data, std::size_t length) = 0;
};
