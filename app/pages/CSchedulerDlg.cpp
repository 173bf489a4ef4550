#include "app/pages/CSchedulerDlg.h"

#include <cstdio>
#include <iterator>

#include "app/pages/PageHost.h"
#include "app/pages/PageLook.h"
#include "common/ProductInfo.h"
#include "resources/ResourceIds.h"
#include "ui/SkinMessageDlg.h"

namespace {

// Monday to Saturday are the boxes 1040 to 1045, Sunday 1046, in the Task
// Scheduler's day bits (Sunday 1, Monday 2 ... Saturday 0x40).
const struct {
    int id;
    WORD bit;
} kDays[] = {
    {IDC_SCHEDULER_MONDAY, TASK_MONDAY},        {IDC_SCHEDULER_MONDAY + 1, TASK_TUESDAY},
    {IDC_SCHEDULER_MONDAY + 2, TASK_WEDNESDAY}, {IDC_SCHEDULER_MONDAY + 3, TASK_THURSDAY},
    {IDC_SCHEDULER_MONDAY + 4, TASK_FRIDAY},    {IDC_SCHEDULER_MONDAY + 5, TASK_SATURDAY},
    {IDC_SCHEDULER_SUNDAY, TASK_SUNDAY},
};

// Explicit formats whose every number has two digits: the system's date and
// time pickers draw a one-digit field two digits wide ("3 :00 AM"), so no
// field is one-digit ("03:00 AM", "07/04/2030").
constexpr char kTimeFormat[] = "hh':'mm tt";
constexpr char kDateFormat[] = "MM'/'dd'/'yyyy";

}  // namespace

const CSchedulerDlg::IntervalLabel CSchedulerDlg::kIntervals[29] = {
    {"Every day", 1},       {"Every two days", 2}, {"Every three days", 3}, {"Every four days", 4},
    {"Every five days", 5}, {"Every six days", 6}, {"Every seven days", 7}, {"Every nine days", 9},
    {"Every ten days", 10}, {"Every 11 days", 11}, {"Every 12 days", 12},   {"Every 13 days", 13},
    {"Every 14 days", 14},  {"Every 15 days", 15}, {"Every 16 days", 16},   {"Every 17 days", 17},
    {"Every 18 days", 18},  {"Every 19 days", 19}, {"Every 20 days", 20},   {"Every 21 days", 21},
    {"Every 22 days", 22},  {"Every 23 days", 23}, {"Every 24 days", 24},   {"Every 25 days", 25},
    {"Every 26 days", 26},  {"Every 27 days", 27}, {"Every 28 days", 28},   {"Every 29 days", 29},
    {"Every 30 days", 30},
};

CSchedulerDlg::CSchedulerDlg(CWnd* container, qv::app::PageHost& host)
    : CSubDialog(IDD_SCHEDULER_PAGE, container), m_host(host) {}

void CSchedulerDlg::DoDataExchange(CDataExchange* dx) {
    CSubDialog::DoDataExchange(dx);
    BindControl(dx, IDC_SCHEDULER_INTERVAL, m_interval);
    BindControl(dx, IDC_SCHEDULER_DATE, m_date);
    BindControl(dx, IDC_SCHEDULER_TIME, m_time);
}

BOOL CSchedulerDlg::OnInitDialog() {
    CSubDialog::OnInitDialog();
    for (const IntervalLabel& label : kIntervals) m_interval.AddString(label.text);
    m_time.SetFormat(kTimeFormat);
    m_date.SetFormat(kDateFormat);
    LoadJob();
    return TRUE;
}

void CSchedulerDlg::OnShowWindow(BOOL show, UINT status) {
    CSubDialog::OnShowWindow(show, status);
    if (show) CenterWindow();
}

