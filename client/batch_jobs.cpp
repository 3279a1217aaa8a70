/*
 * Runs a batch's jobs on worker threads, several per server, which all draw CIF indices from one
 * shared queue. Batch keeps all shared state under one mutex: the queue, the per-server down
 * flags, the outcomes and the counters behind the progress line. A worker takes an index under the
 * lock, runs the job through RunOne without it, then records the outcome under the lock again. The
 * job's callbacks report its stage through Move. A job that could not reach its server goes back
 * to the front of the queue while another server is up, and that server's worker stops.
 */
#include "client/batch_jobs.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>

#include "client/exit_status.h"
#include "client/interruption.h"
#include "client/result_file.h"
#include "client/terminal_text.h"

namespace quarnelle::client {

namespace {

// Where an unfinished job stands, for the progress line.
enum class Stage { kNone, kRunning, kQueued, kWaiting };

class Batch {
  public:
    // Skipped CIFs count as done from the start and never enter the queue. For example, 5 CIFs
    // with 2 skipped start at done_ 2, with the other three indices pending.
    Batch(const BatchRequest& request, std::FILE* err, StatusLine* progress)
        : request_(request),
          err_(err),
          progress_(progress),
          outcomes_(request.cifPaths.size()),
          down_(request.servers.size(), false) {
        for (std::size_t i = 0; i < outcomes_.size(); ++i) {
            if (request_.skipped[i]) {
                outcomes_[i].skipped = true;
                ++done_;
            } else {
                pending_.push_back(i);
            }
        }
        // failed_ is still 0 here, so the succeeded count told is the skipped count.
        TellBatchCounts(outcomes_.size(), done_ - failed_, failed_);
    }

    std::vector<BatchOutcome> Run() {
        // Counted before the first worker starts: from then on the queue is
        // theirs, under the lock.
        const std::size_t jobs = pending_.size();
        std::vector<std::thread> workers;
        for (std::size_t s = 0; s < request_.servers.size(); ++s) {
            // Never more workers per server than jobs, and at least one even for slots of 0 or
            // less. For example, slots 8 with 3 jobs starts 3 workers, and a batch with no jobs
            // starts none.
            const std::size_t slots =
                std::min(jobs, static_cast<std::size_t>(std::max(1, request_.servers[s].slots)));
            for (std::size_t k = 0; k < slots; ++k) workers.emplace_back([this, s] { Work(s); });
        }
        // The joins make the workers' writes to outcomes_ visible here, which is why the return
        // below reads them without the lock.
        for (std::thread& worker : workers) worker.join();
        // The wipe comes after every worker has ended, so no Redraw can draw the line again after
        // it.
        if (progress_ != nullptr) progress_->Wipe();
        TellProgressShown(false);
        return outcomes_;
    }

  private:
    void Work(std::size_t server) {
        for (;;) {
            std::size_t index;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // A worker also stops when another worker on the same server has marked that
                // server down.
                if (down_[server] || pending_.empty()) return;
                index = pending_.front();
                pending_.pop_front();
                // running_ grows under the same lock that pops the index, so the progress line
                // never loses a job between the queue and the running count.
                ++running_;
                Redraw();
            }
            Stage stage = Stage::kRunning;
            bool unreachable = false;
            BatchOutcome outcome = RunOne(index, server, stage, unreachable);
            std::lock_guard<std::mutex> lock(mutex_);
            // The job's last stage leaves queued_ or waiting_ before running_ drops, keeping
            // running_ at least their sum for the subtraction in Redraw.
            Leave(stage);
            --running_;
            // A job put back records no outcome and is not counted as done. Its worker ends,
            // because SendElsewhere has marked this server down.
            if (unreachable && SendElsewhere(server, index, outcome.reason)) return;
            outcomes_[index] = outcome;
            ++done_;
            if (outcome.exitStatus != kExitSuccess) {
                ++failed_;
            } else {
                // With one server the name adds nothing, so successes are told only with several.
                if (request_.servers.size() > 1) {
                    Print(Printable(request_.resultPaths[index]) + ": done on " + outcome.server);
                }
            }
            TellBatchCounts(outcomes_.size(), done_ - failed_, failed_);
            Redraw();
        }
    }

    // With mutex_ held, after the job on `server` could not reach it: when
    // another server is still at hand, `server` takes no more jobs and the
    // job goes back to the front of the queue.
    bool SendElsewhere(std::size_t server, std::size_t index, const std::string& why) {
        if (!OtherServerUp(server)) return false;
        // Only the first job to find the server unreachable prints, so the server is reported once
        // however many of its workers fail.
        if (!down_[server]) {
            down_[server] = true;
            Print("server " + Name(server) + " cannot be reached (" + why +
                  "); its jobs go to the other servers");
        }
        // Front rather than back, so the job keeps its place in the order of the CIFs.
        pending_.push_front(index);
        Redraw();
        return true;
    }

    // With mutex_ held.
    bool OtherServerUp(std::size_t server) const {
        for (std::size_t s = 0; s < down_.size(); ++s) {
            if (s != server && !down_[s]) return true;
        }
        return false;
    }

