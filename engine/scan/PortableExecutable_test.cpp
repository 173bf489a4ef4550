#include "PortableExecutable.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "IFile.h"
#include "PatternDatabase.h"
#include "TestImage.h"

namespace qv::scan {
namespace {

using testing::MakeTestImage;
using testing::Put16;
using testing::Put32;
using testing::TestImageSpec;

PortableExecutable ParseImage(const std::vector<unsigned char>& bytes) {
    MemoryFile file("image.exe", bytes.data(), bytes.size());
    PortableExecutable image;
    image.Parse(&file);
    EXPECT_EQ(0u, file.Position());
    return image;
}

TEST(PortableExecutable, ReadsSectionsAndEntryPointOfBothFormats) {
    for (bool plus : {false, true}) {
        TestImageSpec layout;
        layout.pe32Plus = plus;
        layout.entryPoint = 0x1010;
        const PortableExecutable image = ParseImage(MakeTestImage(layout));
        EXPECT_TRUE(image.Valid()) << plus;
        EXPECT_EQ(plus ? 0x20B : 0x10B, image.Magic());
        ASSERT_EQ(2u, image.Sections().size());
        EXPECT_EQ(0x400u, image.Sections()[0].pointerToRawData);
        EXPECT_EQ(0x2000u, image.Sections()[1].virtualAddress);
        EXPECT_TRUE(image.EntryPointKnown());
        EXPECT_EQ(0x410u, image.EntryPointOffset());
    }
}

TEST(PortableExecutable, FindsTheSectionTableAfterAShortOptionalHeader) {
    // No data directories: the optional header ends after its fixed part.
    for (bool plus : {false, true}) {
        TestImageSpec layout;
        layout.pe32Plus = plus;
        layout.optionalHeaderLength = plus ? 112 : 96;
        layout.entryPoint = 0x2004;
        const PortableExecutable image = ParseImage(MakeTestImage(layout));
        ASSERT_TRUE(image.Valid());
        ASSERT_EQ(2u, image.Sections().size());
        EXPECT_EQ(0x600u, image.Sections()[1].pointerToRawData);
        EXPECT_EQ(0x604u, image.EntryPointOffset());
    }
}

TEST(PortableExecutable, SizeOfOptionalHeaderDoesNotDecideWhetherAnImageIsComplete) {
    // The whole standard optional header is read whatever the field says; the field
    // only places the section table.
    for (bool plus : {false, true}) {
        for (std::uint16_t length : {0, 1, 20, 24, 95, 96, 111, 112, 223, 224, 239, 240}) {
            std::vector<unsigned char> bytes = MakeTestImage(TestImageSpec{.pe32Plus = plus});
            Put16(bytes, 0x80 + 20, length);
            const PortableExecutable image = ParseImage(bytes);
            EXPECT_TRUE(image.Valid()) << "PE32" << (plus ? "+" : "") << " SizeOfOptionalHeader " << length;
        }
    }
}

TEST(PortableExecutable, LongOptionalHeaderMovesTheSectionTable) {
    TestImageSpec layout;
    layout.optionalHeaderLength = 224 + 64;
    const PortableExecutable image = ParseImage(MakeTestImage(layout));
    ASSERT_EQ(2u, image.Sections().size());
    EXPECT_EQ(0x1000u, image.Sections()[0].virtualAddress);
}

TEST(PortableExecutable, EntryPointContainment) {
    struct Case {
        std::uint32_t entryPoint;
        bool known;
        std::uint64_t offset;
    } cases[] = {
        {0x1000, true, 0x400},  // first byte of the first section
        {0x11FF, true, 0x5FF},  // last byte of its virtual size
        {0x2150, true, 0x750},  // beyond VirtualSize 0x100, within SizeOfRawData 0x200
        {0x2200, false, 0},     // past both sizes
        {0x0500, false, 0},     // in the headers, no section
        {0x9000, false, 0},     // after every section
    };
    for (const Case& c : cases) {
        TestImageSpec layout;
        layout.entryPoint = c.entryPoint;
        const PortableExecutable image = ParseImage(MakeTestImage(layout));
        EXPECT_TRUE(image.Valid());
        EXPECT_EQ(c.known, image.EntryPointKnown()) << std::hex << c.entryPoint;
        if (c.known) {
            EXPECT_EQ(c.offset, image.EntryPointOffset()) << std::hex << c.entryPoint;
        }
    }
}

TEST(PortableExecutable, ShortSectionTableKeepsTheWholeHeadersRead) {
    TestImageSpec layout;
    std::vector<unsigned char> bytes = MakeTestImage(layout);
    const std::size_t table = layout.imageHeaderOffset + 24 + 224;
    bytes.resize(table + 40 + 20);  // the second header is cut
    const PortableExecutable image = ParseImage(bytes);
    EXPECT_TRUE(image.Valid());
    EXPECT_EQ(1u, image.Sections().size());
}

TEST(PortableExecutable, RejectsDamagedHeaders) {
    const std::vector<unsigned char> good = MakeTestImage(TestImageSpec{});
    const std::size_t pe = 0x80;
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        const char* error;
    } cases[] = {
        {"empty", {}, "Not a valid Portable Executable: Missing Stub Header"},
        {"short stub",
         {good.begin(), good.begin() + 63},
         "Not a valid Portable Executable: Missing Stub Header"},
        {"no MZ", good, "Not a valid Portable Executable: Signature for stub is invalid"},
        {"cut image header",
         {good.begin(), good.begin() + pe + 23},
         "Not a valid Portable Executable: Missing Image Header"},
        {"no PE", good, "Not a valid Portable Executable: Signature for image header is invalid."},
        {"header far away", good, "Not a valid Portable Executable: Missing Image Header"},
        {"cut optional header",
         {good.begin(), good.begin() + pe + 24 + 20},
         "Not a valid Portable Executable: Missing Optional Header"},
        {"cut BaseOfData",
         {good.begin(), good.begin() + pe + 24 + 26},
         "Not a valid Portable Executable: Missing BaseOfData field for PE32"},
        {"cut Windows fields",
         {good.begin(), good.begin() + pe + 24 + 90},
         "Not a valid Portable Executable: Missing Optional Windows Header"},
        {"the last byte of the data directories cut, a short SizeOfOptionalHeader",
         {good.begin(), good.begin() + pe + 24 + 223},
         "Not a valid Portable Executable: Missing Optional Windows Header"},
        {"unknown magic", good, "Optional Header unsupported by this library."},
    };
    cases[2].bytes[0] = 'X';
    cases[4].bytes[pe + 1] = 'X';
    Put32(cases[5].bytes, 60, 0xFFFFFFF0u);
    Put16(cases[9].bytes, pe + 20, 96);
    Put16(cases[10].bytes, pe + 24, 0x107);
    for (const Case& c : cases) {
        MemoryFile file("x", c.bytes.data(), c.bytes.size());
        PortableExecutable image;
        try {
            image.Parse(&file);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(c.error, e.what()) << c.what;
        }
        EXPECT_FALSE(image.Valid()) << c.what;
        EXPECT_EQ(0u, file.Position()) << c.what;
    }
    PortableExecutable image;
    EXPECT_THROW(image.Parse(nullptr), std::invalid_argument);
}

TEST(PortableExecutable, LocationsFollowTheImage) {
    TestImageSpec layout;
    layout.entryPoint = 0x1010;
    const PortableExecutable image = ParseImage(MakeTestImage(layout));
    TestImageSpec outside = layout;
    outside.entryPoint = 0x9000;
    const PortableExecutable noEntry = ParseImage(MakeTestImage(outside));
    const PortableExecutable none;

    PatternDatabase database;
    const std::string text =
        "a:0:EP+0:4D5A:c:1:1\nb:0:EP-2:4D5A:c:1:1\nc:0:SL+0:4D5A:c:1:1\nd:0:S0-4:4D5A:c:1:1\n"
        "e:0:S7+1:4D5A:c:1:1\nf:0:EOF-16:4D5A:c:1:1\ng:0:*:4D5A:c:1:1\nh:0:5:4D5A:c:1:1\n";
    database.LoadText(-1, text.c_str());
    database.ParsePatterns();
    const auto& r = database.Records();
    struct Case {
        const DefinitionRecord& record;
        const PortableExecutable& image;
        std::uint64_t offset;
        bool expected;
    } cases[] = {
        {r[0], image, 0x410, true},     {r[0], image, 0x411, false}, {r[0], noEntry, 0, false},
        {r[0], none, 0x410, false},     {r[1], image, 0x40E, true},  {r[2], image, 0x600, true},
        {r[3], image, 0x3FC, true},     {r[4], image, 0x601, true},  {r[2], none, 0x600, false},
        {r[5], image, 1000 - 16, true}, {r[5], image, 1000, false},  {r[6], none, 12345, true},
        {r[7], none, 5, true},          {r[7], none, 6, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, CheckLocation(c.image, c.record, c.offset, 1000))
            << c.record.location << " at " << c.offset;
}

}  // namespace
}  // namespace qv::scan
