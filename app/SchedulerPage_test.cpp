// The scheduler page under Xvfb, against the in-memory Task Scheduler: the job
// loaded into its controls, a schedule applied through its controls, an
// interval no label names kept, a weekly scan without a day refused, a failed
// apply reported, the job removed with its warning, and screenshots of both
// modes.
#include "app/pages/CSchedulerDlg.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <algorithm>

#include "app/pages/HomeDlg.h"
#include "app/testing/AppHarness.h"
#include "resources/ResourceIds.h"

namespace qv::app {
namespace {

using qv::testing::PumpUntil;
using testing::AppHarness;

constexpr char kJobName[] = "Quellivarno Scheduled Scan";
const int kDayBoxes[] = {IDC_SCHEDULER_MONDAY,     IDC_SCHEDULER_MONDAY + 1, IDC_SCHEDULER_MONDAY + 2,
                         IDC_SCHEDULER_MONDAY + 3, IDC_SCHEDULER_MONDAY + 4, IDC_SCHEDULER_MONDAY + 5,
                         IDC_SCHEDULER_SUNDAY};

bool Checked(HWND page, int id) {
    return IsDlgButtonChecked(page, id) == BST_CHECKED;
}

bool Enabled(HWND page, int id) {
    return IsWindowEnabled(GetDlgItem(page, id)) != FALSE;
}

int Selected(HWND page) {
    return static_cast<int>(SendDlgItemMessageA(page, IDC_SCHEDULER_INTERVAL, CB_GETCURSEL, 0, 0));
}

SYSTEMTIME Picked(HWND page, int id) {
    SYSTEMTIME time{};
    SendDlgItemMessageA(page, id, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time));
    return time;
}

void Pick(HWND page, int id, WORD year, WORD month, WORD day, WORD hour, WORD minute) {
    SYSTEMTIME time{};
    time.wYear = year;
    time.wMonth = month;
    time.wDay = day;
    time.wHour = hour;
    time.wMinute = minute;
    SendDlgItemMessageA(page, id, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&time));
}

// Days as the page shows them, in the scheduler's bits.
WORD ShownDays(HWND page) {
    const WORD bits[] = {TASK_MONDAY, TASK_TUESDAY,  TASK_WEDNESDAY, TASK_THURSDAY,
                         TASK_FRIDAY, TASK_SATURDAY, TASK_SUNDAY};
    WORD mask = 0;
    for (int i = 0; i < 7; ++i)
        if (Checked(page, kDayBoxes[i])) mask |= bits[i];
    return mask;
}

ScheduledJob JobWith(WORD type, WORD interval) {
    ScheduledJob job;
    job.hasTrigger = true;
    job.trigger.cbTriggerSize = sizeof(TASK_TRIGGER);
    job.trigger.wBeginYear = 2030;
    job.trigger.wBeginMonth = 7;
    job.trigger.wBeginDay = 14;
    job.trigger.wStartHour = 21;
    job.trigger.wStartMinute = 45;
    job.trigger.TriggerType = static_cast<TASK_TRIGGER_TYPE>(type);
    if (type == kWeeklyTrigger) {
        job.trigger.Type.Weekly.WeeksInterval = 1;
        job.trigger.Type.Weekly.rgfDaysOfTheWeek = interval;
    } else {
        job.trigger.Type.Daily.DaysInterval = interval;
    }
    return job;
}

// Opens the page from the home page's button.
CSchedulerDlg& OpenScheduler(AppHarness& harness) {
    CSchedulerDlg& page = *harness.App().GetSchedulerPage();
    AppHarness::Click(*harness.App().GetHomePage(), IDC_HOME_SCHEDULE);
    EXPECT_TRUE(PumpUntil([&] { return page.IsWindowVisible() != FALSE; }, 5000));
    return page;
}

