/*
 * Writes a batch's outcome lines and, on a live stream, a one-line progress display below them.
 * The display is erased before each outcome line and drawn again as each file starts. FileStarted
 * and FileDone are called per file, and Finish once at the end returns how many files failed.
 */
#include "convert/BatchReport.h"

#include <cmath>

#include "system/Console.h"
#include "system/Paths.h"

namespace {

std::string Decimal(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// Rounds to whole seconds, then shows minutes:seconds, or hours:minutes:seconds from an hour on:
// 125.4 gives "2:05", and 3725 gives "1:02:05".
std::string Clock(double seconds) {
    const long whole = std::lround(seconds);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

std::string BandText(const TConversionOutcome& outcome) {
    std::string text;
    // The index is shown one higher, so index 12 reads "band 13".
    if (outcome.BandIndex == 255)
        text = "no valid band in the name";
    else if (!outcome.NameGivesBand && !outcome.BandFromFile)
        text = "no band in the name";
    else
        text = "band " + std::to_string(outcome.BandIndex + 1) + (outcome.BandFromFile ? " (from band_id)" : "");
    // Value text, when given, replaces the infrared or stretch description.
    if (!outcome.Values.empty()) return text + ", " + outcome.Values;
    if (outcome.Way.Infrared) return text + ", infrared";
    return text + ", stretch (gamma " + Decimal(outcome.Way.Gamma, 1) + ", maximum " +
           std::to_string(outcome.Way.Maximum) + ")";
}

}  // namespace

std::string OutcomeLine(int position, int total, const TConversionOutcome& outcome) {
    std::string line = "[" + std::to_string(position) + "/" + std::to_string(total) + "] " + WithPathSeparators(outcome.Input) + ": ";
    if (!outcome.Converted) return line + "FAILED: " + outcome.Error;
    line += std::to_string(outcome.Width) + " x " + std::to_string(outcome.Height) + ", " + BandText(outcome) +
            ", " + Decimal(outcome.Seconds, 2) + " s -> " + WithPathSeparators(outcome.Output);
    if (!outcome.Note.empty()) line += " (note: " + outcome.Note + ")";
    return line;
}

TBatchReport::TBatchReport(std::FILE* stream, int total, bool quiet, bool live, bool escapes)
    : stream_(stream), total_(total), quiet_(quiet), live_(live), escapes_(escapes),
      start_(std::chrono::steady_clock::now()) {}

void TBatchReport::FileStarted(int position, const std::string&) {
    if (live_) DrawProgress(position);
}

void TBatchReport::FileDone(int position, const TConversionOutcome& outcome) {
    ++done_;
    if (!outcome.Converted) ++failed_;
    // Failures are written even when quiet; successes only when not.
    if (!outcome.Converted || !quiet_) WriteLine(OutcomeLine(position, total_, outcome));
}

int TBatchReport::Finish() {
    if (live_) ClearProgress();
    std::fflush(stream_);
    return failed_;
}

void TBatchReport::ClearProgress() {
    if (escapes_) {
        // A carriage return, then the escape that erases to the end of the line.
        WriteText(stream_, "\r\033[K");
    } else {
        WriteText(stream_, "\r");
        // Without escapes, the last drawn text is overwritten with as many spaces and the cursor
        // is sent back to the line's start.
        if (progressLength_ > 0) {
            WriteText(stream_, std::string(progressLength_, ' '));
            WriteText(stream_, "\r");
        }
    }
    progressLength_ = 0;
}

void TBatchReport::DrawProgress(int position) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::string text = "converting " + std::to_string(position) + "/" + std::to_string(total_) + ": " +
                       std::to_string(done_) + " done";
    if (failed_ > 0) text += ", " + std::to_string(failed_) + " failed";
    text += ", " + Clock(elapsed) + " elapsed";
    // Time left is the mean time per finished file times the files not finished: 60 s for 3 of 10
    // gives about 2:20. It is skipped until a file ends, which also avoids dividing by zero.
    if (done_ > 0) text += ", about " + Clock(elapsed / done_ * (total_ - done_)) + " left";
    ClearProgress();
    WriteText(stream_, text);
    progressLength_ = text.size();
    std::fflush(stream_);
}

void TBatchReport::WriteLine(const std::string& line) {
    // The progress line is erased first so the outcome line does not run into it; the next
    // FileStarted draws it again.
    if (live_) ClearProgress();
    WriteText(stream_, line + "\n");
    std::fflush(stream_);
}
