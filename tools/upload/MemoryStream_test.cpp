#include "tools/upload/MemoryStream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Held(const mem::memorystream& stream) {
    return std::string(stream.buffer().data(), stream.buffer().length());
}

TEST(MemoryStream, GrowsByWhatIsWrittenPastTheEnd) {
    mem::memorystream stream;
    EXPECT_EQ(stream.buffer().capacity(), 15u);
    EXPECT_EQ(stream.buffer().length(), 0u);

    stream << "header:" << 42;
    EXPECT_EQ(Held(stream), "header:42");
    stream.put('!');
    const std::string big(100000, 'x');
    stream.write(big.data(), big.size());
    EXPECT_EQ(Held(stream), "header:42!" + big);
    EXPECT_EQ(stream.buffer().capacity() & 0xF, 0xFu);
    EXPECT_GE(stream.buffer().capacity(), stream.buffer().length());

    // Writing over the middle grows only by the part past the end.
    ASSERT_TRUE(stream.seekp(7));
    stream << "ABCD";
    EXPECT_EQ(Held(stream).substr(0, 12), "header:ABCDx");
    ASSERT_TRUE(stream.seekp(-2, std::ios_base::end));
    stream << "tail";
    EXPECT_EQ(stream.buffer().length(), 10 + big.size() + 2);
    EXPECT_EQ(Held(stream).substr(Held(stream).size() - 6), "xxtail");
}

TEST(MemoryStream, ReadsWhatWasWrittenWithItsOwnPosition) {
    mem::memorystream stream;
    stream << "one two 3";
    std::string a, b;
    int n = 0;
    stream >> a >> b >> n;
    EXPECT_EQ(a, "one");
    EXPECT_EQ(b, "two");
    EXPECT_EQ(n, 3);
    EXPECT_TRUE(stream.eof());

    stream.clear();
    stream << " more";  // the put position is its own: it stays at the end
    std::string c;
    stream >> c;
    EXPECT_EQ(c, "more");

    // Reading a block gives at most what remains.
    stream.clear();
    ASSERT_TRUE(stream.seekg(4));
    char block[64] = {};
    stream.read(block, sizeof(block));
    EXPECT_EQ(stream.gcount(), 10);
    EXPECT_EQ(std::string(block, 10), "two 3 more");
}

TEST(MemoryStream, SeeksOnlyInsideTheBlock) {
    mem::memorystream stream;
    stream << "0123456789";
    struct Case {
        long offset;
        std::ios_base::seekdir way;
        long position;  // -1: refused
    };
    const Case cases[] = {
        {0, std::ios_base::beg, 0},    {10, std::ios_base::beg, 10}, {11, std::ios_base::beg, -1},
        {-1, std::ios_base::beg, -1},  {-3, std::ios_base::end, 7},  {1, std::ios_base::end, -1},
        {-11, std::ios_base::end, -1},
    };
    for (const Case& c : cases) {
        stream.clear();
        const auto result = stream.rdbuf()->pubseekoff(c.offset, c.way, std::ios_base::in);
        EXPECT_EQ(static_cast<long>(result), c.position) << c.offset << " " << c.way;
    }
    stream.clear();
    ASSERT_TRUE(stream.seekg(3));
    ASSERT_TRUE(stream.seekg(2, std::ios_base::cur));
    EXPECT_EQ(stream.get(), '5');
    // Putting back is refused at the start of the block.
    stream.clear();
    ASSERT_TRUE(stream.seekg(0));
    EXPECT_FALSE(stream.unget());
}

TEST(MemoryStream, ResizeKeepsBytesAndClampsPositions) {
    mem::memorybuf buffer;
    std::ostream out(&buffer);
    out << "abcdef";
    buffer.resize(40);
    EXPECT_EQ(buffer.length(), 40u);
    EXPECT_EQ(buffer.capacity(), 47u);
    EXPECT_EQ(std::string(buffer.data(), 6), "abcdef");
    buffer.resize(3);
    EXPECT_EQ(buffer.capacity(), 47u);
    out << "XY";  // the put position was clamped to the new length
    EXPECT_EQ(std::string(buffer.data(), buffer.length()), "abcXY");
}

}  // namespace