TEST(SchedulerPage, WithoutAJob) {
    AppHarness harness;
    harness.UseRecordingEngine();
    harness.RunMainWindow([&](CMainDlg& main) {
        HWND page = OpenScheduler(harness).GetSafeHwnd();
        EXPECT_FALSE(Checked(page, IDC_SCHEDULER_ON));
        EXPECT_TRUE(Checked(page, IDC_SCHEDULER_EVERY_N_DAYS));
        EXPECT_FALSE(Checked(page, IDC_SCHEDULER_WEEKLY));
        EXPECT_EQ(ShownDays(page), 0);
        for (int id : kDayBoxes) EXPECT_FALSE(Enabled(page, id)) << id;
        EXPECT_TRUE(Enabled(page, IDC_SCHEDULER_INTERVAL));
        EXPECT_EQ(SendDlgItemMessageA(page, IDC_SCHEDULER_INTERVAL, CB_GETCOUNT, 0, 0), 29);
        EXPECT_EQ(Selected(page), 0);
        SYSTEMTIME today;
        GetLocalTime(&today);
        const SYSTEMTIME date = Picked(page, IDC_SCHEDULER_DATE);
        const SYSTEMTIME time = Picked(page, IDC_SCHEDULER_TIME);
        EXPECT_EQ(date.wYear, today.wYear);
        EXPECT_EQ(date.wMonth, today.wMonth);
        EXPECT_EQ(date.wDay, today.wDay);
        EXPECT_EQ(time.wHour, 3);
        EXPECT_EQ(time.wMinute, 0);
        main.EndDialog(0);
    });
}

// The job in the controls: weekly days, a daily interval by its label (or no
// label), the start date and time.
TEST(SchedulerPage, LoadsTheJob) {
    const struct {
        WORD type;
        WORD interval;
        int selected;
    } rows[] = {
        {kWeeklyTrigger, 0x2A, 0}, {kWeeklyTrigger, 0x41, 0}, {kDailyTrigger, 1, 0},
        {kDailyTrigger, 9, 7},     {kDailyTrigger, 8, -1},    {kDailyTrigger, 30, 28},
    };
    AppHarness harness;
    harness.UseRecordingEngine();
    harness.RunMainWindow([&](CMainDlg& main) {
        CSchedulerDlg& page = *harness.App().GetSchedulerPage();
        HWND window = page.GetSafeHwnd();
        for (const auto& row : rows) {
            SCOPED_TRACE(row.interval);
            harness.Scheduler().PutJob(kJobName, JobWith(row.type, row.interval));
            page.LoadJob();
            const bool weekly = row.type == kWeeklyTrigger;
            EXPECT_TRUE(Checked(window, IDC_SCHEDULER_ON));
            EXPECT_EQ(Checked(window, IDC_SCHEDULER_WEEKLY), weekly);
            EXPECT_EQ(Checked(window, IDC_SCHEDULER_EVERY_N_DAYS), !weekly);
            EXPECT_EQ(ShownDays(window), weekly ? row.interval : 0);
            for (int id : kDayBoxes) EXPECT_EQ(Enabled(window, id), weekly) << id;
            EXPECT_EQ(Enabled(window, IDC_SCHEDULER_INTERVAL), !weekly);
            EXPECT_EQ(Selected(window), row.selected);
            const SYSTEMTIME date = Picked(window, IDC_SCHEDULER_DATE);
            const SYSTEMTIME time = Picked(window, IDC_SCHEDULER_TIME);
            EXPECT_EQ(date.wYear, 2030);
            EXPECT_EQ(date.wMonth, 7);
            EXPECT_EQ(date.wDay, 14);
            EXPECT_EQ(time.wHour, 21);
            EXPECT_EQ(time.wMinute, 45);
        }
        main.EndDialog(0);
    });
}

