#include "app/pages/ScanRun.h"

#include <atomic>

#include "app/AppMessages.h"
#include "bridge/IKYR.h"
#include "framework/Thread.h"

namespace qv::app {

// What the run and its worker share. The worker reads it and posts; it never
// touches the page.
struct ScanRun::Job {
    qv::bridge::IKYR* engine = nullptr;
    HWND page = nullptr;
    std::vector<ScanOptionValue> options;
    LPARAM number = 0;              // tells this scan's end from an earlier one's
    std::atomic<bool> stop{false};  // the page asked for the scan to stop
};

ScanRun::ScanRun() = default;

ScanRun::~ScanRun() = default;

bool ScanRun::Start(qv::bridge::IKYR& engine, HWND page, std::vector<ScanOptionValue> options) {
    static LPARAM runs = 0;
    auto job = std::make_shared<Job>();
    job->engine = &engine;
    job->page = page;
    job->options = std::move(options);
    job->number = ++runs;
    auto* parameter = new std::shared_ptr<Job>(job);
    qv::KernelHandle worker = engine.StartThread(&Worker, parameter);
    if (!worker) {
        const DWORD error = GetLastError();
        delete parameter;
        SetLastError(error);
        return false;
    }
    m_worker = std::move(worker);
    m_job = std::move(job);
    return true;
}

unsigned ScanRun::Worker(void* parameter) {
    std::unique_ptr<std::shared_ptr<Job>> holder(static_cast<std::shared_ptr<Job>*>(parameter));
    Job& job = **holder;
    for (const ScanOptionValue& option : job.options) job.engine->SetOption(option.first, option.second);
    job.engine->Eval("PreScan;");
    // A stop asked before the scan began: the engine ends such a scan at once too,
    // but it need not begin at all.
    if (!job.stop.load()) job.engine->Eval("StartScan;");
    job.engine->Eval("PostScan;");
    ::PostMessageA(job.page, kScanFinishedMessage, 0, job.number);
    return 0;
}

bool ScanRun::IsRunning() const {
    return m_worker && WaitForSingleObject(m_worker.get(), 0) == WAIT_TIMEOUT;
}

bool ScanRun::IsFinishOf(LPARAM number) const {
    return m_job && m_job->number == number;
}

void ScanRun::RequestStop() {
    if (m_job) m_job->stop.store(true);
}

bool ScanRun::Wait(DWORD limitMs) const {
    return !m_worker || qv::framework::WaitServingSentMessages(m_worker.get(), limitMs);
}

void ScanRun::Close() {
    m_worker.reset();
    m_job.reset();
}

}  // namespace qv::app
