#include "bridge/pipe/PipeMessage.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace qv::pipe {
namespace {

void PutUint32(std::uint8_t* out, std::uint32_t value) {
    out[0] = std::uint8_t(value);
    out[1] = std::uint8_t(value >> 8);
    out[2] = std::uint8_t(value >> 16);
    out[3] = std::uint8_t(value >> 24);
}

std::uint32_t GetUint32(const std::uint8_t* in) {
    return std::uint32_t(in[0]) | (std::uint32_t(in[1]) << 8) | (std::uint32_t(in[2]) << 16) |
           (std::uint32_t(in[3]) << 24);
}

bool IsAsciiLetter(std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::string PipeCodeName(std::uint32_t code) {
    if (IsKnownPipeCode(code)) {
        return {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
    }
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) out += digits[(code >> shift) & 15];
    return out;
}

void PipeMessageHeader::Encode(std::uint8_t (&out)[kPipeHeaderLength]) const {
    PutUint32(out, code);
    PutUint32(out + 4, length);
}

PipeMessageHeader PipeMessageHeader::Decode(const std::uint8_t (&in)[kPipeHeaderLength]) {
    return {GetUint32(in), GetUint32(in + 4)};
}

PipeMessage::PipeMessage(std::uint32_t code, std::span<const std::uint8_t> payload)
    : code_(code), length_(std::uint32_t(payload.size())), buffer_(payload.size() + 1, 0) {
    std::copy(payload.begin(), payload.end(), buffer_.begin());
}

bool PipeMessage::Allocate(std::uint32_t code, std::uint32_t length) {
    Clear();
    try {
        buffer_.assign(std::size_t(length) + 1, 0);
    } catch (const std::bad_alloc&) {
        Clear();
        return false;
    }
    code_ = code;
    length_ = length;
    return true;
}

bool PipeMessage::Resize(std::uint32_t length) {
    try {
        buffer_.resize(std::size_t(length) + 1, 0);
    } catch (const std::bad_alloc&) {
        Clear();
        return false;
    }
    buffer_[length] = 0;
    length_ = length;
    return true;
}

void PipeMessage::Clear() {
    code_ = 0;
    length_ = 0;
    std::vector<std::uint8_t>(1, 0).swap(buffer_);
}

std::vector<std::uint8_t> BuildCallPayload(std::span<const std::string_view> words) {
    std::vector<std::uint8_t> out;
    for (std::string_view word : words) {
        out.insert(out.end(), word.begin(), word.end());
        out.push_back(0);
    }
    return out;
}

std::optional<std::vector<std::string_view>> ParseCallWords(std::span<const std::uint8_t> payload) {
    std::vector<std::string_view> words;
    if (payload.empty()) return words;
    if (payload.back() != 0) return std::nullopt;
    const char* text = reinterpret_cast<const char*>(payload.data());
    std::size_t start = 0;
    for (std::size_t i = 0; i < payload.size(); ++i) {
        if (payload[i] == 0) {
            words.emplace_back(text + start, i - start);
            start = i + 1;
        }
    }
    return words;
}

std::vector<std::uint8_t> BuildTextPayload(std::string_view text) {
    std::vector<std::uint8_t> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

std::optional<std::string_view> ParseTextPayload(std::span<const std::uint8_t> payload) {
    if (payload.empty()) return std::string_view();
    if (payload.back() != 0) return std::nullopt;
    const std::size_t length = payload.size() - 1;
    if (std::find(payload.begin(), payload.begin() + length, 0) != payload.begin() + length)
        return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(payload.data()), length);
}

std::vector<std::uint8_t> BuildErrorPayload(std::uint32_t error) {
    std::vector<std::uint8_t> out(4);
    PutUint32(out.data(), error);
    return out;
}

std::optional<std::uint32_t> ParseErrorPayload(std::span<const std::uint8_t> payload) {
    if (payload.size() != 4) return std::nullopt;
    return GetUint32(payload.data());
}

bool IsPipeSuffix(std::span<const std::uint8_t> payload) {
    if (payload.size() != kPipeSuffixLength || payload[kPipeSuffixLetters] != 0) return false;
    return std::all_of(payload.begin(), payload.begin() + kPipeSuffixLetters, IsAsciiLetter);
}

bool DrawPipeSuffix(const RandomBytes& random, char (&out)[kPipeSuffixLength]) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    constexpr unsigned kLetterCount = sizeof kLetters - 1;
    constexpr unsigned kUnbiasedLimit = 256 - 256 % kLetterCount;  // 208: four draws per letter
    char letters[kPipeSuffixLength] = {};
    std::size_t filled = 0;
    // A working source fills the suffix in one or two rounds; one that keeps giving
    // rejected bytes is broken.
    for (int round = 0; filled < kPipeSuffixLetters; ++round) {
        if (round == 64) return false;
        std::uint8_t bytes[16];
        if (!random(bytes, sizeof bytes)) return false;
        for (std::uint8_t b : bytes) {
            if (b >= kUnbiasedLimit || filled == kPipeSuffixLetters) continue;
            letters[filled++] = kLetters[b % kLetterCount];
        }
    }
    std::copy(std::begin(letters), std::end(letters), out);
    return true;
}

std::vector<std::uint8_t> CallResultPayload::Build() const {
    const std::size_t n = text.size() + 1;
    std::vector<std::uint8_t> out(8 + n + 4, 0);
    PutUint32(out.data(), std::uint32_t(code));
    PutUint32(out.data() + 4, std::uint32_t(n));
    std::memcpy(out.data() + 8, text.data(), text.size());
    return out;
}

std::optional<CallResultPayload> CallResultPayload::Parse(std::span<const std::uint8_t> payload) {
    if (payload.size() < 13) return std::nullopt;
    const std::uint32_t n = GetUint32(payload.data() + 4);
    if (n == 0 || std::size_t(n) != payload.size() - 12) return std::nullopt;
    if (payload[8 + n - 1] != 0) return std::nullopt;
    CallResultPayload result;
    result.code = std::int32_t(GetUint32(payload.data()));
    result.text = std::string_view(reinterpret_cast<const char*>(payload.data()) + 8, n - 1);
    return result;
}

}  // namespace qv::pipe