// Schedules set through the page's controls reach the job; each apply changes
// the one job.
TEST(SchedulerPage, AppliesWhatTheControlsSay) {
    AppHarness harness;
    harness.UseRecordingEngine();
    harness.RunMainWindow([&](CMainDlg& main) {
        {
            HWND page = OpenScheduler(harness).GetSafeHwnd();
            CheckDlgButton(page, IDC_SCHEDULER_ON, BST_CHECKED);
            SendDlgItemMessageA(page, IDC_SCHEDULER_INTERVAL, CB_SETCURSEL, 7, 0);  // "Every nine days"
            Pick(page, IDC_SCHEDULER_DATE, 2031, 1, 2, 0, 0);
            Pick(page, IDC_SCHEDULER_TIME, 2000, 1, 1, 16, 20);
            AppHarness::Click(page, IDC_SCHEDULER_APPLY);
            EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(page); }, 5000));
        }
        auto jobs = harness.Scheduler().Jobs();
        ASSERT_EQ(jobs.size(), 1u);
        TASK_TRIGGER trigger = jobs[kJobName].trigger;
        EXPECT_EQ(trigger.TriggerType, TASK_TIME_TRIGGER_DAILY);
        EXPECT_EQ(trigger.Type.Daily.DaysInterval, 9);
        EXPECT_EQ(trigger.wBeginYear, 2031);
        EXPECT_EQ(trigger.wBeginMonth, 1);
        EXPECT_EQ(trigger.wBeginDay, 2);
        EXPECT_EQ(trigger.wStartHour, 16);
        EXPECT_EQ(trigger.wStartMinute, 20);

        {
            HWND page = OpenScheduler(harness).GetSafeHwnd();
            AppHarness::Click(page, IDC_SCHEDULER_WEEKLY);
            ASSERT_TRUE(PumpUntil([&] { return Checked(page, IDC_SCHEDULER_WEEKLY); }, 5000));
            EXPECT_FALSE(Checked(page, IDC_SCHEDULER_EVERY_N_DAYS));
            EXPECT_TRUE(Enabled(page, IDC_SCHEDULER_MONDAY));
            EXPECT_FALSE(Enabled(page, IDC_SCHEDULER_INTERVAL));
            for (int id : {IDC_SCHEDULER_MONDAY, IDC_SCHEDULER_MONDAY + 2, IDC_SCHEDULER_MONDAY + 4})
                CheckDlgButton(page, id, BST_CHECKED);
            AppHarness::Click(page, IDC_SCHEDULER_APPLY);
            EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(page); }, 5000));
        }
        jobs = harness.Scheduler().Jobs();
        ASSERT_EQ(jobs.size(), 1u);
        trigger = jobs[kJobName].trigger;
        EXPECT_EQ(trigger.TriggerType, TASK_TIME_TRIGGER_WEEKLY);
        EXPECT_EQ(trigger.Type.Weekly.rgfDaysOfTheWeek, 0x2A);
        EXPECT_EQ(trigger.Type.Weekly.WeeksInterval, 1);
        EXPECT_TRUE(harness.SkinMessages().empty());
        main.EndDialog(0);
    });
}

// A job of eight days (no label says eight) stays eight when OK is pressed
// without choosing a label.
TEST(SchedulerPage, AnIntervalWithoutALabelIsKept) {
    AppHarness harness;
    harness.UseRecordingEngine();
    harness.Scheduler().PutJob(kJobName, JobWith(kDailyTrigger, 8));
    harness.RunMainWindow([&](CMainDlg& main) {
        HWND page = OpenScheduler(harness).GetSafeHwnd();
        EXPECT_EQ(Selected(page), -1);
        AppHarness::Click(page, IDC_SCHEDULER_APPLY);
        EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(page); }, 5000));
        main.EndDialog(0);
    });
    EXPECT_EQ(harness.Scheduler().Jobs()[kJobName].trigger.Type.Daily.DaysInterval, 8);
}

