#include "client/batch_jobs.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "client/exit_status.h"
#include "client/result_file.h"
#include "client/result_names.h"
#include "platform/files.h"

namespace quarnelle::client {

namespace {

// Where the job for `cifPath` writes its result.
std::string ResultPathOf(const BatchRequest& request, const std::string& cifPath) {
    const std::string name = StemOf(cifPath) + "." + request.resultExtension;
    const std::string& folder = request.outputFolder;
    bool separated =
        !folder.empty() && (folder.back() == '/' || folder.back() == platform::kPathSeparator);
    return separated ? folder + name : platform::JoinPath(folder, name);
}

class Batch {
  public:
    Batch(const BatchRequest& request, StatusLine* progress)
        : request_(request), progress_(progress), outcomes_(request.cifPaths.size()) {}

    std::vector<BatchOutcome> Run() {
        std::size_t threads = std::min(
            outcomes_.size(), static_cast<std::size_t>(std::max(1, request_.parallelJobs)));
        std::vector<std::thread> workers;
        for (std::size_t i = 0; i < threads; ++i) workers.emplace_back([this] { Work(); });
        for (std::thread& worker : workers) worker.join();
        if (progress_ != nullptr) progress_->Wipe();
        return outcomes_;
    }

  private:
    void Work() {
        for (;;) {
            std::size_t index;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (next_ == outcomes_.size()) return;
                index = next_++;
                ++running_;
                Redraw();
            }
            BatchOutcome outcome = RunOne(index);
            std::lock_guard<std::mutex> lock(mutex_);
            outcomes_[index] = outcome;
            --running_;
            ++done_;
            if (outcome.exitStatus != kExitSuccess) ++failed_;
            Redraw();
        }
    }

    BatchOutcome RunOne(std::size_t index) {
        const std::string path = ResultPathOf(request_, request_.cifPaths[index]);
        ResultFile file(path);
        if (!file.Create()) return {kExitCannotWrite, "cannot write " + path + ": " + file.why()};
        JobOptions options = request_.options;
        options.resultSink = [&file](const std::string& piece) { return file.Write(piece); };
        bool waiting = false;
        if (progress_ != nullptr) {
            options.waiting = [this, &waiting](int) { SetWaiting(waiting, true); };
            options.progress = [this, &waiting](const char*, std::size_t, std::size_t) {
                SetWaiting(waiting, false);
            };
        }
        JobResult job = RunJob(request_.host, request_.port, request_.instructionLines,
                               request_.cifLines[index], options);
        SetWaiting(waiting, false);
        if (job.status != JobStatus::kSuccess && job.status != JobStatus::kResultNotWritten) {
            return {ExitStatusOf(job.status), job.detail};
        }
        if (job.status == JobStatus::kResultNotWritten || !file.Commit()) {
            return {kExitCannotWrite, "cannot write " + path + ": " + file.why()};
        }
        return {};
    }

    // `waiting` is the job's own; only a change takes the lock, as progress
    // comes with every frame.
    void SetWaiting(bool& waiting, bool now) {
        if (waiting == now) return;
        waiting = now;
        std::lock_guard<std::mutex> lock(mutex_);
        if (now) {
            ++waiting_;
        } else {
            --waiting_;
        }
        Redraw();
    }

    // With mutex_ held.
    void Redraw() {
        if (progress_ == nullptr) return;
        std::string line = std::to_string(done_) + "/" + std::to_string(outcomes_.size()) +
                           " done, " + std::to_string(failed_) + " failed, " +
                           std::to_string(running_) + " running";
        if (waiting_ > 0) line += ", " + std::to_string(waiting_) + " waiting for the server";
        progress_->Show(line);
    }

    const BatchRequest& request_;
    StatusLine* const progress_;
    std::mutex mutex_;  // guards what follows
    std::vector<BatchOutcome> outcomes_;
    std::size_t next_ = 0;
    std::size_t running_ = 0;
    std::size_t done_ = 0;
    std::size_t failed_ = 0;
    std::size_t waiting_ = 0;
};

}  // namespace

std::vector<BatchOutcome> RunBatch(const BatchRequest& request, StatusLine* progress) {
    return Batch(request, progress).Run();
}

}  // namespace quarnelle::client
