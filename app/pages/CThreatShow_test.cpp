// The threat information window: the filling of the threat page against a
// document of the test's own, the web view (a stand-in factory) taking over
// only for the real page, new-window requests, and the native view that Wine
// shows, with its screenshot and its report link through the address seam.
#include "app/pages/CThreatShow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "app/Launcher.h"
#include "app/OpenPage.h"
#include "app/testing/AppHarness.h"
#include "resources/ResourceIds.h"
#include "ui/UrlOpener.h"
#include "ui/testing/ControlTestHost.h"
#include "ui/testing/FakeUrlOpener.h"

namespace qv::app {
namespace {

using qv::testing::PumpUntil;
using testing::AppHarness;

// A document of elements by id, each of one kind, recording what is set.
class FakeDocument : public IThreatDocument {
  public:
    struct Element {
        ThreatElementKind kind = ThreatElementKind::kText;
        std::string text, source, alternative, address;
    };
    // The threat page's four elements, less those named in `missing`.
    explicit FakeDocument(std::vector<std::string> missing = {}) {
        const std::pair<const char*, ThreatElementKind> page[] = {
            {kThreatNameElement, ThreatElementKind::kText},
            {kThreatCategoryElement, ThreatElementKind::kText},
            {kThreatImageElement, ThreatElementKind::kImage},
            {kThreatReportElement, ThreatElementKind::kLink},
        };
        for (const auto& [id, kind] : page)
            if (std::find(missing.begin(), missing.end(), id) == missing.end()) elements[id].kind = kind;
    }
    bool HasElement(const char* id, ThreatElementKind kind) override {
        auto found = elements.find(id);
        return found != elements.end() && found->second.kind == kind;
    }
    bool SetElementText(const char* id, const std::string& text) override {
        auto found = elements.find(id);
        if (found == elements.end()) return false;
        found->second.text = text;  // any element takes a text
        return true;
    }
    bool SetElementImage(const char* id, const std::string& source, const std::string& alternative) override {
        if (!HasElement(id, ThreatElementKind::kImage)) return false;
        elements[id].source = source;
        elements[id].alternative = alternative;
        return true;
    }
    bool SetElementLink(const char* id, const std::string& address) override {
        if (!HasElement(id, ThreatElementKind::kLink)) return false;
        elements[id].address = address;
        return true;
    }
    std::map<std::string, Element> elements;
};

ThreatAddresses Addresses() {
    ThreatAddresses addresses;
    addresses.page = "res://Quellivarno.exe/%2323/%23373";
    for (int level = 1; level <= 10; ++level)
        addresses.levelPictures.push_back("res://Quellivarno.exe/%2323/%23" + std::to_string(373 + level));
    addresses.report = "http://www.quellivarno.com/threat_report_big.php";
    return addresses;
}

TEST(ThreatPage, FillingTakesEachElementThatIsThere) {
    const std::string report = "http://www.quellivarno.com/threat_report_big.php?ID=";
    struct Row {
        const char* name;
        int level;
        std::vector<std::string> missing;
        unsigned filled;
        std::string picture;  // "" when none was set
    };
    const Row rows[] = {
        {"level 1",
         1,
         {},
         kFilledName | kFilledCategory | kFilledImage | kFilledReport,
         "res://Quellivarno.exe/%2323/%23374"},
        {"level 10",
         10,
         {},
         kFilledName | kFilledCategory | kFilledImage | kFilledReport,
         "res://Quellivarno.exe/%2323/%23383"},
        {"level 11 has no picture", 11, {}, kFilledName | kFilledCategory | kFilledReport, ""},
        {"level 0 has no picture", 0, {}, kFilledName | kFilledCategory | kFilledReport, ""},
        {"no category element",
         3,
         {kThreatCategoryElement},
         kFilledName | kFilledImage | kFilledReport,
         "res://Quellivarno.exe/%2323/%23376"},
        {"no name element",
         3,
         {kThreatNameElement},
         kFilledCategory | kFilledImage | kFilledReport,
         "res://Quellivarno.exe/%2323/%23376"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeDocument document(row.missing);
        const ThreatFields fields{"Keylogger.A", "spyware", row.level, "463"};
        EXPECT_EQ(FillThreatDocument(document, fields, Addresses()), row.filled);
        EXPECT_EQ(document.elements.count(kThreatCategoryElement)
                      ? document.elements[kThreatCategoryElement].text
                      : "spyware",
                  "spyware");
        EXPECT_EQ(document.elements[kThreatImageElement].source, row.picture);
        if (!row.picture.empty()) {
            EXPECT_EQ(document.elements[kThreatImageElement].alternative,
                      "Threat level " + std::to_string(row.level));
        }
        EXPECT_EQ(document.elements[kThreatReportElement].address, report + "463");
        EXPECT_FALSE(IsThreatPage(document) && !row.missing.empty());
    }
    // Elements of another kind are skipped like missing ones.
    FakeDocument wrongKinds;
    wrongKinds.elements[kThreatImageElement].kind = ThreatElementKind::kText;
    wrongKinds.elements[kThreatReportElement].kind = ThreatElementKind::kText;
    EXPECT_EQ(FillThreatDocument(wrongKinds, ThreatFields{"A", "B", 3, "1"}, Addresses()),
              kFilledName | kFilledCategory);
    EXPECT_FALSE(IsThreatPage(wrongKinds));
    EXPECT_TRUE(IsThreatPage(*std::make_unique<FakeDocument>()));
}

TEST(ThreatPage, AddressesOfTheReportAndOfNewWindows) {
    const std::pair<const char*, const char*> ids[] = {
        {"463", "463"}, {"a b&c=d", "a+b%26c%3Dd"}, {"EICAR-COM", "EICAR%2DCOM"}, {"", ""}};
    for (const auto& [id, encoded] : ids)
        EXPECT_EQ(ThreatReportAddress("http://h/threat_report_big.php", id),
                  std::string("http://h/threat_report_big.php?ID=") + encoded);
    const std::pair<const char*, bool> addresses[] = {
        {"http://www.quellivarno.com/threat_report_big.php?ID=463", true},
        {"HTTPS://example.com/", true},
        {"mailto:someone@example.com", false},
        {"file:///C:/Windows/notepad.exe", false},
        {"javascript:alert(1)", false},
        {"res://Quellivarno.exe/%2323/%23373", false},
        {"http://", false},
        {"C:\\Windows\\notepad.exe", false},
    };
    for (const auto& [address, web] : addresses) EXPECT_EQ(IsWebPageAddress(address), web) << address;
    const std::pair<const char*, UINT> resources[] = {
        {"res://Quellivarno.exe/%2323/%23376", 376},
        {"res://C:\\Program Files\\Q\\Quellivarno.exe/%2323/%23383", 383},
        {"res://Quellivarno.exe/%2323/%23", 0},
        {"res://Quellivarno.exe/%2323/%2337x", 0},
        {"res://Quellivarno.exe/%232/%23376", 0},
        {"http://x/%2323/%23376", 0},
        {"res://Quellivarno.exe/%2323/%23999999", 0},
    };
    for (const auto& [address, id] : resources) EXPECT_EQ(HtmlResourceIdOf(address), id) << address;
}

// A web page view of the test's: it records where it goes and, when told,
// completes a document while Navigate still runs.
class FakeWebView : public IWebPageView {
  public:
    bool Navigate(const std::string& address) override {
        navigated.push_back(address);
        if (document) ReportDocumentComplete(*document);
        return true;
    }
    void Show(bool show) override { shown = show; }
    bool IsShown() const override { return shown; }
    void AskForNewWindow(const std::string& address) { ReportNewWindow(address); }

    std::vector<std::string> navigated;
    FakeDocument* document = nullptr;
    bool shown = false;
};

class ThreatWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        harness.UseRecordingEngine();
        qv::ui::SetUrlOpener(opener);
    }
    void TearDown() override {
        SetWebPageViewFactory(nullptr);
        qv::ui::SetUrlOpener(nullptr);
    }
    // Installs a factory that hands out `view` once.
    void UseWebView(FakeWebView*& view) {
        SetWebPageViewFactory([&view](HWND, const RECT&) {
            auto made = std::make_unique<FakeWebView>();
            view = made.get();
            return std::unique_ptr<IWebPageView>(std::move(made));
        });
    }
    AppHarness harness;
    std::shared_ptr<qv::ui::testing::FakeUrlOpener> opener =
        std::make_shared<qv::ui::testing::FakeUrlOpener>();
};

// The web view shows only a document that is the threat page, and that
// document sees every field of the threat being shown, even when it completes
// during Navigate.
TEST_F(ThreatWindowTest, TheWebViewTakesOverForTheThreatPageOnly) {
    FakeWebView* view = nullptr;
    UseWebView(view);
    harness.RunMainWindow([&](CMainDlg& main) {
        CThreatShow& window = *harness.App().GetThreatWindow();
        FakeDocument notThePage({kThreatImageElement});
        window.ShowThreat("First", "adware", 2, "1");
        ASSERT_NE(view, nullptr);
        view->document = &notThePage;
        window.ShowThreat("Second", "adware", 2, "2");
        EXPECT_FALSE(window.IsWebViewShown());
        EXPECT_TRUE(window.NativeView().IsWindowVisible());
        EXPECT_EQ(window.NativeView().GetName(), "Second");

        FakeDocument page;
        view->document = &page;
        window.ShowThreat("Keylogger.A", "spyware", 0, "463");
        EXPECT_TRUE(window.IsWebViewShown());
        EXPECT_FALSE(window.NativeView().IsWindowVisible());
        EXPECT_EQ(page.elements[kThreatNameElement].text, "Keylogger.A");
        EXPECT_EQ(page.elements[kThreatCategoryElement].text, "spyware");
        EXPECT_EQ(page.elements[kThreatImageElement].source, window.GetLevelPictures()[0]);  // 0 shows as 1
        EXPECT_EQ(page.elements[kThreatReportElement].address,
                  "http://www.quellivarno.com/threat_report_big.php?ID=463");
        EXPECT_EQ(view->navigated.size(), 3u);
        EXPECT_EQ(view->navigated.back(), window.GetPageAddress());

        // New windows: only web pages open, in the user's browser.
        for (const char* address : {"https://www.quellivarno.com/threat_report_big.php?ID=463",
                                    "mailto:a@b.c", "file:///C:/Windows/notepad.exe", "javascript:alert(1)"})
            view->AskForNewWindow(address);
        EXPECT_EQ(harness.Launched().addresses,
                  std::vector<std::string>{"https://www.quellivarno.com/threat_report_big.php?ID=463"});
        EXPECT_TRUE(opener->opened.empty());
        AppHarness::Click(window, IDC_THREAT_CLOSE);
        EXPECT_TRUE(PumpUntil([&] { return !window.IsWindowVisible(); }, 5000));
        main.EndDialog(0);
    });
}

// Without the system's HTML engine (Wine here) the window shows its own view:
// name, category, the level's picture from the program's resources and the
// report link, which opens through the address seam.
TEST_F(ThreatWindowTest, TheNativeViewShowsTheThreatAndOpensItsReport) {
    harness.RunMainWindow([&](CMainDlg& main) {
        CThreatShow& window = *harness.App().GetThreatWindow();
        EXPECT_EQ(window.GetPageAddress().rfind("res://", 0), 0u);
        EXPECT_EQ(HtmlResourceIdOf(window.GetPageAddress()), static_cast<UINT>(IDH_THREAT_PAGE));
        ASSERT_EQ(window.GetLevelPictures().size(), 10u);

        const struct {
            int level;
            UINT picture;
        } levels[] = {{11, 0}, {0, IDH_THREAT_LEVEL_FIRST}, {7, IDH_THREAT_LEVEL_FIRST + 6}};
        for (const auto& step : levels) {
            window.ShowThreat("Level " + std::to_string(step.level), "adware", step.level, "7");
            EXPECT_EQ(window.NativeView().GetPictureId(), step.picture) << step.level;
            EXPECT_EQ(window.NativeView().Picture().IsWindowVisible() != FALSE, step.picture != 0);
        }
        window.ShowThreat("Keylogger.A", "spyware", 3, "463");
        ThreatNativeView& native = window.NativeView();
        EXPECT_FALSE(window.IsWebViewShown());
        EXPECT_TRUE(native.IsWindowVisible());
        EXPECT_EQ(native.GetName(), "Keylogger.A");
        EXPECT_EQ(native.GetCategory(), "spyware");
        EXPECT_EQ(native.GetPictureId(), static_cast<UINT>(IDH_THREAT_LEVEL_FIRST + 2));
        EXPECT_EQ(native.GetPictureText(), "Threat level 3");
        EXPECT_EQ(native.ReportLink().GetURL(), "http://www.quellivarno.com/threat_report_big.php?ID=463");
        EXPECT_TRUE(window.IsWindowVisible());
        EXPECT_TRUE(PumpUntil([&] { return native.Picture().IsWindowVisible() != FALSE; }, 5000));
        qv::testing::PumpPending();
        const qv::testing::Capture shot = AppHarness::Screenshot(window, "app_threat_window");
        // The value's red beside the black label, and the picture's colours.
        EXPECT_GT(qv::testing::CountColor(shot, ThreatNativeView::kValueColour), 0);

        native.ReportLink().SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
        native.ReportLink().SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
        EXPECT_EQ(harness.Launched().addresses,
                  std::vector<std::string>{"http://www.quellivarno.com/threat_report_big.php?ID=463"});
        EXPECT_TRUE(opener->opened.empty());
        EXPECT_TRUE(harness.SkinMessages().empty());
        main.EndDialog(0);
    });
}

// When no browser can be started, "View Full Threat Report" says so over the
// threat window, with the report's address.
TEST_F(ThreatWindowTest, WithoutABrowserTheReportsAddressIsShown) {
    class NoBrowser : public testing::RecordingLauncher {
      public:
        bool OpenAddress(const std::string& address) override {
            RecordingLauncher::OpenAddress(address);
            return false;
        }
    } launcher;
    SetLauncher(&launcher);
    HWND owner = nullptr;
    harness.RunMainWindow([&](CMainDlg& main) {
        CThreatShow& window = *harness.App().GetThreatWindow();
        window.ShowThreat("Keylogger.A", "spyware", 3, "463");
        harness.ShowNextSkinMessage([&](HWND dialog) {
            owner = GetWindow(dialog, GW_OWNER);
            AppHarness::Screenshot(dialog, "app_no_browser_for_threat_report");
            AppHarness::Click(dialog, IDOK);
        });
        ThreatNativeView& native = window.NativeView();
        native.ReportLink().SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
        native.ReportLink().SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
        EXPECT_TRUE(PumpUntil([&] { return harness.SkinMessages().size() == 1; }, 5000));
        EXPECT_EQ(owner, window.GetSafeHwnd());
        main.EndDialog(0);
    });
    SetLauncher(&harness.Launched());
    const auto asked = harness.SkinMessages();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, NoBrowserText("the full threat report",
                                           "http://www.quellivarno.com/threat_report_big.php?ID=463"));
    EXPECT_NE(asked[0].text.find("http://www.quellivarno.com/threat_report_big.php?ID=463"),
              std::string::npos);
    EXPECT_EQ(launcher.addresses,
              std::vector<std::string>{"http://www.quellivarno.com/threat_report_big.php?ID=463"});
    EXPECT_TRUE(opener->opened.empty());
}

}  // namespace
}  // namespace qv::app