// Refusals and failures keep the page open and say why; nothing is written.
TEST(SchedulerPage, RefusesAndReports) {
    AppHarness harness;
    harness.UseRecordingEngine();
    harness.RunMainWindow([&](CMainDlg& main) {
        HWND page = OpenScheduler(harness).GetSafeHwnd();
        CheckDlgButton(page, IDC_SCHEDULER_ON, BST_CHECKED);
        AppHarness::Click(page, IDC_SCHEDULER_WEEKLY);
        AppHarness::Click(page, IDC_SCHEDULER_APPLY);
        ASSERT_TRUE(PumpUntil([&] { return harness.SkinMessages().size() == 1; }, 5000));
        EXPECT_EQ(harness.SkinMessages()[0].text,
                  "Please choose at least one day of the week for the weekly scan.");
        EXPECT_TRUE(IsWindowVisible(page));
        EXPECT_TRUE(harness.Scheduler().Jobs().empty());

        harness.Scheduler().saveResult = E_ACCESSDENIED;
        CheckDlgButton(page, IDC_SCHEDULER_SUNDAY, BST_CHECKED);
        AppHarness::Click(page, IDC_SCHEDULER_APPLY);
        ASSERT_TRUE(PumpUntil([&] { return harness.SkinMessages().size() == 2; }, 5000));
        EXPECT_EQ(harness.SkinMessages()[1].text,
                  "The scheduled scan could not be saved (error 0x80070005).");
        EXPECT_EQ(harness.SkinMessages()[1].caption, "Quellivarno");
        // A failure shows the error sign, a choice still to make the warning sign.
        EXPECT_EQ(harness.SkinMessages()[0].style, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
        EXPECT_EQ(harness.SkinMessages()[1].style, static_cast<UINT>(MB_OK | MB_ICONHAND));
        EXPECT_TRUE(IsWindowVisible(page));
        EXPECT_TRUE(harness.Scheduler().Jobs().empty());

        // Enter does not close the page.
        PostMessageA(page, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        qv::testing::PumpPending();
        EXPECT_TRUE(IsWindowVisible(page));
        AppHarness::Click(page, IDCANCEL);
        EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(page); }, 5000));
        main.EndDialog(0);
    });
}

// Unticking removes the job and warns; a second time there is nothing to
// remove, and the warning comes again.
TEST(SchedulerPage, UntickingRemovesTheJob) {
    AppHarness harness;
    harness.UseRecordingEngine();
    harness.Scheduler().PutJob(kJobName, JobWith(kWeeklyTrigger, 0x2A));
    harness.RunMainWindow([&](CMainDlg& main) {
        for (int round = 0; round < 2; ++round) {
            HWND page = OpenScheduler(harness).GetSafeHwnd();
            CheckDlgButton(page, IDC_SCHEDULER_ON, BST_UNCHECKED);
            AppHarness::Click(page, IDC_SCHEDULER_APPLY);
            EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(page); }, 5000));
            EXPECT_TRUE(harness.Scheduler().Jobs().empty());
            ASSERT_EQ(harness.SkinMessages().size(), static_cast<size_t>(round + 1));
            EXPECT_EQ(harness.SkinMessages()[round].text, "Warning, you have disabled the scheduled scan.");
            EXPECT_EQ(harness.SkinMessages()[round].style, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
        }
        main.EndDialog(0);
    });
    const auto calls = harness.Scheduler().Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string("DeleteJob ") + kJobName), 1);
}

TEST(SchedulerPage, Screenshots) {
    const struct {
        const char* name;
        WORD type;
        WORD interval;
    } modes[] = {
        {"app_scheduler_every_n_days", kDailyTrigger, 9},
        {"app_scheduler_weekly", kWeeklyTrigger, 0x2A},
    };
    for (const auto& mode : modes) {
        AppHarness harness;
        harness.UseRecordingEngine();
        // One-digit day, hour and minute.
        ScheduledJob job = JobWith(mode.type, mode.interval);
        job.trigger.wBeginDay = 4;
        job.trigger.wStartHour = 3;
        job.trigger.wStartMinute = 5;
        harness.Scheduler().PutJob(kJobName, job);
        harness.RunMainWindow([&](CMainDlg& main) {
            CSchedulerDlg& page = OpenScheduler(harness);
            page.UpdateWindow();
            qv::testing::PumpPending();
            // The pickers' texts: every field two digits wide, no stray blank.
            char date[64] = {}, time[64] = {};
            GetDlgItemTextA(page, IDC_SCHEDULER_DATE, date, sizeof date);
            GetDlgItemTextA(page, IDC_SCHEDULER_TIME, time, sizeof time);
            EXPECT_STREQ(date, "07/04/2030");
            EXPECT_STREQ(time, "03:05 AM");
            const qv::testing::Capture shot = AppHarness::Screenshot(page, mode.name);
            EXPECT_GT(AppHarness::ColourCount(shot), 16u);
            main.EndDialog(0);
        });
    }
}

}  // namespace
}  // namespace qv::app
