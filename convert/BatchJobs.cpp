#include "convert/BatchJobs.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "convert/IsolatedConversion.h"
#include "system/Isolation.h"
#include "system/Paths.h"

TBatchShare ShareBatch(int files, int threads, int jobsAsked) {
    TBatchShare share;
    threads = std::max(1, threads);
    share.Jobs = std::max(1, std::min(jobsAsked > 0 ? jobsAsked : threads, std::max(1, files)));
    share.ThreadsPerJob = std::max(1, threads / share.Jobs);
    return share;
}

uint64_t ConversionMemory(uint64_t pixels) { return pixels * 2 + pixels / 8 + (uint64_t{64} << 20); }

namespace {

// One file at a time, as the converter always did.
void ConvertOneByOne(const TConvertOptions& options, TBatchReport& report, TBatchOutputs& outputs) {
    const int total = static_cast<int>(options.Inputs.size());
    for (int position = 1; position <= total && StopSignal() == 0; ++position) {
        const std::string& input = options.Inputs[position - 1];
        report.FileStarted(position, input);
        TConversionOutcome outcome;
        outcome.Input = input;
        outcome.Error = outputs.WhyNot(input, options);
        if (outcome.Error.empty()) outcome = ConvertFileIsolated(input, options);
        outputs.Remember(outcome);
        report.FileDone(position, outcome);
    }
}

// Output names told apart as a file system that ignores case would.
std::string FoldedName(const std::string& input, const std::string& folder) {
    std::string name = BareName(OutputNameFor(input, folder));
    for (char& character : name) character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    return name;
}

class TJobs {
public:
    TJobs(const TConvertOptions& options, uint64_t budget, TBatchOutputs& outputs)
        : options_(options), budget_(budget), outputs_(outputs), total_(options.Inputs.size()),
          outcomes_(total_), ended_(total_, false) {
        for (const std::string& input : options.Inputs) names_.push_back(FoldedName(input, options.OutputFolder));
    }

    void Run(int jobs, TBatchReport& report) {
        std::vector<std::thread> workers;
        for (int job = 0; job < jobs; ++job) {
            try {
                workers.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                break;
            }
        }
        if (workers.empty()) Work();
        Report(report, std::max<std::size_t>(1, workers.size()));
        for (std::thread& worker : workers) worker.join();
    }

private:
    // Takes files in order until none is left or the batch is stopped.
    void Work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (stopped_ || StopSignal() != 0 || next_ == total_) break;
            const std::size_t position = next_++;
            const std::string& input = options_.Inputs[position];
            // An earlier file with this output name has to end first.
            changed_.wait(lock, [&] { return stopped_ || EarlierNameEnded(position); });
            if (stopped_) break;
            lock.unlock();
            const uint64_t need = ConversionMemory(PicturePixelsIsolated(input));
            lock.lock();
            // Memory goes to files in their order, so that a large one is not passed over for good.
            changed_.wait(lock, [&] {
                return stopped_ || (granted_ == position && (running_ == 0 || used_ + need <= budget_));
            });
            if (stopped_) break;
            ++granted_;
            ++running_;
            used_ += need;
            TConversionOutcome outcome;
            outcome.Input = input;
            outcome.Error = outputs_.WhyNot(input, options_);
            changed_.notify_all();
            if (outcome.Error.empty()) {
                lock.unlock();
                outcome = ConvertFileIsolated(input, options_);
                lock.lock();
            }
            --running_;
            used_ -= need;
            outputs_.Remember(outcome);
            outcomes_[position] = std::move(outcome);
            ended_[position] = true;
            changed_.notify_all();
        }
        ++finished_;
        changed_.notify_all();
    }

    bool EarlierNameEnded(std::size_t position) const {
        for (std::size_t earlier = 0; earlier < position; ++earlier)
            if (!ended_[earlier] && names_[earlier] == names_[position]) return false;
        return true;
    }

    // Reports the outcomes that are next in order as they come, until `workers` have finished; then
    // the rest, in order, past the files that were never begun. Watches for a stop signal meanwhile
    // and lets the workers know.
    void Report(TBatchReport& report, std::size_t workers) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (total_ > 0) report.FileStarted(1, options_.Inputs[0]);
        for (;;) {
            if (StopSignal() != 0 && !stopped_) {
                stopped_ = true;
                changed_.notify_all();
            }
            const bool all = finished_ == workers;
            while (reported_ < total_ && (outcomes_[reported_] || all)) {
                const std::size_t position = reported_++;
                if (!outcomes_[position]) continue;
                const TConversionOutcome& outcome = *outcomes_[position];
                // Files stopped behind the first stopped one are as files never begun.
                if (outcome.Stopped && stopShown_) continue;
                stopShown_ = stopShown_ || outcome.Stopped;
                report.FileDone(static_cast<int>(position) + 1, outcome);
                if (reported_ < total_ && !stopped_)
                    report.FileStarted(static_cast<int>(reported_) + 1, options_.Inputs[reported_]);
            }
            if (all) return;
            // The stop signal sets a flag only: it is looked at every so often.
            changed_.wait_for(lock, std::chrono::milliseconds(50));
        }
    }

    const TConvertOptions& options_;
    const uint64_t budget_;
    TBatchOutputs& outputs_;
    const std::size_t total_;
    std::vector<std::string> names_;
    std::vector<std::optional<TConversionOutcome>> outcomes_;
    std::vector<bool> ended_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0;     // the next file to take
    std::size_t granted_ = 0;  // the next file to be given its memory
    std::size_t running_ = 0;
    uint64_t used_ = 0;
    std::size_t reported_ = 0;
    std::size_t finished_ = 0;
    bool stopped_ = false;
    bool stopShown_ = false;
};

}  // namespace

void ConvertBatch(const TConvertOptions& options, int jobs, uint64_t budget, TBatchReport& report,
                  TBatchOutputs& outputs) {
    if (jobs <= 1) return ConvertOneByOne(options, report, outputs);
    TJobs(options, budget, outputs).Run(jobs, report);
}
