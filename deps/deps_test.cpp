// Checks that the cross-built dependencies are the ones the system's files rely on:
// standard Twofish, 8-bit CFB, gzip inflate and Boost.Format's positional formats.
#include <gtest/gtest.h>
#include <mcrypt.h>
#include <zlib.h>

#include <boost/format.hpp>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Hex(const std::vector<unsigned char>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

struct Module {
    MCRYPT td;
    Module(const char* mode, const std::vector<unsigned char>& key, std::vector<unsigned char> iv) {
        td = mcrypt_module_open(const_cast<char*>("twofish"), nullptr, const_cast<char*>(mode), nullptr);
        EXPECT_TRUE(td != MCRYPT_FAILED);
        EXPECT_EQ(0, mcrypt_generic_init(td, const_cast<unsigned char*>(key.data()), (int)key.size(),
                                         iv.empty() ? nullptr : iv.data()));
    }
    ~Module() {
        mcrypt_generic_deinit(td);
        mcrypt_module_close(td);
    }
};

TEST(Twofish, ZeroKeyEncryptsZeroBlockToTheKnownAnswer) {
    std::vector<unsigned char> block(16, 0);
    Module ecb("ecb", std::vector<unsigned char>(16, 0), {});
    ASSERT_EQ(0, mcrypt_generic(ecb.td, block.data(), 16));
    EXPECT_EQ("9F589F5CF6122C32B6BFEC2F2AE8C35A", Hex(block));
}

TEST(Twofish, CfbIsEightBitFeedbackOverAnyByteCount) {
    const std::vector<unsigned char> key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::vector<unsigned char> iv = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    std::vector<unsigned char> plain(37);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<unsigned char>(i * 7 + 3);

    std::vector<unsigned char> cipher = plain;
    {
        Module cfb("cfb", key, iv);
        ASSERT_EQ(0, mcrypt_generic(cfb.td, cipher.data(), (int)cipher.size()));
    }

    // The same stream by hand: encrypt the register, xor its first byte, shift the
    // cipher byte in.
    std::vector<unsigned char> expected(plain.size());
    {
        Module ecb("ecb", key, {});
        std::vector<unsigned char> reg = iv;
        for (size_t i = 0; i < plain.size(); ++i) {
            std::vector<unsigned char> out = reg;
            ASSERT_EQ(0, mcrypt_generic(ecb.td, out.data(), 16));
            expected[i] = plain[i] ^ out[0];
            reg.erase(reg.begin());
            reg.push_back(expected[i]);
        }
    }
    EXPECT_EQ(Hex(expected), Hex(cipher));

    // Decrypting in two parts continues the one stream.
    std::vector<unsigned char> back = cipher;
    Module cfb("cfb", key, iv);
    ASSERT_EQ(0, mdecrypt_generic(cfb.td, back.data(), 5));
    ASSERT_EQ(0, mdecrypt_generic(cfb.td, back.data() + 5, (int)back.size() - 5));
    EXPECT_EQ(Hex(plain), Hex(back));
}

TEST(Zlib, InflatesAGzipStream) {
    const std::string text(5000, 'q');
    z_stream out{};
    ASSERT_EQ(Z_OK, deflateInit2(&out, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY));
    std::vector<unsigned char> packed(deflateBound(&out, text.size()) + 32);
    out.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    out.avail_in = (uInt)text.size();
    out.next_out = packed.data();
    out.avail_out = (uInt)packed.size();
    ASSERT_EQ(Z_STREAM_END, deflate(&out, Z_FINISH));
    packed.resize(out.total_out);
    deflateEnd(&out);

    z_stream in{};
    ASSERT_EQ(Z_OK, inflateInit2_(&in, 31, "1.2.3", sizeof(z_stream)));
    std::string back(text.size(), '\0');
    in.next_in = packed.data();
    in.avail_in = (uInt)packed.size();
    in.next_out = reinterpret_cast<Bytef*>(back.data());
    in.avail_out = (uInt)back.size();
    EXPECT_EQ(Z_STREAM_END, inflate(&in, Z_FINISH));
    inflateEnd(&in);
    EXPECT_EQ(text, back);
}

TEST(BoostFormat, PositionalHexFormats) {
    EXPECT_EQ("00AF", (boost::format("%1$04X") % 0xAF).str());
    EXPECT_EQ("1F2E3D", (boost::format("%1$X") % 0x1F2E3D).str());
}

}  // namespace
