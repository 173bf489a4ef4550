#include "engine/scan/deep/CheckPipeline.h"

#include <windows.h>

#include <algorithm>
#include <exception>

#include "common/MD5Checksum.h"
#include "engine/scan/ExecutableType.h"
#include "engine/scan/session/WinFile.h"

namespace qv::engine {
namespace {

// Hands every byte the pattern engine reads to the digest.
class DigestSink final : public qv::scan::IByteSink {
  public:
    void Consume(const unsigned char* data, std::size_t length) override { md5_.Update(data, length); }
    std::string Final() { return md5_.Final(); }

  private:
    CMD5Checksum md5_;
};

}  // namespace

unsigned CheckPipeline::DefaultWorkers() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return std::clamp<unsigned>(info.dwNumberOfProcessors, 1, kMaxWorkers);
}

CheckPipeline::Outcome CheckPipeline::Check(const qv::scan::PatternEngine* patterns, const Job& job,
                                            qv::scan::ScanContext& context) {
    Outcome outcome;
    qv::FileHandle handle(CreateFileW(job.openPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!handle || !IsDiskFile(handle.get())) return outcome;  // passed over without a word
    WinFile file(job.path, std::move(handle), job.size);
    try {
        if (job.programsOnly &&
            qv::scan::ExecutableTypeOf(file, job.size, job.path) == qv::scan::BinaryType::None)
            return outcome;
        DigestSink digest;
        if (patterns != nullptr) {
            outcome.pattern =
                patterns->ScanFile(file, context, &digest, qv::scan::PatternEngine::kManyFilesBufferLength);
            if (context.Stopped()) return Outcome();
        } else {
            std::vector<unsigned char> block(CMD5Checksum::kReadBlockLength * 4);
            for (;;) {
                if (context.StopRequested()) return Outcome();
                const std::size_t read = file.Read(block.data(), block.size());
                if (read == 0) break;
                digest.Consume(block.data(), read);
            }
        }
        outcome.checked = true;
        outcome.digest = digest.Final();
    } catch (const std::exception& error) {
        outcome.checked = true;
        outcome.error = error.what();
    }
    return outcome;
}

namespace {

class Locked {
  public:
    explicit Locked(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    ~Locked() { ReleaseSRWLockExclusive(&lock_); }

  private:
    SRWLOCK& lock_;
};

}  // namespace

CheckPipeline::CheckPipeline(std::shared_ptr<const qv::scan::PatternEngine> patterns, unsigned workers,
                             Handler handler, const std::atomic<int>* stop)
    : patterns_(std::move(patterns)),
      handler_(std::move(handler)),
      stop_(stop),
      capacity_(std::max(1u, workers) * kFilesPerWorker) {
    for (unsigned i = 0; i < std::max(1u, workers); ++i) workers_.emplace_back([this] { Work(); });
}

CheckPipeline::~CheckPipeline() {
    {
        Locked locked(lock_);
        stopping_ = true;
    }
    WakeAllConditionVariable(&workReady_);
    for (std::thread& worker : workers_) worker.join();
}

void CheckPipeline::Work() {
    qv::scan::ScanContext context;
    context.SetStopFlag(stop_);
    AcquireSRWLockExclusive(&lock_);
    for (;;) {
        while (!stopping_ && unstarted_ == 0) {
            ++idleWorkers_;
            SleepConditionVariableSRW(&workReady_, &lock_, INFINITE, 0);
            --idleWorkers_;
        }
        if (stopping_) break;
        std::shared_ptr<Slot> slot;
        for (const auto& s : queue_)
            if (!s->started) {
                slot = s;
                break;
            }
        slot->started = true;
        --unstarted_;
        ReleaseSRWLockExclusive(&lock_);
        Outcome outcome;
        try {
            outcome = Check(patterns_.get(), slot->job, context);
        } catch (const std::exception& error) {  // out of memory, or the like
            outcome.checked = true;
            outcome.error = error.what();
        }
        AcquireSRWLockExclusive(&lock_);
        slot->outcome = std::move(outcome);
        slot->done = true;
        if (submitterWaiting_ && slot == queue_.front()) WakeConditionVariable(&slotDone_);
    }
    ReleaseSRWLockExclusive(&lock_);
}

void CheckPipeline::Deliver(bool wait) {
    for (;;) {
        std::shared_ptr<Slot> head;
        {
            Locked locked(lock_);
            if (queue_.empty()) return;
            while (wait && !queue_.front()->done) {
                submitterWaiting_ = true;
                SleepConditionVariableSRW(&slotDone_, &lock_, INFINITE, 0);
                submitterWaiting_ = false;
            }
            if (!queue_.front()->done) return;
            head = queue_.front();
            queue_.pop_front();
        }
        wait = false;
        handler_(head->job, head->outcome);
    }
}

void CheckPipeline::Submit(Job job) {
    Deliver(false);
    bool full = false;
    {
        Locked locked(lock_);
        full = queue_.size() >= capacity_;
    }
    if (full) Deliver(true);
    auto slot = std::make_shared<Slot>();
    slot->job = std::move(job);
    bool wake = false;
    {
        Locked locked(lock_);
        queue_.push_back(std::move(slot));
        ++unstarted_;
        wake = idleWorkers_ > 0;
    }
    if (wake) WakeConditionVariable(&workReady_);
}

void CheckPipeline::Finish() {
    for (;;) {
        {
            Locked locked(lock_);
            if (queue_.empty()) return;
        }
        Deliver(true);
    }
}

void CheckPipeline::DropUnstarted() {
    Locked locked(lock_);
    queue_.erase(
        std::remove_if(queue_.begin(), queue_.end(), [](const auto& slot) { return !slot->started; }),
        queue_.end());
    unstarted_ = 0;
}

}  // namespace qv::engine
