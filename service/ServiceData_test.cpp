#include "service/ServiceData.h"

#include <gtest/gtest.h>
#include <sddl.h>

#include <utility>
#include <vector>

#include "common/Handle.h"
#include "common/testing/TestFolders.h"
#include "service/LibraryPath.h"

namespace qv::service {
namespace {

// A package folder is named only directly inside its parent, by a plain name.
TEST(ServiceData, AStateFolderLiesDirectlyInItsParent) {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string root = std::string(temp) + "QvStateFolders" + std::to_string(GetCurrentProcessId());
    const std::string parent = root + "\\Quarantine";
    CreateDirectoryA(root.c_str(), nullptr);
    CreateDirectoryA(parent.c_str(), nullptr);
    CreateDirectoryA((root + "\\Other").c_str(), nullptr);
    const std::string canonical = CanonicalFolder(parent);
    ASSERT_FALSE(canonical.empty());
    struct Case {
        const char* what;
        std::string path;
        DWORD error;
    } cases[] = {
        {"a package", parent + "\\13-05-2026-10-00-00", 0},
        {"with a trailing separator", parent + "\\pkg\\", 0},
        {"with forward slashes", parent + "/pkg", 0},
        {"through the folder above", root + "\\Other\\..\\Quarantine\\pkg", 0},
        {"the parent itself", parent, ERROR_ACCESS_DENIED},
        {"climbing out", parent + "\\..\\..\\pkg", ERROR_ACCESS_DENIED},
        {"beside the parent", root + "\\Other\\pkg", ERROR_ACCESS_DENIED},
        {"below a package", parent + "\\pkg\\deeper", ERROR_ACCESS_DENIED},
        {"a relative path", "Quarantine\\pkg", ERROR_BAD_PATHNAME},
        {"a share", "\\\\server\\share\\pkg", ERROR_BAD_PATHNAME},
        {"a device path", "\\\\?\\" + parent + "\\pkg", ERROR_BAD_PATHNAME},
        {"a stream", parent + "\\pkg:x", ERROR_BAD_PATHNAME},
        {"a wildcard", parent + "\\p*", ERROR_BAD_PATHNAME},
        {"a name ending in a dot", parent + "\\pkg.", ERROR_BAD_PATHNAME},
        {"a name ending in a blank", parent + "\\pkg ", ERROR_BAD_PATHNAME},
        {"an empty text", "", ERROR_BAD_PATHNAME},
    };
    for (const Case& c : cases) {
        std::string resolved = "untouched";
        EXPECT_EQ(c.error, ResolveStateFolder(c.path, canonical, resolved)) << c.what;
        if (c.error == 0)
            EXPECT_EQ(canonical + "\\" +
                          (c.path.find("13-05") != std::string::npos ? "13-05-2026-10-00-00" : "pkg"),
                      resolved)
                << c.what;
        else
            EXPECT_EQ("untouched", resolved) << c.what;
    }
    qv::testing::RemoveTree(root);
}

// The SIDs an access list lets in, and whether each may change anything.
std::vector<std::pair<std::string, bool>> Grants(const char* security, bool& isProtected) {
    std::vector<std::pair<std::string, bool>> grants;
    LocalMemory<PSECURITY_DESCRIPTOR> owned;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(security, SDDL_REVISION_1, owned.Receive(),
                                                              nullptr))
        return grants;
    const PSECURITY_DESCRIPTOR descriptor = owned.get();
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    isProtected =
        GetSecurityDescriptorControl(descriptor, &control, &revision) && (control & SE_DACL_PROTECTED);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    const DWORD changes = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                          FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    if (GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) && present && dacl) {
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            void* ace = nullptr;
            if (!GetAce(dacl, i, &ace)) break;
            const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
            EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, allowed->Header.AceType);
            // What is made inside, folders and files, gets the same grants.
            EXPECT_EQ(
                OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                allowed->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | INHERIT_ONLY_ACE));
            LocalMemory<char*> sid;
            if (!ConvertSidToStringSidA(const_cast<DWORD*>(&allowed->SidStart), sid.Receive())) continue;
            grants.emplace_back(sid.get(), (allowed->Mask & changes) != 0);
        }
    }
    return grants;
}

// The data folder's access list (its records name every user's quarantined paths) and
// the backups' (the machine's hives) let in only SYSTEM and Administrators: the machine's
// users may not even read them. Only the backup list (an empty entry per complete
// backup, named by its date) they may read, not change. Nothing is inherited from the
// folder above.
TEST(ServiceData, OnlySystemAndAdministratorsMayChangeTheDataFolder) {
    const std::string system = "S-1-5-18", administrators = "S-1-5-32-544", users = "S-1-5-32-545";
    bool isProtected = false;
    EXPECT_EQ((std::vector<std::pair<std::string, bool>>{{system, true}, {administrators, true}}),
              Grants(ServiceDataSecurity(), isProtected));
    EXPECT_TRUE(isProtected);
    isProtected = false;
    EXPECT_EQ((std::vector<std::pair<std::string, bool>>{{system, true}, {administrators, true}}),
              Grants(ServiceBackupSecurity(), isProtected));
    EXPECT_TRUE(isProtected);
    isProtected = false;
    EXPECT_EQ(
        (std::vector<std::pair<std::string, bool>>{{system, true}, {administrators, true}, {users, false}}),
        Grants(ServiceBackupListSecurity(), isProtected));
    EXPECT_TRUE(isProtected);
}

}  // namespace
}  // namespace qv::service
