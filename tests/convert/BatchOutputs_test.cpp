// A batch never writes one output twice, and tells its own JPEGs by what it wrote, not by an
// identity the system may since have handed to another program's file.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "convert/BatchOutputs.h"
#include "convert/ConvertOptions.h"
#include "system/FileSystem.h"
#include "tests/support/TempDir.h"

namespace {

uint64_t IdentityOf(const std::string& path) {
    TFileStatus status;
    EXPECT_TRUE(ReadFileStatus(path, status)) << path;
    return status.identity;
}

TConversionOutcome Written(const std::string& input, const std::string& output) {
    WriteFileBytes(output, "a JPEG of " + input);
    TConversionOutcome outcome;
    outcome.Converted = true;
    outcome.Input = input;
    outcome.Output = output;
    return outcome;
}

TEST(BatchOutputs, AnOutputWrittenOnceIsNeverReplacedInTheSameBatch) {
    TempDir dir;
    TConvertOptions options;
    options.OutputFolder = dir.File("out");
    std::filesystem::create_directory(options.OutputFolder);
    const std::string first = dir.File("a/x.nc");
    TBatchOutputs outputs;
    EXPECT_EQ(outputs.WhyNot(first, options), "");
    outputs.Remember(Written(first, OutputNameFor(first, options.OutputFolder)));
    EXPECT_EQ(outputs.WhyNot(dir.File("b/x.nc"), options), "its JPEG would replace the one just written from " + first);
    EXPECT_EQ(outputs.WhyNot(dir.File("b/y.nc"), options), "");
}

// Another converter writing into the same folder replaces this batch's JPEG, which frees its
// identity; the system gives it to the next file made, here another converter's JPEG.
TEST(BatchOutputs, AnIdentityHandedOnToAnotherFileIsNotThisBatchsJpeg) {
    TempDir dir;
    TConvertOptions options;
    options.OutputFolder = dir.File("out");
    std::filesystem::create_directory(options.OutputFolder);
    const std::string mine = OutputNameFor(dir.File("x.nc"), options.OutputFolder);
    TBatchOutputs outputs;
    outputs.Remember(Written(dir.File("x.nc"), mine));
    const uint64_t freed = IdentityOf(mine);
    WriteFileBytes(dir.File("out/other.tmp"), "another converter's x.jpg");
    std::filesystem::rename(dir.File("out/other.tmp"), mine);

    const std::string theirs = OutputNameFor(dir.File("y.nc"), options.OutputFolder);
    bool reused = false;
    for (int attempt = 0; attempt < 100 && !reused; ++attempt) {
        const std::string made = dir.File("out/made" + std::to_string(attempt));
        WriteFileBytes(made, "another converter's y.jpg");
        reused = IdentityOf(made) == freed;
        if (reused) std::filesystem::rename(made, theirs);
    }
    if (!reused) GTEST_SKIP() << "this file system hands out no freed identity again";
    EXPECT_EQ(outputs.WhyNot(dir.File("y.nc"), options), "");
}

}  // namespace
