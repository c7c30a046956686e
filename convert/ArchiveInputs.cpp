#include "convert/ArchiveInputs.h"

#include <csignal>

#include "archive/ArchiveClient.h"
#include "archive/ObjectCache.h"
#include "system/CacheFiles.h"
#include "system/Console.h"
#include "system/FileSystem.h"
#include "system/Isolation.h"

namespace {

// Statuses put in ExitNow; left at -1 it means the converter goes on.
constexpr int ExitDone = 0;
constexpr int ExitFailed = 1;

// Puts back the default action of the caught signal and raises it again, so the process ends as
// that signal would end it rather than with a status; returns when no stop signal was seen.
void EndIfStopped() {
    if (const int signal = StopSignal(); signal != 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
}

}  // namespace

TArchiveInputs TakeArchiveInputs(TConvertOptions& options, std::FILE* errors) {
    TArchiveInputs outcome;
    const TArchiveRequest& request = options.Archive;
    TFetchSettings settings;
    settings.Connections = request.Connections;
    settings.StallSeconds = request.StallSeconds;
    settings.Stopped = [] { return StopSignal() != 0; };
    if (!options.Quiet) {
        settings.Progress = errors;
        // Progress and notes go to `errors` only without --quiet, and progress is drawn live only
        // on a terminal that takes escapes.
        settings.Live = IsTerminal(errors) && TerminalTakesEscapes(errors);
        settings.Note = [errors](const std::string& line) { std::fprintf(errors, "%s\n", line.c_str()); };
    }

    // Each input in its place: a path as given, or the item fetched for it.
    std::vector<std::string> inputs;
    // itemOfInput[i] is -1 for a local path, otherwise the index into `items` of its object; the
    // input's own slot stays an empty placeholder.
    std::vector<TCacheItem> items;
    std::vector<int> itemOfInput;
    try {
        for (const std::string& input : options.Inputs) {
            TCacheItem item;
            // An argument that is no object address is a local path and keeps its place unchanged.
            if (!ReadObjectArgument(input, item.Url, item.RelativePath)) {
                inputs.push_back(input);
                itemOfInput.push_back(-1);
                continue;
            }
            // --list only prints the archive's listing, so an object argument with it is refused
            // before anything is fetched.
            if (request.List) {
                std::fprintf(errors, "skyvane-convert: %s: --list lists the archive only\n", input.c_str());
                outcome.ExitNow = ExitFailed;
                return outcome;
            }
            const TArchiveObject head = HeadObject(item.Url, settings);
            item.Size = head.Size;
            item.ETag = head.ETag;
            inputs.push_back({});
            itemOfInput.push_back(static_cast<int>(items.size()));
            items.push_back(item);
        }
        if (request.FromArchive) {
            const std::vector<TArchiveFile> files = FindArchiveFiles(request.Query, settings);
            if (files.empty()) {
                std::fprintf(errors, "skyvane-convert: the archive (%s) holds no %s scan of G%d, sector %s, %s\n",
                             BucketUrl(BucketFor(request.Query.Satellite)).c_str(),
                             request.Query.Latest ? "recent" : "such", request.Query.Satellite,
                             request.Query.Sector.c_str(),
                             request.Query.Latest ? "with every band asked for"
                                                  : ("from " + UtcTimeText(request.Query.Start) + " to " +
                                                     UtcTimeText(request.Query.End))
                                                        .c_str());
                outcome.ExitNow = ExitFailed;
                return outcome;
            }
            if (request.List) {
                uint64_t total = 0;
                for (const TArchiveFile& file : files) {
                    // Name and size in bytes on standard output; the sum is in decimal megabytes,
                    // so 3 files of 45,300,000 bytes give "3 files, 45.3 MB".
                    std::printf("%s %llu\n", file.Name.c_str(), static_cast<unsigned long long>(file.Object.Size));
                    total += file.Object.Size;
                }
                // Flushed before the summary on `errors`, so the two streams come out in that
                // order.
                std::fflush(stdout);
                if (!options.Quiet)
                    std::fprintf(errors, "%zu files, %.1f MB\n", files.size(), static_cast<double>(total) / 1e6);
                outcome.ExitNow = ExitDone;
                return outcome;
            }
            for (const TArchiveFile& file : files) {
                TCacheItem item;
                item.Url = ObjectUrl(file.Bucket, file.Object.Key);
                item.Size = file.Object.Size;
                item.ETag = file.Object.ETag;
                std::string ignored;
                // The key was listed by the server: its parts are checked as an argument's are.
                ReadObjectArgument("s3://" + file.Bucket + "/" + file.Object.Key, ignored, item.RelativePath);
                inputs.push_back({});
                itemOfInput.push_back(static_cast<int>(items.size()));
                items.push_back(item);
            }
        }
    } catch (const EArchiveError& error) {
        // A stop can show itself as an archive error; then the signal ends the process rather than
        // the message.
        EndIfStopped();
        std::fprintf(errors, "skyvane-convert: %s\n", error.what());
        outcome.ExitNow = ExitFailed;
        return outcome;
    }
    // Nothing to fetch: the options stay exactly as given and the converter goes on with its local
    // paths.
    if (items.empty()) return outcome;

    std::string folder = request.CacheFolder.empty() ? UserCacheFolder() : request.CacheFolder;
    if (folder.empty()) {
        std::fprintf(errors, "skyvane-convert: no cache folder is known (no HOME): give --cache DIR\n");
        outcome.ExitNow = ExitFailed;
        return outcome;
    }
    TObjectCache cache(folder);
    const std::vector<TFetchResult> results = cache.Fetch(items, settings);
    // A stop during the fetch ends the process here, before any failure is reported.
    EndIfStopped();
    std::vector<std::string> kept;
    // Rebuilds the inputs in command-line order: local paths as they were, fetched ones as their
    // cached paths, failed ones dropped and counted.
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (itemOfInput[i] < 0) {
            kept.push_back(inputs[i]);
            continue;
        }
        const TFetchResult& result = results[static_cast<size_t>(itemOfInput[i])];
        if (result.Ok) {
            kept.push_back(result.Path);
        } else {
            std::fprintf(errors, "skyvane-convert: %s\n", result.Error.c_str());
            ++outcome.Failed;
        }
    }
    std::fflush(errors);
    options.Inputs = kept;
    // Today's names (Mode 6, every sector) give no band by the classic rule: the file's band_id does.
    if (!options.TrueColour) options.BandFromFile = true;
    // The cache is no place for pictures: they go to the current folder unless told otherwise.
    if (options.OutputFolder.empty() && options.AnimationOutput.empty() && !options.ValueAt) options.OutputFolder = ".";
    // Every input failed, so there is nothing to convert; otherwise ExitNow stays -1 and Failed
    // tells the caller how many were lost.
    if (options.Inputs.empty()) outcome.ExitNow = ExitFailed;
    return outcome;
}
