// The engine pipe's messages: codes, the fixed header, and the payloads.
//
// One message per write: an 8-byte header and the payload, both encrypted together
// by the sender's stream (see CryptStream.h and PipeFraming.h).
//
//   offset 0  code    32-bit little-endian; the code's four letters read as a
//                     big-endian number, so CALL travels as the bytes "LLAC"
//   offset 4  length  32-bit little-endian payload length in bytes
//   offset 8  payload
//
// Example: a CALL of `Echo hi` is the header 4C 4C 41 43 08 00 00 00 followed by
// the words "Echo\0hi\0".
//
// Everything that comes off a pipe is hostile. A length above kMaxPipePayloadLength
// is refused before anything is allocated, and the payload buffer grows only as its
// bytes arrive, so a header alone costs nothing; every received payload is copied
// into a buffer of its own with one NUL after its bytes; the parsers below check
// every length and terminator and answer a violation with kErrorInvalidData, after
// which the session ends.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::pipe {

// Result codes are Win32 error numbers (they travel in ERRR); these are the ones the
// pipe layer produces itself.
inline constexpr std::uint32_t kSuccess = 0;
inline constexpr std::uint32_t kErrorBadCall = 1;               // a CALL without words
inline constexpr std::uint32_t kErrorInvalidHandle = 6;         // no pipe
inline constexpr std::uint32_t kErrorNotEnoughMemory = 8;       // payload buffer not allocated
inline constexpr std::uint32_t kErrorInvalidData = 13;          // a malformed message
inline constexpr std::uint32_t kErrorCallNotImplemented = 120;  // a code nobody serves
inline constexpr std::uint32_t kErrorNoInterpreter = 1003;      // the serving thread has no interpreter
inline constexpr std::uint32_t kErrorOperationAborted = 995;    // a read given up on request
inline constexpr std::uint32_t kErrorMessageTooLarge = 4336;    // a length above the cap
inline constexpr std::uint32_t kErrorTimeout = 1460;            // nothing arrived in time

// The largest payload either side sends or accepts.
inline constexpr std::uint32_t kMaxPipePayloadLength = 16u * 1024u * 1024u;
inline constexpr std::size_t kPipeHeaderLength = 8;
// THRN: the suffix of a worker pipe's name, its letters and a NUL.
inline constexpr std::size_t kPipeSuffixLetters = 8;
inline constexpr std::size_t kPipeSuffixLength = kPipeSuffixLetters + 1;

constexpr std::uint32_t PipeCodeFromName(const char (&name)[5]) {
    return (std::uint32_t(std::uint8_t(name[0])) << 24) | (std::uint32_t(std::uint8_t(name[1])) << 16) |
           (std::uint32_t(std::uint8_t(name[2])) << 8) | std::uint32_t(std::uint8_t(name[3]));
}

enum class PipeCode : std::uint32_t {
    CONN = PipeCodeFromName("CONN"),  // client: the engine library's path and its NUL
    CORN = PipeCodeFromName("CORN"),  // service: the engine was loaded; empty
    CALL = PipeCodeFromName("CALL"),  // the words of a command, each with its NUL
    RTRN = PipeCodeFromName("RTRN"),  // answer to CALL: CallResultPayload
    ERRR = PipeCodeFromName("ERRR"),  // a request failed: 32-bit Win32 error code
    RGFN = PipeCodeFromName("RGFN"),  // a command name and its NUL: make a forwarder
    RGRN = PipeCodeFromName("RGRN"),  // answer to RGFN; empty
    THRD = PipeCodeFromName("THRD"),  // asks for a worker pipe; empty
    THRN = PipeCodeFromName("THRN"),  // answer to THRD: 8 letters and a NUL
};

static_assert(std::uint32_t(PipeCode::CONN) == 0x434F4E4E);
static_assert(std::uint32_t(PipeCode::CORN) == 0x434F524E);
static_assert(std::uint32_t(PipeCode::CALL) == 0x43414C4C);
static_assert(std::uint32_t(PipeCode::RTRN) == 0x5254524E);
static_assert(std::uint32_t(PipeCode::ERRR) == 0x45525252);
static_assert(std::uint32_t(PipeCode::RGFN) == 0x5247464E);
static_assert(std::uint32_t(PipeCode::RGRN) == 0x5247524E);
static_assert(std::uint32_t(PipeCode::THRD) == 0x54485244);
static_assert(std::uint32_t(PipeCode::THRN) == 0x5448524E);

inline constexpr std::array<PipeCode, 9> kAllPipeCodes = {
    PipeCode::CONN, PipeCode::CORN, PipeCode::CALL, PipeCode::RTRN, PipeCode::ERRR,
    PipeCode::RGFN, PipeCode::RGRN, PipeCode::THRD, PipeCode::THRN,
};

