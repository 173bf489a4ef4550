#include "app/TaskSchedulerCom.h"

#include <objbase.h>

#include <atomic>

#include "app/ScanTask.h"
#include "common/AnsiText.h"
#include "common/ComPtr.h"
#include "common/Handle.h"

namespace qv::app {

namespace {

using qv::ComPtr;

std::wstring Wide(const std::string& text) {
    return qv::WideFromAnsi(text);
}

std::string Ansi(const wchar_t* text) {
    return text ? qv::AnsiFromWide(text) : std::string();
}

// A text the task hands out (freed with CoTaskMemFree); empty when it has none.
template <typename Getter>
std::string TaskText(Getter get) {
    qv::CoTaskMemory<LPWSTR> text;
    if (FAILED(get(text.Receive())) || !text) return std::string();
    return Ansi(text.get());
}

HRESULT OpenScheduler(ComPtr<ITaskScheduler>& scheduler) {
    return CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskScheduler,
                            scheduler.ReceiveVoid());
}

}  // namespace

DWORD TaskSchedulerCom::EnsureRunning() {
    return EnsureTaskSchedulerService();
}

HRESULT TaskSchedulerCom::ListJobs(std::vector<std::string>& names) {
    ComPtr<ITaskScheduler> scheduler;
    if (const HRESULT made = OpenScheduler(scheduler); FAILED(made)) return made;
    ComPtr<IEnumWorkItems> items;
    if (const HRESULT listed = scheduler->Enum(items.Receive()); FAILED(listed)) return listed;
    std::vector<std::string> found;
    for (;;) {
        qv::CoTaskMemory<LPWSTR*> batch;
        ULONG count = 0;
        const HRESULT next = items->Next(16, batch.Receive(), &count);
        if (FAILED(next)) return next;
        for (ULONG i = 0; i < count; ++i) {
            const qv::CoTaskMemory<LPWSTR> name(batch.get()[i]);  // each name is the caller's too
            found.push_back(Ansi(name.get()));
        }
        if (next != S_OK || count == 0) break;
    }
    names.swap(found);
    return S_OK;
}

HRESULT TaskSchedulerCom::ReadJob(const std::string& name, ScheduledJob& job) {
    ComPtr<ITaskScheduler> scheduler;
    if (const HRESULT made = OpenScheduler(scheduler); FAILED(made)) return made;
    ComPtr<ITask> task;
    const std::wstring wide = Wide(name);
    if (const HRESULT opened =
            scheduler->Activate(wide.c_str(), IID_ITask, reinterpret_cast<IUnknown**>(task.Receive()));
        FAILED(opened))
        return opened;
    ScheduledJob read;
    read.application = TaskText([&](LPWSTR* out) { return task->GetApplicationName(out); });
    read.parameters = TaskText([&](LPWSTR* out) { return task->GetParameters(out); });
    read.workingDirectory = TaskText([&](LPWSTR* out) { return task->GetWorkingDirectory(out); });
    read.comment = TaskText([&](LPWSTR* out) { return task->GetComment(out); });
    read.account = TaskText([&](LPWSTR* out) { return task->GetAccountInformation(out); });
    if (FAILED(task->GetFlags(&read.flags))) read.flags = 0;
    WORD triggers = 0;
    if (SUCCEEDED(task->GetTriggerCount(&triggers)) && triggers > 0) {
        ComPtr<ITaskTrigger> trigger;
        if (SUCCEEDED(task->GetTrigger(0, trigger.Receive()))) {
            read.trigger.cbTriggerSize = sizeof(TASK_TRIGGER);
            read.hasTrigger = SUCCEEDED(trigger->GetTrigger(&read.trigger));
        }
    }
    job = read;
    return S_OK;
}

HRESULT TaskSchedulerCom::SaveJob(const std::string& name, const ScheduledJob& job, bool create) {
    ComPtr<ITaskScheduler> scheduler;
    if (const HRESULT made = OpenScheduler(scheduler); FAILED(made)) return made;
    ComPtr<ITask> task;
    const std::wstring wide = Wide(name);
    const HRESULT opened =
        create ? scheduler->NewWorkItem(wide.c_str(), CLSID_CTask, IID_ITask,
                                        reinterpret_cast<IUnknown**>(task.Receive()))
               : scheduler->Activate(wide.c_str(), IID_ITask, reinterpret_cast<IUnknown**>(task.Receive()));
    if (FAILED(opened)) return opened;
    ComPtr<IPersistFile> file;
    if (const HRESULT asked = task->QueryInterface(IID_IPersistFile, file.ReceiveVoid()); FAILED(asked))
        return asked;

    ComPtr<ITaskTrigger> trigger;
    WORD triggers = 0;
    HRESULT result = task->GetTriggerCount(&triggers);
    if (SUCCEEDED(result)) {
        WORD index = 0;
        result = triggers > 0 ? task->GetTrigger(0, trigger.Receive())
                              : task->CreateTrigger(&index, trigger.Receive());
    }
    if (SUCCEEDED(result) && job.hasTrigger) {
        TASK_TRIGGER value = job.trigger;
        value.cbTriggerSize = sizeof(TASK_TRIGGER);
        result = trigger->SetTrigger(&value);
    }
    // The flag that lets the account go without a password comes before the account.
    if (SUCCEEDED(result)) result = task->SetFlags(job.flags);
    if (SUCCEEDED(result)) result = task->SetComment(Wide(job.comment).c_str());
    if (SUCCEEDED(result)) result = task->SetApplicationName(Wide(job.application).c_str());
    if (SUCCEEDED(result)) result = task->SetParameters(Wide(job.parameters).c_str());
    if (SUCCEEDED(result)) result = task->SetWorkingDirectory(Wide(job.workingDirectory).c_str());
    if (SUCCEEDED(result)) result = task->SetAccountInformation(Wide(job.account).c_str(), nullptr);
    if (SUCCEEDED(result)) result = file->Save(nullptr, TRUE);
    return result;
}

HRESULT TaskSchedulerCom::DeleteJob(const std::string& name) {
    ComPtr<ITaskScheduler> scheduler;
    if (const HRESULT made = OpenScheduler(scheduler); FAILED(made)) return made;
    return scheduler->Delete(Wide(name).c_str());
}

namespace {
std::atomic<TaskScheduler*> g_scheduler{nullptr};
}

TaskScheduler& TheTaskScheduler() {
    static TaskSchedulerCom real;
    TaskScheduler* installed = g_scheduler.load();
    return installed ? *installed : real;
}

void SetTaskScheduler(TaskScheduler* scheduler) {
    g_scheduler.store(scheduler);
}

}  // namespace qv::app
