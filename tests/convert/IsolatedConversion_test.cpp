#include "convert/IsolatedConversion.h"
#include "convert/BatchJobs.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/NetCDFFixture.h"
#include "tests/support/TempDir.h"

namespace {

// Every field comes back from the child as the child made it.
TEST(IsolatedConversion, TheChildsOutcomeComesBackWhole) {
    TConversionOutcome converted;
    converted.Converted = true;
    converted.Input = "/in/OR_ABI-L1b-RadF-M3C13_x.nc";
    converted.Output = "/out/OR_ABI-L1b-RadF-M3C13_x.jpg";
    converted.Width = 21696;
    converted.Height = 5424;
    converted.BandIndex = 12;
    converted.NameGivesBand = true;
    converted.Way.Infrared = true;
    converted.Seconds = 3.25;
    converted.Note = std::string("a note with a zero \0 byte", 25);
    TConversionOutcome failed;
    failed.Input = "/in/x.nc";
    failed.BandIndex = 255;
    failed.BandFromFile = true;
    failed.Way = {false, 1.6f, 4094};
    failed.Error = std::string(100000, 'e');
    for (const TConversionOutcome& made : {converted, failed}) {
        SCOPED_TRACE(made.Input);
        const TConversionOutcome got = RunIsolated(made.Input, [&] { return made; }, 60);
        EXPECT_EQ(got.Converted, made.Converted);
        EXPECT_EQ(got.Input, made.Input);
        EXPECT_EQ(got.Output, made.Output);
        EXPECT_EQ(got.Width, made.Width);
        EXPECT_EQ(got.Height, made.Height);
        EXPECT_EQ(got.BandIndex, made.BandIndex);
        EXPECT_EQ(got.NameGivesBand, made.NameGivesBand);
        EXPECT_EQ(got.BandFromFile, made.BandFromFile);
        EXPECT_EQ(got.Way.Infrared, made.Way.Infrared);
        EXPECT_EQ(got.Way.Gamma, made.Way.Gamma);
        EXPECT_EQ(got.Way.Maximum, made.Way.Maximum);
        EXPECT_EQ(got.Seconds, made.Seconds);
        EXPECT_EQ(got.Error, made.Error);
        EXPECT_EQ(got.Note, made.Note);
    }
}

// A child that dies instead of answering ends that file only, with the cause named.
TEST(IsolatedConversion, AChildThatDiesGivesAFailedOutcome) {
    struct Case {
        const char* name;
        std::function<TConversionOutcome()> conversion;
        std::string error;
    };
    const Case cases[] = {
        {"segmentation fault", [] { std::raise(SIGSEGV); return TConversionOutcome(); },
         "the conversion crashed on this file (SIGSEGV)"},
        {"abort", []() -> TConversionOutcome { std::abort(); }, "the conversion crashed on this file (SIGABRT)"},
        {"exit without an answer", []() -> TConversionOutcome { std::_Exit(3); },
         "the conversion of this file ended without an outcome"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TConversionOutcome got = RunIsolated("/in/x.nc", c.conversion, 60);
        EXPECT_FALSE(got.Converted);
        EXPECT_EQ(got.Input, "/in/x.nc");
        EXPECT_EQ(got.Error, c.error);
        EXPECT_GE(got.Seconds, 0.0);
    }
    // A child that never answers is stopped at its deadline, and the batch goes on.
    const auto start = std::chrono::steady_clock::now();
    const TConversionOutcome hung = RunIsolated("/in/fifo.nc", [] {
        ::sleep(30);
        return TConversionOutcome();
    }, 1);
    EXPECT_EQ(hung.Error, "the conversion took longer than 1 s and was stopped");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // The parent goes on as before.
    TConversionOutcome fine;
    fine.Converted = true;
    EXPECT_TRUE(RunIsolated("/in/y.nc", [&] { return fine; }, 60).Converted);
}

// A file of any size gets at least a minute, and more in proportion to its size.
TEST(IsolatedConversion, TheDeadlineGrowsWithTheFile) {
    EXPECT_EQ(DeadlineFor(0), 60.0);
    EXPECT_EQ(DeadlineFor(uint64_t{400} << 20), 160.0);
}

}  // namespace

// A picture's size is read in a child from its header alone: that of a file the library opens,
// 0 for one it cannot or that is not there.
TEST(IsolatedConversion, ThePicturesPixelsComeFromItsHeader) {
    TempDir dir;
    const std::string good = dir.File("OR_ABI-L1b-RadF-M3C13_G16_pixels.nc");
    fixture::GoesFile(37, 23).Write(good);
    WriteFileBytes(dir.File("junk.nc"), "no NetCDF file");
    EXPECT_EQ(PicturePixelsIsolated(good), 37u * 23u);
    EXPECT_EQ(PicturePixelsIsolated(dir.File("junk.nc")), 0u);
    EXPECT_EQ(PicturePixelsIsolated(dir.File("missing.nc")), 0u);
    EXPECT_EQ(PicturePixelsIsolated(dir.Path()), 0u) << "a folder";
}

// Files at once: as many as asked, else one per thread, never more than there are files; the
// threads shared among them, one each at least.
TEST(BatchJobs, TheThreadsAreSharedAmongTheJobs) {
    const struct {
        int files, threads, asked;
        int jobs, perJob;
    } cases[] = {
        {144, 8, 0, 8, 1}, {3, 8, 0, 3, 2}, {1, 8, 0, 1, 8}, {144, 2, 0, 2, 1}, {144, 8, 1, 1, 8},
        {144, 8, 3, 3, 2}, {144, 1, 0, 1, 1}, {2, 8, 16, 2, 4}, {0, 8, 0, 1, 8}, {144, 8, 20, 20, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.files << " files, " << c.threads << " threads, " << c.asked << " asked");
        const TBatchShare share = ShareBatch(c.files, c.threads, c.asked);
        EXPECT_EQ(share.Jobs, c.jobs);
        EXPECT_EQ(share.ThreadsPerJob, c.perJob);
    }
}