constexpr bool IsKnownPipeCode(std::uint32_t code) {
    for (PipeCode known : kAllPipeCodes)
        if (std::uint32_t(known) == code) return true;
    return false;
}

// The code's four letters, or its number in hexadecimal when it is none of ours
// (for log lines).
std::string PipeCodeName(std::uint32_t code);

struct PipeMessageHeader {
    std::uint32_t code = 0;
    std::uint32_t length = 0;

    void Encode(std::uint8_t (&out)[kPipeHeaderLength]) const;
    static PipeMessageHeader Decode(const std::uint8_t (&in)[kPipeHeaderLength]);
};

// A received message. The payload buffer holds length bytes and then a NUL of its
// own, so a text payload can never run off its end.
class PipeMessage {
  public:
    PipeMessage() = default;
    PipeMessage(std::uint32_t code, std::span<const std::uint8_t> payload);

    std::uint32_t code() const { return code_; }
    bool Is(PipeCode code) const { return code_ == std::uint32_t(code); }
    std::uint32_t length() const { return length_; }
    std::span<const std::uint8_t> payload() const { return {buffer_.data(), length_}; }
    const char* text() const { return reinterpret_cast<const char*>(buffer_.data()); }

    // Makes room for length payload bytes (zeroed) and the NUL; the reader fills
    // mutable_payload(). Returns false when the memory cannot be had; the message is
    // then empty.
    bool Allocate(std::uint32_t code, std::uint32_t length);
    // Makes the payload length bytes long, keeping the bytes it has (new ones are
    // zero) and the NUL after them. Returns false when the memory cannot be had;
    // the message is then empty.
    bool Resize(std::uint32_t length);
    std::uint8_t* mutable_payload() { return buffer_.data(); }
    void Clear();

  private:
    std::uint32_t code_ = 0;
    std::uint32_t length_ = 0;
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(1, 0);
};

// --- Payloads ------------------------------------------------------------------

// CALL: the words, each followed by its NUL.
std::vector<std::uint8_t> BuildCallPayload(std::span<const std::string_view> words);
// The words of a CALL payload. An empty payload gives no words (answered by ERRR 1);
// a payload whose last byte is not a NUL is malformed (nullopt).
std::optional<std::vector<std::string_view>> ParseCallWords(std::span<const std::uint8_t> payload);

// CONN and RGFN: one text and its NUL.
std::vector<std::uint8_t> BuildTextPayload(std::string_view text);
// The text of a CONN or RGFN payload. An empty payload gives an empty text (CONN
// without a path: ERRR 13). A payload that does not end in its only NUL is malformed.
std::optional<std::string_view> ParseTextPayload(std::span<const std::uint8_t> payload);

// ERRR: a 32-bit Win32 error code, little-endian; exactly 4 bytes.
std::vector<std::uint8_t> BuildErrorPayload(std::uint32_t error);
std::optional<std::uint32_t> ParseErrorPayload(std::span<const std::uint8_t> payload);

// THRN: exactly 8 ASCII letters and a NUL.
bool IsPipeSuffix(std::span<const std::uint8_t> payload);

// Fills [data, data + length) with random bytes; false when the source failed.
using RandomBytes = std::function<bool(std::uint8_t* data, std::size_t length)>;

// A worker pipe's suffix: 8 letters drawn evenly from the 52 ASCII letters, then a
// NUL. Bytes that would favour some letters are drawn again. Returns false, leaving
// out untouched, when the random source fails.
bool DrawPipeSuffix(const RandomBytes& random, char (&out)[kPipeSuffixLength]);

// RTRN: the Tcl completion code and the result text.
//
//   offset 0      4  completion code, 32-bit signed little-endian
//   offset 4      4  n: the text's length with its NUL (1 for an empty result)
//   offset 8      n  the text and its NUL
//   offset 8 + n  4  zero bytes
//
// So the payload is the text's length + 13 bytes; an empty result is 13 bytes.
inline constexpr std::size_t kCallResultOverhead = 13;
// The longest result text an RTRN can carry.
inline constexpr std::size_t kMaxCallResultTextLength = kMaxPipePayloadLength - kCallResultOverhead;
struct CallResultPayload {
    std::int32_t code = 0;
    std::string_view text;  // without its NUL; may hold NUL bytes of its own

    std::vector<std::uint8_t> Build() const;
    // The text views the payload. Malformed: shorter than 13 bytes, n = 0, a length
    // that is not n + 12, or a text not followed by its NUL.
    static std::optional<CallResultPayload> Parse(std::span<const std::uint8_t> payload);
};

}  // namespace qv::pipe
