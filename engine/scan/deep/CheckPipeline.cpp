#include "engine/scan/deep/CheckPipeline.h"

#include <windows.h>

#include <algorithm>
#include <exception>

#include "engine/MD5Checksum.h"
#include "engine/scan/ExecutableType.h"
#include "engine/scan/deep/WinFile.h"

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
    HANDLE handle = CreateFileW(job.openPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return outcome;  // passed over without a word
    WinFile file(job.path, handle, job.size);
    try {
        if (job.programsOnly && qv::scan::ExecutableTypeOf(file, job.size, job.path) == qv::scan::BinaryType::None)
            return outcome;
        outcome.checked = true;
        DigestSink digest;
        if (patterns != nullptr) {
            outcome.pattern = patterns->ScanFile(file, context, &digest, kBufferLength);
        } else {
            std::vector<unsigned char> block(CMD5Checksum::kReadBlockLength * 4);
            while (std::size_t read = file.Read(block.data(), block.size())) digest.Consume(block.data(), read);
        }
        outcome.digest = digest.Final();
    } catch (const std::exception& error) {
        outcome.checked = true;
        outcome.error = error.what();
    }
    return outcome;
}

CheckPipeline::CheckPipeline(std::shared_ptr<const qv::scan::PatternEngine> patterns, unsigned workers,
                             Handler handler)
    : patterns_(std::move(patterns)), handler_(std::move(handler)), capacity_(std::max(1u, workers) * 2) {
    for (unsigned i = 0; i < std::max(1u, workers); ++i) workers_.emplace_back([this] { Work(); });
}

CheckPipeline::~CheckPipeline() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    workReady_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void CheckPipeline::Work() {
    qv::scan::ScanContext context;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        std::shared_ptr<Slot> slot;
        workReady_.wait(lock, [&] {
            if (stopping_) return true;
            for (const auto& s : queue_)
                if (!s->started) return true;
            return false;
        });
        if (stopping_) return;
        for (const auto& s : queue_)
            if (!s->started) {
                slot = s;
                break;
            }
        slot->started = true;
        lock.unlock();
        Outcome outcome;
        try {
            outcome = Check(patterns_.get(), slot->job, context);
        } catch (const std::exception& error) {  // out of memory, or the like
            outcome.checked = true;
            outcome.error = error.what();
        }
        lock.lock();
        slot->outcome = std::move(outcome);
        slot->done = true;
        slotDone_.notify_all();
    }
}

void CheckPipeline::Deliver(bool wait) {
    for (;;) {
        std::shared_ptr<Slot> head;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (queue_.empty()) return;
            if (wait) slotDone_.wait(lock, [&] { return queue_.front()->done; });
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
        std::lock_guard<std::mutex> lock(mutex_);
        full = queue_.size() >= capacity_;
    }
    if (full) Deliver(true);
    auto slot = std::make_shared<Slot>();
    slot->job = std::move(job);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(slot));
    }
    workReady_.notify_one();
}

void CheckPipeline::Finish() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (queue_.empty()) return;
        }
        Deliver(true);
    }
}

}  // namespace qv::engine