    std::string Name(std::size_t server) const {
        return Printable(ServerName(request_.servers[server].host, request_.servers[server].port));
    }

    // The result file is created before any connection. A job whose file cannot be made therefore
    // fails with kExitCannotWrite and an empty server name, and never reaches RunJob.
    BatchOutcome RunOne(std::size_t index, std::size_t server, Stage& stage, bool& unreachable) {
        const std::string& path = request_.resultPaths[index];
        ResultFile file(path);
        if (!file.Create()) {
            return {kExitCannotWrite, "cannot write " + path + ": " + file.why(), std::string(),
                    false};
        }
        JobOptions options = request_.options;
        // The sink and the stage callbacks capture this frame's locals by reference; options is a
        // local too and ends with them.
        options.resultSink = [&file](const std::string& piece) { return file.Write(piece); };
        // Answered under the lock with the same test SendElsewhere makes: true only while every
        // other server is marked down.
        options.mayWait = [this, server] {
            std::lock_guard<std::mutex> lock(mutex_);
            return !OtherServerUp(server);
        };
        options.waiting = [this, &stage](int) { Move(stage, Stage::kWaiting); };
        options.queued = [this, &stage](bool queued) {
            Move(stage, queued ? Stage::kQueued : Stage::kRunning);
        };
        const ServerAddress& address = request_.servers[server];
        JobResult job = RunJob(address.host, address.port, request_.instructionLines,
                               request_.cifLines[index], options);
        const std::string name = Name(server);
        // Only a connect failure or broken connection before any answer marks the job unreachable.
        // Once the server has answered, the job may have run, so it is not moved to another
        // server.
        if (job.status != JobStatus::kSuccess && job.status != JobStatus::kResultNotWritten) {
            unreachable = !job.answered && (job.status == JobStatus::kConnectFailed ||
                                            job.status == JobStatus::kBroken);
            return {ExitStatusOf(job.status), job.detail, name, false};
        }
        // A finished job still fails with kExitCannotWrite when a piece could not be written or
        // the file cannot be committed. The server name is kept because that server did run the
        // job.
        if (job.status == JobStatus::kResultNotWritten || !file.Commit()) {
            return {kExitCannotWrite, "cannot write " + path + ": " + file.why(), name, false};
        }
        return {kExitSuccess, std::string(), name, false};
    }

    // `stage` is the job's own; only a change takes the lock, as these come
    // with every connection attempt.
    void Move(Stage& stage, Stage now) {
        // Repeated callbacks of the same stage return before taking the lock.
        if (stage == now) return;
        std::lock_guard<std::mutex> lock(mutex_);
        Leave(stage);
        stage = now;
        if (now == Stage::kQueued) ++queued_;
        if (now == Stage::kWaiting) ++waiting_;
        Redraw();
    }

    // With mutex_ held.
    void Leave(Stage stage) {
        if (stage == Stage::kQueued) --queued_;
        if (stage == Stage::kWaiting) --waiting_;
    }

    // With mutex_ held: a line of its own, the progress line drawn again below it.
    void Print(const std::string& line) {
        if (progress_ != nullptr) progress_->Wipe();
        std::fprintf(err_, "quarnelle-submit: %s\n", line.c_str());
        std::fflush(err_);
        Redraw();
    }

    // With mutex_ held.
    void Redraw() {
        if (progress_ == nullptr) return;
        // running_ includes the queued and waiting jobs. For example, 4 taken with 1 queued and 1
        // waiting shows "2 running, 1 queued, 1 waiting for the server".
        const std::size_t inFlight = running_ - queued_ - waiting_;
        std::string line = std::to_string(done_) + "/" + std::to_string(outcomes_.size()) +
                           " done, " + std::to_string(failed_) + " failed, " +
                           std::to_string(inFlight) + " running";
        if (queued_ > 0) line += ", " + std::to_string(queued_) + " queued";
        if (waiting_ > 0) line += ", " + std::to_string(waiting_) + " waiting for the server";
        progress_->Show(line);
        TellProgressShown(true);
    }

    const BatchRequest& request_;
    std::FILE* const err_;
    StatusLine* const progress_;
    std::mutex mutex_;  // guards what follows
    std::vector<BatchOutcome> outcomes_;
    std::vector<bool> down_;  // per server: reported unreachable, takes no more jobs
    std::deque<std::size_t> pending_;
    std::size_t running_ = 0;  // taken from the queue, not finished; includes the two below
    std::size_t queued_ = 0;
    std::size_t waiting_ = 0;
    std::size_t done_ = 0;  // finished: succeeded, failed or skipped
    std::size_t failed_ = 0;
};

}  // namespace

std::vector<BatchOutcome> RunBatch(const BatchRequest& request, std::FILE* err,
                                   StatusLine* progress) {
    // The Batch is a temporary: Run returns its outcomes by value before it is destroyed.
    return Batch(request, err, progress).Run();
}

}  // namespace quarnelle::client
