#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "convert/FileConversion.h"

// The converter's account of a batch on standard error: a line per file and, on a terminal, a
// progress line under them (files done, time so far, time left) that the file lines scroll above.
// A terminal that takes no escape sequences has the progress line overwritten with blanks instead.
class TBatchReport {
public:
    TBatchReport(std::FILE* stream, int total, bool quiet, bool live, bool escapes = true);

    void FileStarted(int position, const std::string& input);
    void FileDone(int position, const TConversionOutcome& outcome);
    // Clears the progress line; returns the number of files that failed.
    int Finish();

private:
    void ClearProgress();
    void DrawProgress(int position);
    void WriteLine(const std::string& line);

    std::FILE* stream_;
    int total_;
    bool quiet_;
    bool live_;
    bool escapes_;
    std::size_t progressLength_ = 0;  // what the progress line shows now
    int done_ = 0;
    int failed_ = 0;
    std::chrono::steady_clock::time_point start_;
};

// "[3/96] in.nc: 5424 x 5424, band 13 infrared, 0.41 s -> in.jpg", or the failure and its cause.
std::string OutcomeLine(int position, int total, const TConversionOutcome& outcome);
