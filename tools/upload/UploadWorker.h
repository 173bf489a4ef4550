// The upload worker that the windowed program starts after every scan. When the user
// has agreed to uploads and the scan was a scheduled one (the engine's
// OptScheduleScan), it sends the hardware report while the settings say it is due,
// then runs the sample collection over the autostart places and saves the sent list.
//
// The windowed program starts it after a scan with its settings, its engine and its log:
//
//   auto job = std::make_unique<UploadJob>();
//   job->settings = uploadSettings;              // the program's settings table
//   job->engine = app.GetEngine();
//   job->log = app.GetLog();
//   job->productName = product.GetProductName();
//   job->productVersion = product.GetProductVersion();
//   job->dataFolder = app.GetDataFolder();
//   const qv::KernelHandle worker = StartUploadWorker(std::move(job));  // empty when it could not start
//
// The worker runs as an engine worker thread (IKYR::StartThread), so its engine query
// uses that thread's own interpreter or pipe and the bridge waits for it before it
// closes; the settings and the log it is given must live as long as the bridge. Every
// request ends within its time-out once the bridge is closing.
//
// One worker at a time: a worker that starts while another runs waits for it (or for
// the bridge to close), then reads the settings and the sent list afresh, so two scans
// that end close together never post the same report or offer the same file twice.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "common/Handle.h"

class CLogFile;
namespace qv::bridge {
class IKYR;
}

// The settings the worker reads and writes; the program keeps them.
class UploadSettings {
  public:
    virtual ~UploadSettings() = default;
    // True when the user agreed to uploads.
    virtual bool UploadsAgreed() const = 0;
    // True while the hardware report is still to be posted.
    virtual bool HardwareReportDue() const = 0;
    // The hardware report was taken: it is due no more.
    virtual void SetHardwareReportTaken() = 0;
};

struct UploadJob {
    std::shared_ptr<UploadSettings> settings;
    qv::bridge::IKYR* engine = nullptr;  // asked for OptScheduleScan; its closing ends the work
    CLogFile* log = nullptr;             // may be null
    std::string productName;             // sent as app in missing-file reports
    std::string productVersion;          // sent as ver
    std::string dataFolder;              // holds fp.dat
    std::function<bool()> stop;          // may be empty; ends the work like the bridge closing
};

// Does the whole upload on the calling thread (which must be an engine thread of
// job.engine) and returns 0. Side effects: may set the hardware report taken,
// replaces <dataFolder>\fp.dat, sends requests to the hardware and sample servers.
unsigned RunUploadWorker(const UploadJob& job);

// Starts RunUploadWorker on a new engine worker thread, which owns the job. Returns the
// thread's owner, or an empty one with the cause as last error.
qv::KernelHandle StartUploadWorker(std::unique_ptr<UploadJob> job);
