// Test doubles for the framing: a stand-in cipher stream and an in-memory pipe.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "bridge/pipe/CryptStream.h"
#include "bridge/pipe/PipeFraming.h"

namespace qv::pipe::testing {

// A keystream that depends on the position in the stream, so that ends out of step
// produce garbage, as real cipher streams do.
class CountingStream final : public CRYPT_STREAM {
  public:
    bool Encrypt(std::uint8_t* data, std::size_t length) override { return Apply(data, length); }
    bool Decrypt(std::uint8_t* data, std::size_t length) override { return Apply(data, length); }
    bool fail = false;

  private:
    bool Apply(std::uint8_t* data, std::size_t length) {
        if (fail) return false;
        for (std::size_t i = 0; i < length; ++i) data[i] ^= std::uint8_t(0xA5 + 31 * position_++);
        return true;
    }
    std::uint64_t position_ = 0;
};

// Leaves the bytes as they are (to feed plain frames to the reader).
class PlainStream final : public CRYPT_STREAM {
  public:
    bool Encrypt(std::uint8_t*, std::size_t) override { return true; }
    bool Decrypt(std::uint8_t*, std::size_t) override { return true; }
};

// Messages in memory. In message mode a read never crosses the end of a message
// and reports when the message goes on; in byte mode the messages run together.
class MemoryPipe final : public PipeTransport {
  public:
    explicit MemoryPipe(bool message_mode = true) : message_mode_(message_mode) {}

    std::uint32_t ReadExact(std::uint8_t* data, std::size_t length, bool* more_in_message) override {
        std::size_t done = 0;
        while (done < length) {
            if (messages_.empty()) return 109;  // the broken pipe of the peer gone
            std::vector<std::uint8_t>& front = messages_.front();
            const std::size_t take = std::min(length - done, front.size());
            std::copy(front.begin(), front.begin() + take, data + done);
            front.erase(front.begin(), front.begin() + take);
            done += take;
            const bool rest = !front.empty();
            if (!rest) messages_.pop_front();
            if (message_mode_) {
                if (rest) *more_in_message = true;
                return done == length ? 0 : 13;
            }
        }
        return 0;
    }

    std::uint32_t WriteAll(const std::uint8_t* data, std::size_t length) override {
        if (write_error) return write_error;
        messages_.emplace_back(data, data + length);
        return 0;
    }

    bool KeepsMessages() const override { return message_mode_; }

    void Put(std::vector<std::uint8_t> message) { messages_.push_back(std::move(message)); }
    std::deque<std::vector<std::uint8_t>>& messages() { return messages_; }
    std::uint32_t write_error = 0;

  private:
    bool message_mode_;
    std::deque<std::vector<std::uint8_t>> messages_;
};

}  // namespace qv::pipe::testing
