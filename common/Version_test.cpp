#include <windows.h>

#include <gtest/gtest.h>

#include "common/Handle.h"
#include "common/LibraryInfo.h"
#include "common/ModuleVersion.h"
#include "common/ProductInfo.h"
#include "common/SystemInfo.h"

namespace {

// The fixture libraries lie beside this program.
std::string Fixture(const char* name) {
    return GetExeFolder() + "\\" + name;
}
const char kWithVersion[] = "common_verfixture.dll";
const char kWithoutVersion[] = "common_noversion.dll";

}  // namespace

TEST(ModuleVersion, ReadsTheRunningExecutable) {
    CModuleVersion& version = TheModuleVersion();
    EXPECT_EQ(&version, &TheModuleVersion());
    EXPECT_EQ(version.dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(version.dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(version.GetLanguage(), 0x409);
    EXPECT_EQ(version.GetCodePage(), 1252);

    char text[64];
    ASSERT_TRUE(version.GetValue(text, sizeof text, "ProductName"));
    EXPECT_STREQ(text, "Version Test Product");
    EXPECT_FALSE(version.GetValue(text, sizeof text, "NoSuchKey"));
    char small[5];
    EXPECT_FALSE(version.GetValue(small, sizeof small, "ProductName"));  // does not fit
    uint16_t numbers[4] = {};
    EXPECT_TRUE(version.GetFileVersion(numbers));
    EXPECT_EQ((std::vector<int>{numbers[0], numbers[1], numbers[2], numbers[3]}),
              (std::vector<int>{1, 2, 3, 4}));
}

TEST(ModuleVersion, ReadsAnotherModuleAndFailsWithoutResource) {
    qv::Module with(LoadLibraryA(Fixture(kWithVersion).c_str()));
    qv::Module without(LoadLibraryA(Fixture(kWithoutVersion).c_str()));
    ASSERT_TRUE(with.get() && without.get());
    CModuleVersion version;
    ASSERT_TRUE(version.Load(with.get()));
    EXPECT_EQ(version.GetCodePage(), 1200);
    uint16_t numbers[4] = {};
    EXPECT_TRUE(version.GetFileVersion(numbers));
    EXPECT_EQ((std::vector<int>{numbers[0], numbers[1], numbers[2], numbers[3]}),
              (std::vector<int>{5, 1, 2600, 2180}));

    EXPECT_FALSE(version.Load(without.get()));
    char text[64];
    EXPECT_FALSE(version.GetValue(text, sizeof text, "ProductName"));
    EXPECT_FALSE(version.GetFileVersion(numbers));
}

TEST(ProductInfo, FallsBackOnTheExecutablesResources) {
    CProductInfo unnamed("");
    EXPECT_EQ(unnamed.GetProductName(), "Version Test Product");
    EXPECT_EQ(unnamed.GetWebDomain(), "fixture.example");

    CProductInfo named("Quellivarno", "quellivarno.example");
    EXPECT_EQ(named.GetProductName(), "Quellivarno");
    EXPECT_EQ(named.GetWebDomain(), "quellivarno.example");
    EXPECT_EQ(named.GetCompanyName(), "Test Company");
    EXPECT_EQ(named.GetProductVersion(), "1.2.3.4 beta");
}

TEST(LibraryInfo, ReadsEveryTextOfAFileWithoutLoadingIt) {
    const std::string path = Fixture(kWithVersion);
    ASSERT_EQ(GetModuleHandleA(path.c_str()), nullptr);
    CLibraryInfo info;
    info.SetFileName(path);
    ASSERT_TRUE(info.Query());
    EXPECT_EQ(GetModuleHandleA(path.c_str()), nullptr);  // read, not loaded

    EXPECT_EQ(info.companyName, "Fixture Makers Ltd.");
    EXPECT_EQ(info.fileDescription, "Version fixture library");
    EXPECT_EQ(info.fileVersion, "5, 1, 2600, 2180");
    EXPECT_EQ(info.internalName, "verfixture");
    EXPECT_EQ(info.originalFileName, "verfixture.dll");
    EXPECT_EQ(info.productName, "Fixture Product");
    EXPECT_EQ(info.productVersion, "5.1.2600.2180");
    EXPECT_EQ(info.versionText, "5.1.2600.2180");
    EXPECT_EQ(info.typeText, "Dynamic link library");
    EXPECT_EQ(info.osText, "Win32 API on Windows NT");
    EXPECT_EQ(info.language, 0x409);
    EXPECT_EQ(info.codePage, 1200);
}

TEST(LibraryInfo, NameChangesDecideWhetherToReadAgain) {
    CLibraryInfo info;
    info.SetFileName(Fixture(kWithVersion));
    ASSERT_TRUE(info.Query());
    info.SetFileName(Fixture(kWithVersion));
    EXPECT_TRUE(info.IsLoaded());  // the same name keeps what was read

    info.SetFileName(Fixture(kWithoutVersion));
    EXPECT_FALSE(info.IsLoaded());
    EXPECT_FALSE(info.Query());
    for (const std::string* text :
         {&info.companyName, &info.fileDescription, &info.productVersion, &info.versionText})
        EXPECT_EQ(*text, "<Not available>");
    // Nothing of the first file stands for the second.
    EXPECT_EQ(info.productName, "");
    EXPECT_EQ(info.fileVersion, "");

    info.SetFileName("");
    EXPECT_FALSE(info.Query());
    info.SetFileName(GetExeFolder() + "\\no such file.dll");
    EXPECT_FALSE(info.Query());
    EXPECT_EQ(info.companyName, "<Not available>");
}

TEST(LibraryInfo, AModuleAlreadyLoadedIsReadByItsNameAndStaysLoaded) {
    qv::Module module(LoadLibraryA(Fixture(kWithVersion).c_str()));
    ASSERT_NE(module.get(), nullptr);
    CLibraryInfo info;
    info.SetFileName(kWithVersion);
    EXPECT_TRUE(info.Query());
    EXPECT_EQ(info.productName, "Fixture Product");
    EXPECT_EQ(GetModuleHandleA(kWithVersion), module.get());
    module.reset();
    EXPECT_EQ(GetModuleHandleA(kWithVersion), nullptr);  // the reader took no reference
}

TEST(LibraryInfo, TypeAndOsTexts) {
    struct TypeCase {
        DWORD type, subtype;
        const char* text;
    };
    const TypeCase types[] = {
        {1, 0, "Application"},
        {1, 5, "Application"},
        {3, 7, "System driver"},
        {3, 10, ""},
        {4, 3, "Truetype font"},
        {5, 0, "Virtual device"},
        {6, 0, ""},
        {7, 0, "Static link library"},
    };
    for (const TypeCase& c : types)
        EXPECT_EQ(FileTypeText(c.type, c.subtype), c.text) << c.type << "/" << c.subtype;
    EXPECT_EQ(FileOsText(0x40004), "Win32 API on Windows NT");
    EXPECT_EQ(FileOsText(0x10001), "16-bit windows running on MS-DOS");
    EXPECT_EQ(FileOsText(0x50000), "");
}
