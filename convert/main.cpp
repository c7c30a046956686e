// skyvane-convert: the window's conversion for many files at once, with no window, for scripts,
// batches and servers.

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "convert/Animation.h"
#include "convert/ArchiveInputs.h"
#include "convert/BatchJobs.h"
#include "convert/BatchOutputs.h"
#include "convert/BatchReport.h"
#include "convert/ConvertOptions.h"
#include "convert/ConverterArguments.h"
#include "convert/FileConversion.h"
#include "convert/IsolatedConversion.h"
#include "convert/OutputGuard.h"
#include "convert/EnhancementBatch.h"
#include "convert/ProductAnimation.h"
#include "convert/ProductBatch.h"
#include "convert/TrueColourBatch.h"
#include "convert/ValueAt.h"
#include "system/Console.h"
#include "system/FileSystem.h"
#include "system/Memory.h"
#include "system/ThreadCount.h"
#include "road/FailureCause.h"
#include "road/ProgramStart.h"

namespace {

constexpr int ExitConverted = 0;
constexpr int ExitSomeFailed = 1;
constexpr int ExitUsage = 2;

// A reading reads one chunk or value whatever the file's size: the shortest deadline will do.
constexpr uint64_t ReadingBytes = 0;

// Each file's reading on standard output, its failure on standard error; gives how many failed.
int ReadValuesAt(const TConvertOptions& options, int total) {
    int failed = 0;
    for (int position = 1; position <= total && StopSignal() == 0; ++position) {
        const std::string& input = options.Inputs[position - 1];
        const TConversionOutcome outcome = ReadValueAtIsolated(input, options, DeadlineFor(ReadingBytes));
        if (outcome.Converted) {
            PrintText(stdout, "%s: %s\n", input.c_str(), outcome.Note.c_str());
        } else {
            ++failed;
            PrintText(stderr, "%s\n", OutcomeLine(position, total, outcome).c_str());
        }
    }
    std::fflush(stdout);
    return failed;
}

// A picture file per input, as many at once as the processors and the memory allow.
int ConvertPictureBatch(const TConvertOptions& options, int total) {
    const bool live = !options.Quiet && IsTerminal(stderr);
    TBatchReport report(stderr, total, options.Quiet, live, live && TerminalTakesEscapes(stderr));
    TBatchOutputs outputs;
    const TBatchShare share = ShareBatch(total, options.Threads > 0 ? options.Threads : ThreadCount(), options.Jobs);
    if (options.Threads > 0 || share.Jobs > 1) SetThreadCount(share.ThreadsPerJob);
    // Memory the system could give now, less a quarter for everyone else.
    const uint64_t available = AvailableMemoryBytes();
    ConvertBatch(options, share.Jobs, available > 0 ? available / 4 * 3 : UINT64_MAX, report, outputs);
    return report.Finish();
}

}  // namespace

int main(int argc, char* argv[]) {
    ServeIsolatedConversions(argc, argv);
    TConvertOptions options;
    try {
        options = ParseConvertOptions(ConverterArguments(ProgramCommandLine(argc, argv)));
    } catch (const std::invalid_argument& error) {
        PrintText(stderr, "skyvane-convert: %s\nTry 'skyvane-convert --help'.\n", error.what());
        return ExitUsage;
    }
    if (options.ShowHelp) {
        WriteText(stdout, ConvertUsage());
        return ExitConverted;
    }
    if (options.ShowVersion) {
        PrintText(stdout, "skyvane-convert %s\n", SKYVANE_VERSION);
        return ExitConverted;
    }

    StartProgram();
    CatchStopSignals();
    // The output folder is made, every level of it, before any file is read; one that cannot be
    // made fails the whole batch in the words a file's unwritable output gets.
    if (std::string failed; !options.OutputFolder.empty() && !MakeFolders(options.OutputFolder, failed)) {
        PrintText(stderr, "skyvane-convert: %s\n", FolderFailureCause(failed, errno).c_str());
        return ExitSomeFailed;
    }
    const TArchiveInputs fetched = TakeArchiveInputs(options, stderr);
    if (fetched.ExitNow >= 0) return fetched.ExitNow;
    const int total = static_cast<int>(options.Inputs.size());
    int failed = 0;
    const TConvertMode mode = ModeOf(options);
    // A road of one process takes --threads as it stands; a batch shares the threads among its jobs.
    if (mode != TConvertMode::Batch && options.Threads > 0) SetThreadCount(options.Threads);
    if (mode == TConvertMode::Animation || mode == TConvertMode::ProductAnimation) {
        if (const std::string why = WhyNotAnimationOutput(options); !why.empty()) {
            PrintText(stderr, "skyvane-convert: %s\nTry 'skyvane-convert --help'.\n", why.c_str());
            return ExitUsage;
        }
    }
    switch (mode) {
    case TConvertMode::Animation: failed = WriteAnimation(options); break;
    case TConvertMode::ProductAnimation: failed = WriteProductAnimation(options); break;
    case TConvertMode::ValueAt: failed = ReadValuesAt(options, total); break;
    case TConvertMode::Product: failed = ConvertProducts(options, stderr); break;
    case TConvertMode::Enhance: failed = ConvertEnhancedFiles(options, stderr); break;
    case TConvertMode::TrueColour: failed = ConvertTrueColourScans(options, stderr); break;
    case TConvertMode::Batch: failed = ConvertPictureBatch(options, total); break;
    }
    // Stopped: the converter ends by the signal itself, as the shell expects (status 128 + signal).
    if (const int signal = StopSignal(); signal != 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    return failed + fetched.Failed == 0 ? ExitConverted : ExitSomeFailed;
}
