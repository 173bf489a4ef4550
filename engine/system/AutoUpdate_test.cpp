#include "engine/system/AutoUpdate.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <set>

namespace qv::engine {
namespace {

// In-memory Automatic Updates settings: what is saved is what the system would keep.
struct FakeAutoUpdates : IAutoUpdateService {
    struct Fields {
        long level = 0, day = -1, hour = -1;
    };
    Fields saved, pending;
    std::set<std::string> failing;  // "Open", "Get", "PutLevel", "PutDay", "PutTime", "Save"

    HRESULT Step(const char* name) const { return failing.count(name) ? E_ACCESSDENIED : S_OK; }

    struct Settings : IAutoUpdateSettings {
        explicit Settings(FakeAutoUpdates& owner) : owner(owner) { owner.pending = owner.saved; }
        HRESULT GetNotificationLevel(long& level) override {
            if (FAILED(owner.Step("Get"))) return E_ACCESSDENIED;
            level = owner.saved.level;
            return S_OK;
        }
        HRESULT PutNotificationLevel(long level) override {
            return Put("PutLevel", owner.pending.level, level);
        }
        HRESULT PutScheduledInstallationDay(long day) override {
            return Put("PutDay", owner.pending.day, day);
        }
        HRESULT PutScheduledInstallationTime(long hour) override {
            return Put("PutTime", owner.pending.hour, hour);
        }
        HRESULT Save() override {
            if (FAILED(owner.Step("Save"))) return E_ACCESSDENIED;
            owner.saved = owner.pending;
            return S_OK;
        }
        HRESULT Put(const char* step, long& field, long value) {
            if (FAILED(owner.Step(step))) return E_ACCESSDENIED;
            field = value;
            return S_OK;
        }
        FakeAutoUpdates& owner;
    };

    HRESULT OpenSettings(std::unique_ptr<IAutoUpdateSettings>& settings) override {
        if (FAILED(Step("Open"))) return REGDB_E_CLASSNOTREG;
        settings = std::make_unique<Settings>(*this);
        return S_OK;
    }
};

TEST(AutoUpdateTest, ReadLevelsAsATable) {
    const std::pair<long, const char*> cases[] = {{0, "0"}, {1, "0"}, {2, "3"}, {3, "2"},
                                                  {4, "1"}, {5, "0"}, {-1, "0"}};
    for (const auto& [notification, level] : cases) {
        FakeAutoUpdates updates;
        updates.saved.level = notification;
        const AutoUpdateAnswer answer = GetAutoUpdateLevel(updates);
        EXPECT_TRUE(answer.ok);
        EXPECT_EQ(answer.text, level) << notification;
    }
}

TEST(AutoUpdateTest, WrittenLevelsAsATable) {
    struct Case {
        const char* level;
        long notification, day, hour;
    } cases[] = {
        {"1", 4, 0, 3},   {"2", 3, -1, -1},   {"3", 2, -1, -1},  {"0", 1, -1, -1},
        {"7", 1, -1, -1}, {"abc", 1, -1, -1}, {"-2", 1, -1, -1}, {"2x", 3, -1, -1},
    };
    for (const Case& c : cases) {
        FakeAutoUpdates updates;
        const AutoUpdateAnswer answer = SetAutoUpdateLevel(updates, c.level);
        EXPECT_TRUE(answer.ok) << c.level;
        EXPECT_EQ(answer.text, "1") << c.level;
        EXPECT_EQ(updates.saved.level, c.notification) << c.level;
        EXPECT_EQ(updates.saved.day, c.day) << c.level;
        EXPECT_EQ(updates.saved.hour, c.hour) << c.level;
    }
}

// A change that was not saved is an error with the system's reason, never "1".
TEST(AutoUpdateTest, FailuresAreErrors) {
    for (const char* step : {"Open", "PutLevel", "PutDay", "PutTime", "Save"}) {
        FakeAutoUpdates updates;
        updates.saved.level = 2;
        updates.failing = {step};
        const AutoUpdateAnswer answer = SetAutoUpdateLevel(updates, "1");
        EXPECT_FALSE(answer.ok) << step;
        EXPECT_NE(answer.text, "1") << step;
        EXPECT_NE(answer.text.find("(0x"), std::string::npos) << answer.text;
        EXPECT_EQ(updates.saved.level, 2) << step;
    }
    for (const char* step : {"Open", "Get"}) {
        FakeAutoUpdates updates;
        updates.failing = {step};
        const AutoUpdateAnswer answer = GetAutoUpdateLevel(updates);
        EXPECT_FALSE(answer.ok) << step;
        EXPECT_NE(answer.text.find("Automatic Updates"), std::string::npos) << answer.text;
    }
}

// The system object (absent or partial under Wine) answers a level or an error, and
// does not crash. Its level is only read, never changed.
TEST(AutoUpdateTest, SystemObjectAnswersWithoutCrashing) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        auto service = CreateSystemAutoUpdateService();
        const AutoUpdateAnswer answer = GetAutoUpdateLevel(*service);
        if (answer.ok) {
            EXPECT_TRUE(answer.text == "0" || answer.text == "1" || answer.text == "2" || answer.text == "3");
        } else {
            EXPECT_FALSE(answer.text.empty());
        }
    }
    CoUninitialize();
}

}  // namespace
}  // namespace qv::engine
