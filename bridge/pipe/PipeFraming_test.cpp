#include "bridge/pipe/PipeFraming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "bridge/pipe/PipeTestSupport.h"

namespace qv::pipe {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::CountingStream;
using testing::MemoryPipe;
using testing::PlainStream;

Bytes B(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

Bytes Frame(std::uint32_t code, std::uint32_t length, const Bytes& payload) {
    std::uint8_t raw[kPipeHeaderLength];
    PipeMessageHeader{code, length}.Encode(raw);
    Bytes out(sizeof raw + payload.size());
    std::copy(raw, raw + sizeof raw, out.begin());
    std::copy(payload.begin(), payload.end(), out.begin() + sizeof raw);
    return out;
}

TEST(PipeFraming, MessagesRoundTripThroughTheStreams) {
    for (bool message_mode : {true, false}) {
        MemoryPipe pipe(message_mode);
        CountingStream sender, receiver;
        const Bytes big(1 << 20, 'q');
        const std::vector<std::pair<PipeCode, Bytes>> sent = {
            {PipeCode::CONN, B(std::string("C:\\x\\Dunmareler.dll\0", 21))},
            {PipeCode::CORN, {}},
            {PipeCode::CALL, big},
            {PipeCode::RTRN, CallResultPayload{0, ""}.Build()},
        };
        for (const auto& [code, payload] : sent)
            ASSERT_EQ(0u, WriteFrame(pipe, sender, std::uint32_t(code), payload));
        // Encrypted on the wire: the CALL header is not to be seen.
        ASSERT_EQ(4u, pipe.messages().size());
        EXPECT_NE(Frame(std::uint32_t(PipeCode::CORN), 0, {}), pipe.messages()[1]);

        for (const auto& [code, payload] : sent) {
            PipeMessage got;
            ASSERT_EQ(0u, ReadFrame(pipe, receiver, got)) << message_mode;
            EXPECT_TRUE(got.Is(code));
            EXPECT_EQ(payload, Bytes(got.payload().begin(), got.payload().end()));
            EXPECT_EQ('\0', got.text()[got.length()]);
        }
        PipeMessage none;
        EXPECT_EQ(109u, ReadFrame(pipe, receiver, none));
    }
}

TEST(PipeFraming, TheLengthCapHoldsBothWays) {
    MemoryPipe pipe;
    CountingStream sender;
    const Bytes too_big(kMaxPipePayloadLength + 1);
    EXPECT_EQ(kErrorMessageTooLarge, WriteFrame(pipe, sender, std::uint32_t(PipeCode::CALL), too_big));
    EXPECT_TRUE(pipe.messages().empty());

    const Bytes largest(kMaxPipePayloadLength, 'x');
    ASSERT_EQ(0u, WriteFrame(pipe, sender, std::uint32_t(PipeCode::CALL), largest));
    CountingStream receiver;
    PipeMessage got;
    ASSERT_EQ(0u, ReadFrame(pipe, receiver, got));
    EXPECT_EQ(kMaxPipePayloadLength, got.length());

    for (std::uint32_t length : {kMaxPipePayloadLength + 1, 0xFFFFFFFFu}) {
        PlainStream plain;
        pipe.Put(Frame(std::uint32_t(PipeCode::CALL), length, B("abc")));
        PipeMessage refused;
        EXPECT_EQ(kErrorMessageTooLarge, ReadFrame(pipe, plain, refused));
        EXPECT_EQ(0u, refused.length());
        EXPECT_EQ(0u, refused.code());
        pipe.messages().clear();
    }
}

// A reader may set a lower cap of its own; it never raises the common one.
TEST(PipeFraming, AReaderCapIsCheckedBeforeThePayloadIsRead) {
    const struct {
        std::uint32_t cap, length;
        std::uint32_t error;
    } cases[] = {
        {3, 3, 0},
        {3, 4, kErrorMessageTooLarge},
        {0, 1, kErrorMessageTooLarge},
        {0xFFFFFFFFu, kMaxPipePayloadLength + 1, kErrorMessageTooLarge},
    };
    for (const auto& c : cases) {
        MemoryPipe pipe;
        PlainStream plain;
        pipe.Put(
            Frame(std::uint32_t(PipeCode::CALL), c.length, Bytes(std::min<std::uint32_t>(c.length, 4), 'x')));
        PipeMessage got;
        EXPECT_EQ(c.error, ReadFrame(pipe, plain, got, c.cap)) << c.cap << " " << c.length;
        EXPECT_EQ(c.error ? 0u : c.length, got.length());
    }
}

TEST(PipeFraming, AFrameIsOneMessageAsLongAsItsHeaderSays) {
    struct Case {
        const char* what;
        std::vector<Bytes> messages;
        std::uint32_t error;
    } cases[] = {
        {"shorter", {Frame(std::uint32_t(PipeCode::CALL), 10, B("abc"))}, kErrorInvalidData},
        {"longer", {Frame(std::uint32_t(PipeCode::CALL), 2, B("abc"))}, kErrorInvalidData},
        {"empty but more", {Frame(std::uint32_t(PipeCode::CORN), 0, B("x"))}, kErrorInvalidData},
        {"header cut", {Bytes{0x4C, 0x4C, 0x41}}, kErrorInvalidData},
        {"header and payload apart",
         {Frame(std::uint32_t(PipeCode::CALL), 3, {}), B("abc")},
         kErrorInvalidData},
        {"a header alone that promises a payload",
         {Frame(std::uint32_t(PipeCode::CALL), 3, {})},
         kErrorInvalidData},
        {"exact", {Frame(std::uint32_t(PipeCode::CALL), 3, B("abc"))}, 0},
    };
    for (const Case& c : cases) {
        MemoryPipe pipe;
        PlainStream plain;
        for (const Bytes& message : c.messages) pipe.Put(message);
        PipeMessage got(std::uint32_t(PipeCode::ERRR), B("stale"));
        EXPECT_EQ(c.error, ReadFrame(pipe, plain, got)) << c.what;
        if (c.error) {
            EXPECT_EQ(0u, got.code()) << c.what;
            EXPECT_EQ(0u, got.length()) << c.what;
        }
    }
    // On a byte stream, which knows no messages, the pieces of a frame may come apart.
    MemoryPipe stream(false);
    PlainStream plain;
    stream.Put(Frame(std::uint32_t(PipeCode::CALL), 3, {}));
    stream.Put(B("abc"));
    PipeMessage got;
    EXPECT_EQ(0u, ReadFrame(stream, plain, got));
    EXPECT_EQ(B("abc"), Bytes(got.payload().begin(), got.payload().end()));
}

// Passes reads on to a memory pipe and keeps the length of each.
class CountingReads final : public PipeTransport {
  public:
    explicit CountingReads(MemoryPipe& pipe) : pipe_(pipe) {}
    std::uint32_t ReadExact(std::uint8_t* data, std::size_t length, bool* more) override {
        asked.push_back(length);
        return pipe_.ReadExact(data, length, more);
    }
    std::uint32_t WriteAll(const std::uint8_t* data, std::size_t length) override {
        return pipe_.WriteAll(data, length);
    }
    bool KeepsMessages() const override { return pipe_.KeepsMessages(); }
    std::vector<std::size_t> asked;

  private:
    MemoryPipe& pipe_;
};

TEST(PipeFraming, ThePayloadBufferGrowsWithTheBytesThatArrive) {
    // A header that promises the largest payload and brings a few bytes: the reader
    // never asked for more room than its first part.
    MemoryPipe pipe;
    PlainStream plain;
    pipe.Put(Frame(std::uint32_t(PipeCode::CALL), kMaxPipePayloadLength, Bytes(100, 'x')));
    CountingReads promised(pipe);
    PipeMessage got;
    EXPECT_EQ(kErrorInvalidData, ReadFrame(promised, plain, got));
    EXPECT_EQ((std::vector<std::size_t>{kPipeHeaderLength, kFirstPayloadChunk}), promised.asked);

    // A whole payload of 1 MiB comes in parts that double, each no larger than
    // what has arrived before it.
    const Bytes big(1 << 20, 'q');
    pipe.Put(Frame(std::uint32_t(PipeCode::CALL), std::uint32_t(big.size()), big));
    CountingReads whole(pipe);
    ASSERT_EQ(0u, ReadFrame(whole, plain, got));
    EXPECT_EQ(big, Bytes(got.payload().begin(), got.payload().end()));
    const std::vector<std::size_t> parts = {kPipeHeaderLength, 64 << 10,  64 << 10,
                                            128 << 10,         256 << 10, 512 << 10};
    EXPECT_EQ(parts, whole.asked);
}

TEST(PipeFraming, FailuresOfTransportAndStreamAreReported) {
    MemoryPipe pipe;
    CountingStream stream;
    pipe.write_error = 232;  // the pipe is being closed
    EXPECT_EQ(232u, WriteFrame(pipe, stream, std::uint32_t(PipeCode::CORN), {}));

    CountingStream broken;
    broken.fail = true;
    pipe.write_error = 0;
    EXPECT_EQ(kErrorInvalidData, WriteFrame(pipe, broken, std::uint32_t(PipeCode::CORN), {}));
    EXPECT_TRUE(pipe.messages().empty());

    pipe.Put(Frame(std::uint32_t(PipeCode::CORN), 0, {}));
    PipeMessage got;
    EXPECT_EQ(kErrorInvalidData, ReadFrame(pipe, broken, got));
}

TEST(PipeFraming, StreamsOutOfStepGiveGarbageNotACrash) {
    MemoryPipe pipe;
    CountingStream sender, receiver;
    ASSERT_EQ(0u, WriteFrame(pipe, sender, std::uint32_t(PipeCode::CORN), {}));
    ASSERT_EQ(0u, WriteFrame(pipe, sender, std::uint32_t(PipeCode::CALL), B(std::string("Echo\0", 5))));
    pipe.messages().pop_front();  // the receiver misses the first message
    PipeMessage got;
    const std::uint32_t error = ReadFrame(pipe, receiver, got);
    EXPECT_FALSE(error == 0 && got.Is(PipeCode::CALL));
}

}  // namespace
}  // namespace qv::pipe
