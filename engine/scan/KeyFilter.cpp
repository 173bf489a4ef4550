#include "KeyFilter.h"

#include <algorithm>
#include <bit>

namespace qv::scan {

KeyFilter::KeyFilter(const std::vector<Key>& keys) {
    static_assert(std::endian::native == std::endian::little, "windows are read as little-endian words");
    if (keys.empty()) return;
    std::uint32_t shortest = ~std::uint32_t{0};
    for (const Key& key : keys) shortest = std::min(shortest, key.length);
    window_ = WindowFor(shortest);
    stride_ = StrideFor(shortest);
    mask_ = window_ == 3 ? 0xFFFFFF : window_ == 2 ? 0xFFFF : 0xFF;
    bits_.assign(
        window_ == 3 ? (std::size_t{1} << kHashBits) / 64 : (std::size_t{1} << (8 * window_)) / 64 + 1, 0);
    if (window_ == 3) confirm_.assign((std::size_t{1} << kHashBits) / 64, 0);
    for (const Key& key : keys) {
        for (std::uint32_t at = 0; at < stride_; ++at) {
            unsigned char bytes[4] = {};
            std::memcpy(bytes, key.bytes + at, window_);
            const std::uint32_t window = Window(bytes);
            const std::uint32_t index = Index(window);
            bits_[index >> 6] |= std::uint64_t{1} << (index & 63);
            if (window_ != 3) continue;
            const std::uint32_t confirm = ConfirmIndex(window);
            confirm_[confirm >> 6] |= std::uint64_t{1} << (confirm & 63);
        }
    }
}

}  // namespace qv::scan
