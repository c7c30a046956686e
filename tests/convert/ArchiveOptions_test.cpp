// The converter's options of the public archive: what they read into, and each wrong call's reason.

#include <gtest/gtest.h>

#include <stdexcept>

#include "convert/ConvertOptions.h"

namespace {

TEST(ArchiveOptions, AQueryIsReadInEitherForm) {
    // Options are given both as "--name value" and as "--name=value" in one call, so each spelling
    // must reach the same field.
    const TConvertOptions options = ParseConvertOptions(
        {"--from-archive", "--satellite", "goes19", "--sector=m2", "--bands", "13,2,13", "--start",
         "2025-06-01T18:00Z", "--end=2025-06-01T18:30:00Z", "--cache", "/tmp/c", "--connections=2",
         "--stall-timeout", "5", "--list"});
    const TArchiveRequest& archive = options.Archive;
    EXPECT_TRUE(archive.FromArchive);
    EXPECT_TRUE(archive.List);
    // The satellite is taken from "goes19" as the number 19 alone, as "G16" is taken further down.
    EXPECT_EQ(archive.Query.Satellite, 19);
    // The sector is compared in upper case, so the lower-case "m2" given above must come back as
    // "M2".
    EXPECT_EQ(archive.Query.Sector, "M2");
    // "13,2,13" gives {13, 2}: a repeated band is dropped and the first order kept.
    EXPECT_EQ(archive.Query.Bands, (std::vector<int>{13, 2}));
    EXPECT_EQ(archive.Query.Start, 1748800800);  // date -u -d 2025-06-01T18:00Z +%s
    // "--end=...18:30:00Z" is half an hour after the start, 1800 seconds, whatever the seconds
    // field's spelling.
    EXPECT_EQ(archive.Query.End, 1748800800 + 1800);
    EXPECT_EQ(archive.CacheFolder, "/tmp/c");
    EXPECT_EQ(archive.Connections, 2);
    EXPECT_EQ(archive.StallSeconds, 5);
    // No positional argument was given, so the archive query stands alone with an empty input
    // list.
    EXPECT_TRUE(options.Inputs.empty());

    // --start alone is the hour from it; --true-colour names its own bands.
    const TConvertOptions hour = ParseConvertOptions(
        {"--from-archive", "--satellite", "G16", "--sector", "C", "--true-colour", "--start", "2025-06-01T18:00Z"});
    EXPECT_EQ(hour.Archive.Query.Bands, (std::vector<int>{1, 2, 3}));
    // Without --end the query covers the hour from --start, ending just short of Start + 3600;
    // both bounds together pin End strictly between the two whole seconds.
    EXPECT_GT(hour.Archive.Query.End, hour.Archive.Query.Start + 3599);
    EXPECT_LT(hour.Archive.Query.End, hour.Archive.Query.Start + 3600);
    // URLs are inputs like files.
    EXPECT_EQ(ParseConvertOptions({"s3://noaa-goes16/k.nc"}).Inputs, (std::vector<std::string>{"s3://noaa-goes16/k.nc"}));
}

TEST(ArchiveOptions, WrongCallsSayWhy) {
    const std::vector<std::string> query = {"--from-archive", "--satellite", "G18", "--sector", "F", "--bands", "2"};
    // Each call copies the complete query and appends to it, so those cases lack only a time
    // choice or carry a wrong one.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> arguments = query;
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    };
    // Each case pairs a wrong command line with a piece of the message its std::invalid_argument
    // must contain.
    struct Case {
        std::vector<std::string> arguments;
        const char* reason;
    } cases[] = {
        {{"--satellite", "G16", "x.nc"}, "are for --from-archive"},
        {{"--list", "x.nc"}, "are for --from-archive"},
        {{"--from-archive", "--sector", "F", "--bands", "2", "--latest"}, "needs --satellite"},
        {{"--from-archive", "--satellite", "G16", "--bands", "2", "--latest"}, "needs --sector"},
        {{"--from-archive", "--satellite", "G16", "--sector", "F", "--latest"}, "needs --bands"},
        {with({}), "either --latest or --start"},
        {with({"--latest", "--start", "2025-06-01"}), "either --latest or --start"},
        {with({"--end", "2025-06-01"}), "either --latest or --start"},
        {with({"--start", "2025-06-02", "--end", "2025-06-01"}), "--end lies before --start"},
        {{"--from-archive", "--satellite", "goes15"}, "goes16, goes17, goes18 or goes19"},
        {{"--sector", "M3"}, "F, C, M1 or M2"},
        {{"--bands", "0"}, "from 1 to 16"},
        {{"--bands", "2,,13"}, "from 1 to 16"},
        {{"--bands", "17"}, "from 1 to 16"},
        {{"--start", "2025-06-01T18:00+02:00"}, "ISO 8601"},
        {{"--end", "yesterday"}, "ISO 8601"},
        {{"--connections", "0"}, "from 1 to 16"},
        {{"--stall-timeout", "0"}, "from 1 to 9999"},
        {{"--cache="}, "needs a folder"},
        {{"--satellite"}, "needs a value"},
    };
    for (const Case& c : cases) {
        try {
            ParseConvertOptions(c.arguments);
            // Reached only when parsing did not throw, which fails the case.
            ADD_FAILURE() << "accepted: " << ::testing::PrintToString(c.arguments);
        } catch (const std::invalid_argument& error) {
            // Only a substring is matched, so the message may say more than the reason; an
            // exception of another type escapes the loop and fails the whole test.
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos)
                << ::testing::PrintToString(c.arguments) << ": " << error.what();
        }
    }
}

}  // namespace