bool CSchedulerDlg::IsChecked(int id) const {
    return SendDlgItemMessageA(m_hWnd, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void CSchedulerDlg::SetChecked(int id, bool checked) {
    SendDlgItemMessageA(m_hWnd, id, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

WORD CSchedulerDlg::DayMask() const {
    WORD mask = 0;
    for (const auto& day : kDays)
        if (IsChecked(day.id)) mask |= day.bit;
    return mask;
}

void CSchedulerDlg::SetDayMask(WORD mask) {
    for (const auto& day : kDays) SetChecked(day.id, (mask & day.bit) != 0);
}

// Weekly: the day boxes count; every N days: the interval list.
void CSchedulerDlg::SelectWeekly(bool weekly) {
    SetChecked(IDC_SCHEDULER_WEEKLY, weekly);
    SetChecked(IDC_SCHEDULER_EVERY_N_DAYS, !weekly);
    for (const auto& day : kDays) ::EnableWindow(GetDlgItem(day.id), weekly ? TRUE : FALSE);
    m_interval.EnableWindow(weekly ? FALSE : TRUE);
}

void CSchedulerDlg::ShowNoJob() {
    SetChecked(IDC_SCHEDULER_ON, false);
    SelectWeekly(false);
    SetDayMask(0);
    m_interval.SetCurSel(0);
    m_loadedInterval = 0;
    SYSTEMTIME start;
    GetLocalTime(&start);
    start.wHour = 3;
    start.wMinute = 0;
    start.wSecond = 0;
    start.wMilliseconds = 0;
    m_date.SetTime(start);
    m_time.SetTime(start);
}

void CSchedulerDlg::LoadJob() {
    qv::app::ScanSchedule schedule;
    const HRESULT read = qv::app::ReadScanTask(qv::app::TheTaskScheduler(), m_host.GetProduct(), schedule);
    const bool weekly = schedule.triggerType == qv::app::kWeeklyTrigger;
    if (read != S_OK || (!weekly && schedule.triggerType != qv::app::kDailyTrigger)) {
        ShowNoJob();
        return;
    }
    SetChecked(IDC_SCHEDULER_ON, true);
    SelectWeekly(weekly);
    SetDayMask(weekly ? schedule.interval : 0);
    m_interval.SetCurSel(weekly ? 0 : -1);
    m_loadedInterval = weekly ? 0 : schedule.interval;
    if (!weekly) {
        for (int i = 0; i < static_cast<int>(std::size(kIntervals)); ++i)
            if (kIntervals[i].days == schedule.interval) m_interval.SetCurSel(i);
    }
    SYSTEMTIME start{};
    GetLocalTime(&start);
    start.wYear = schedule.year;
    start.wMonth = schedule.month;
    start.wDay = schedule.day;
    start.wHour = schedule.hour;
    start.wMinute = schedule.minute;
    start.wSecond = 0;
    start.wMilliseconds = 0;
    m_date.SetTime(start);
    m_time.SetTime(start);
}

void CSchedulerDlg::Report(const char* text, UINT style) {
    qv::ui::SkinMessageBox(m_hWnd, text, m_host.GetProductName().c_str(), style);
}

bool CSchedulerDlg::Apply() {
    char text[160];
    if (!IsChecked(IDC_SCHEDULER_ON)) {
        const HRESULT removed = qv::app::ScheduleScanTask(qv::app::TheTaskScheduler(), m_host.GetProduct(),
                                                          qv::app::ScanSchedule{}, true);
        if (FAILED(removed)) {
            std::snprintf(text, sizeof text, "The scheduled scan could not be removed (error 0x%08lX).",
                          static_cast<unsigned long>(removed));
            Report(text, MB_OK | MB_ICONHAND);
            return false;
        }
        Report("Warning, you have disabled the scheduled scan.", MB_OK | MB_ICONEXCLAMATION);
        qv::app::ClosePopup(*this, 1);
        return true;
    }

    qv::app::ScanSchedule schedule;
    if (IsChecked(IDC_SCHEDULER_WEEKLY)) {
        schedule.triggerType = qv::app::kWeeklyTrigger;
        schedule.interval = DayMask();
        if (schedule.interval == 0) {
            Report("Please choose at least one day of the week for the weekly scan.",
                   MB_OK | MB_ICONEXCLAMATION);
            return false;
        }
    } else {
        schedule.triggerType = qv::app::kDailyTrigger;
        const int selected = m_interval.GetCurSel();
        schedule.interval = selected >= 0 && selected < static_cast<int>(std::size(kIntervals))
                                ? kIntervals[selected].days
                                : m_loadedInterval;
        if (schedule.interval == 0) schedule.interval = 1;
    }
    SYSTEMTIME date{};
    SYSTEMTIME time{};
    m_date.GetTime(date);
    m_time.GetTime(time);
    schedule.year = date.wYear;
    schedule.month = date.wMonth;
    schedule.day = date.wDay;
    schedule.hour = time.wHour;
    schedule.minute = time.wMinute;
    const HRESULT saved =
        qv::app::ScheduleScanTask(qv::app::TheTaskScheduler(), m_host.GetProduct(), schedule, false);
    if (FAILED(saved)) {
        std::snprintf(text, sizeof text, "The scheduled scan could not be saved (error 0x%08lX).",
                      static_cast<unsigned long>(saved));
        Report(text, MB_OK | MB_ICONHAND);
        return false;
    }
    qv::app::ClosePopup(*this, 1);
    return true;
}

BOOL CSchedulerDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
            case IDC_SCHEDULER_APPLY:
                Apply();
                return TRUE;
            case IDC_SCHEDULER_WEEKLY:
                if (!IsChecked(IDC_SCHEDULER_WEEKLY)) SelectWeekly(true);
                return TRUE;
            case IDC_SCHEDULER_EVERY_N_DAYS:
                if (!IsChecked(IDC_SCHEDULER_EVERY_N_DAYS)) SelectWeekly(false);
                return TRUE;
            case IDOK:  // Enter does not close the page
                return TRUE;
            case IDCANCEL:
                qv::app::ClosePopup(*this, IDCANCEL);
                return TRUE;
            default:
                break;
        }
    }
    return CSubDialog::OnCommand(wParam, lParam);
}
