// The pipe's cipher: Twofish in cipher-feedback mode (8-bit feedback, so any number
// of bytes can be processed at a time), one stream per direction.
//
// Every stream of the engine pipe and its worker pipes starts from the same key and
// vector (kPipeKey, kPipeIv); both ends therefore stay in step as long as each puts
// every byte of its direction through its stream in order.
//
// Needs libmcrypt (built for Windows only); it does not include <windows.h>.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "bridge/pipe/CryptStream.h"

namespace qv::pipe {

inline constexpr std::array<std::uint8_t, 16> kPipeKey = {0x3f, 0x9a, 0x1c, 0x07, 0xe2, 0xb5, 0x4d, 0x88,
                                                          0x96, 0xc0, 0xa7, 0xe1, 0x5b, 0x2d, 0x4f, 0x63};
inline constexpr std::array<std::uint8_t, 16> kPipeIv = {0xd4, 0x1e, 0x8b, 0x2a, 0x09, 0xc7, 0xf3, 0x5e,
                                                         0x6a, 0x1b, 0x48, 0xc0, 0xe7, 0x95, 0x2d, 0x3f};

class TwofishCfbStream final : public CRYPT_STREAM {
  public:
    // A stream that is not yet started; Start gives it its key and vector.
    TwofishCfbStream();
    ~TwofishCfbStream() override;
    TwofishCfbStream(const TwofishCfbStream&) = delete;
    TwofishCfbStream& operator=(const TwofishCfbStream&) = delete;

    // Opens the cipher and starts the stream. Returns false when the cipher module
    // cannot be opened or refuses the key; the stream then fails every operation.
    bool Start(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv);
    // Ends the stream and closes the cipher (also done by the destructor).
    void End();
    bool started() const { return module_ != nullptr; }

    bool Encrypt(std::uint8_t* data, std::size_t length) override;
    bool Decrypt(std::uint8_t* data, std::size_t length) override;

  private:
    void* module_ = nullptr;  // the cipher module, null when not started
};

// A stream started with the pipe's key and vector, or null when the cipher failed.
std::unique_ptr<TwofishCfbStream> NewPipeStream();

}  // namespace qv::pipe
