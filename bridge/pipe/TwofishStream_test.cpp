#include "bridge/pipe/TwofishStream.h"

#include <gtest/gtest.h>
#include <mcrypt.h>

#include <string>
#include <thread>
#include <vector>

namespace qv::pipe {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(std::uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

Bytes Sample(std::size_t length) {
    Bytes out(length);
    for (std::size_t i = 0; i < length; ++i) out[i] = std::uint8_t(i * 13 + 7);
    return out;
}

TEST(TwofishCfbStream, UsesThePipeKeyAndVector) {
    // Cipher feedback by hand from the block cipher: encrypt the register, xor its
    // first byte into the data, shift the cipher byte in.
    const Bytes key = FromHex("3f9a1c07e2b54d8896c0a7e15b2d4f63");
    Bytes reg = FromHex("d41e8b2a09c7f35e6a1b48c0e7952d3f");
    const Bytes plain = Sample(40);
    Bytes expected(plain.size());
    MCRYPT ecb = mcrypt_module_open(const_cast<char*>("twofish"), nullptr, const_cast<char*>("ecb"), nullptr);
    ASSERT_TRUE(ecb != MCRYPT_FAILED);
    ASSERT_EQ(0, mcrypt_generic_init(ecb, const_cast<std::uint8_t*>(key.data()), 16, nullptr));
    for (std::size_t i = 0; i < plain.size(); ++i) {
        Bytes block = reg;
        ASSERT_EQ(0, mcrypt_generic(ecb, block.data(), 16));
        expected[i] = plain[i] ^ block[0];
        reg.erase(reg.begin());
        reg.push_back(expected[i]);
    }
    mcrypt_generic_deinit(ecb);
    mcrypt_module_close(ecb);

    auto stream = NewPipeStream();
    ASSERT_TRUE(stream);
    Bytes cipher = plain;
    ASSERT_TRUE(stream->Encrypt(cipher.data(), cipher.size()));
    EXPECT_EQ(expected, cipher);
}

TEST(TwofishCfbStream, OnePassDecryptsInParts) {
    const Bytes plain = Sample(8 + 5000);
    Bytes wire = plain;
    auto sender = NewPipeStream();
    auto receiver = NewPipeStream();
    ASSERT_TRUE(sender && receiver);
    ASSERT_TRUE(sender->Encrypt(wire.data(), wire.size()));
    EXPECT_NE(plain, wire);
    ASSERT_TRUE(receiver->Decrypt(wire.data(), 8));
    ASSERT_TRUE(receiver->Decrypt(wire.data() + 8, wire.size() - 8));
    EXPECT_EQ(plain, wire);

    // The streams go on: the next message also decrypts, in other parts.
    Bytes next = Sample(100), wire2 = next;
    ASSERT_TRUE(sender->Encrypt(wire2.data(), wire2.size()));
    ASSERT_TRUE(receiver->Decrypt(wire2.data(), 1));
    ASSERT_TRUE(receiver->Decrypt(wire2.data() + 1, 99));
    EXPECT_EQ(next, wire2);
}

TEST(TwofishCfbStream, AStreamThatDidNotStartFailsEverything) {
    TwofishCfbStream stream;
    std::uint8_t byte = 1;
    EXPECT_FALSE(stream.Encrypt(&byte, 1));
    EXPECT_FALSE(stream.Start(kPipeKey, std::span<const std::uint8_t>(kPipeIv).first(8)));
    EXPECT_FALSE(stream.started());
    EXPECT_FALSE(stream.Decrypt(&byte, 1));
    EXPECT_EQ(1, byte);
    ASSERT_TRUE(stream.Start(kPipeKey, kPipeIv));
    EXPECT_TRUE(stream.Encrypt(&byte, 1));
    stream.End();
    EXPECT_FALSE(stream.Encrypt(&byte, 1));
}

TEST(TwofishCfbStream, ThreadsStartAndEndStreamsAtOnce) {
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &failures] {
            for (int round = 0; round < 40; ++round) {
                auto sender = NewPipeStream();
                auto receiver = NewPipeStream();
                Bytes data = Sample(64 + t), wire = data;
                if (!sender || !receiver || !sender->Encrypt(wire.data(), wire.size()) ||
                    !receiver->Decrypt(wire.data(), wire.size()) || wire != data)
                    ++failures[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(std::vector<int>(8, 0), failures);
}

}  // namespace
}  // namespace qv::pipe
