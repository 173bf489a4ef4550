#include "bridge/pipe/TwofishStream.h"

#include <mcrypt.h>

#include <algorithm>
#include <climits>
#include <mutex>

namespace qv::pipe {
namespace {

// Opening and closing cipher modules touches the cipher library's shared module
// list; every thread that starts a stream goes through here.
std::mutex& ModuleListLock() {
    static std::mutex lock;
    return lock;
}

MCRYPT AsModule(void* module) {
    return static_cast<MCRYPT>(module);
}

// The library takes int lengths; larger buffers go through in parts, which the
// stream continues seamlessly.
template <typename Operation>
bool InParts(std::uint8_t* data, std::size_t length, Operation operation) {
    constexpr std::size_t kPart = 1u << 30;
    while (length > 0) {
        const std::size_t part = length < kPart ? length : kPart;
        if (operation(data, int(part)) != 0) return false;
        data += part;
        length -= part;
    }
    return true;
}

}  // namespace

TwofishCfbStream::TwofishCfbStream() = default;

TwofishCfbStream::~TwofishCfbStream() {
    End();
}

bool TwofishCfbStream::Start(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv) {
    End();
    std::lock_guard<std::mutex> hold(ModuleListLock());
    MCRYPT module =
        mcrypt_module_open(const_cast<char*>("twofish"), nullptr, const_cast<char*>("cfb"), nullptr);
    if (module == MCRYPT_FAILED) return false;
    if (iv.size() != std::size_t(mcrypt_enc_get_iv_size(module))) {
        mcrypt_module_close(module);
        return false;
    }
    // The library copies key and vector; it takes them as non-const pointers only.
    std::uint8_t key_copy[32] = {};
    std::uint8_t iv_copy[32] = {};
    if (key.size() > sizeof key_copy || iv.size() > sizeof iv_copy) {
        mcrypt_module_close(module);
        return false;
    }
    std::copy(key.begin(), key.end(), key_copy);
    std::copy(iv.begin(), iv.end(), iv_copy);
    if (mcrypt_generic_init(module, key_copy, int(key.size()), iv_copy) < 0) {
        mcrypt_module_close(module);
        return false;
    }
    module_ = module;
    return true;
}

void TwofishCfbStream::End() {
    if (!module_) return;
    std::lock_guard<std::mutex> hold(ModuleListLock());
    mcrypt_generic_deinit(AsModule(module_));
    mcrypt_module_close(AsModule(module_));
    module_ = nullptr;
}

bool TwofishCfbStream::Encrypt(std::uint8_t* data, std::size_t length) {
    if (!module_) return false;
    return InParts(data, length, [this](std::uint8_t* part, int size) {
        return mcrypt_generic(AsModule(module_), part, size);
    });
}

bool TwofishCfbStream::Decrypt(std::uint8_t* data, std::size_t length) {
    if (!module_) return false;
    return InParts(data, length, [this](std::uint8_t* part, int size) {
        return mdecrypt_generic(AsModule(module_), part, size);
    });
}

std::unique_ptr<TwofishCfbStream> NewPipeStream() {
    auto stream = std::make_unique<TwofishCfbStream>();
    if (!stream->Start(kPipeKey, kPipeIv)) return nullptr;
    return stream;
}

}  // namespace qv::pipe
