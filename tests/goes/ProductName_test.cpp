/*
 * Checks that GOES ABI level-1b radiance file names are read into satellite, sector, scan mode,
 * band and scan start, and that names off the pattern are refused. The parsed name then feeds
 * ProductKey, which groups files of one product, and ScanStartSeconds and ScanStartText, which
 * turn the start field into UTC seconds and text. Each test parses first and checks the derived
 * values only after parsing succeeds.
 */
#include "goes/ProductName.h"

#include <ctime>
#include <string>

#include <gtest/gtest.h>

#ifdef _WIN32
// The Windows C library has no timegm, and _mkgmtime likewise reads a struct tm as UTC without a
// time zone.
#define timegm _mkgmtime
#endif

// The lower-case name shows that parsing ignores case and that the fields come back in upper case,
// as "G17" and "M2".
TEST(ProductName, ReadsTheFieldsOfRealNames) {
    const struct {
        const char* name;
        const char* satellite;
        const char* sector;
        int mode;
        int band;
        const char* start;
    } cases[] = {
        {"OR_ABI-L1b-RadF-M6C13_G16_s20193002000275_e20193002010582_c20193002011020.nc", "G16", "F", 6, 13,
         "20193002000275"},
        {"OR_ABI-L1b-RadC-M6C01_G16_s20200040316182_e20200040318554_c20200040319012.nc", "G16", "C", 6, 1,
         "20200040316182"},
        {"OR_ABI-L1b-RadM1-M6C02_G17_s20193351027275_e20193351027332_c20193351027364.nc", "G17", "M1", 6, 2,
         "20193351027275"},
        {"or_abi-l1b-radm2-m3c16_g17_s20190010000270_e20190010000327_c20190010000358.nc", "G17", "M2", 3, 16,
         "20190010000270"},
        // The times after the start are not needed.
        {"OR_ABI-L1b-RadF-M3C07_G17_s20193002000275.nc", "G17", "F", 3, 7, "20193002000275"},
    };
    for (const auto& each : cases) {
        TProductName product;
        // An assertion rather than an expectation, because the fields checked below mean nothing
        // once a name is refused.
        ASSERT_TRUE(ParseProductName(each.name, product)) << each.name;
        EXPECT_EQ(product.Satellite, each.satellite) << each.name;
        EXPECT_EQ(product.Sector, each.sector) << each.name;
        EXPECT_EQ(product.Mode, each.mode) << each.name;
        EXPECT_EQ(product.Band, each.band) << each.name;
        EXPECT_EQ(product.ScanStart, each.start) << each.name;
    }
}

TEST(ProductName, RefusesNamesThatDoNotFollowThePattern) {
    // Each name breaks one rule: an unknown sector, mesoscale 3, band 0 or 17, a one-digit band,
    // no start field, a satellite that is not digits, or a level-2 product.
    for (const char* name : {
             "sample.nc", "", "OR_ABI-L1b-RadX-M6C13_G16_s20193002000275.nc", "OR_ABI-L1b-RadM3-M6C13_G16_s20193002000275.nc",
             "OR_ABI-L1b-RadF-M6C00_G16_s20193002000275.nc", "OR_ABI-L1b-RadF-M6C17_G16_s20193002000275.nc",
             "OR_ABI-L1b-RadF-M6C1_G16_s20193002000275.nc", "OR_ABI-L1b-RadF-M6C13_G16.nc",
             "OR_ABI-L1b-RadF-M6C13_G16_s2019300200027.nc",   // a digit short
             "OR_ABI-L1b-RadF-M6C13_G16_s20193672000275.nc",  // day 367
             "OR_ABI-L1b-RadF-M6C13_G16_s20193002500275.nc",  // hour 25
             "OR_ABI-L1b-RadF-M6C13_GXX_s20193002000275.nc", "OR_ABI-L2-CMIPF-M6C13_G16_s20193002000275.nc"}) {
        TProductName product;
        EXPECT_FALSE(ParseProductName(name, product)) << name;
    }
}

TEST(ProductName, OneProductIsSatelliteSectorAndBand) {
    TProductName a, b, c, d;
    ASSERT_TRUE(ParseProductName("OR_ABI-L1b-RadC-M6C13_G16_s20200040316182.nc", a));
    ASSERT_TRUE(ParseProductName("OR_ABI-L1b-RadC-M3C13_G16_s20200040321182.nc", b));
    ASSERT_TRUE(ParseProductName("OR_ABI-L1b-RadC-M6C13_G17_s20200040316182.nc", c));
    ASSERT_TRUE(ParseProductName("OR_ABI-L1b-RadM1-M6C13_G16_s20200040316182.nc", d));
    // a and b differ only in mode and start, c only in satellite and d only in sector.
    EXPECT_EQ(ProductKey(a), ProductKey(b)) << "the scan mode and time do not matter";
    EXPECT_NE(ProductKey(a), ProductKey(c));
    EXPECT_NE(ProductKey(a), ProductKey(d));
}

TEST(ProductName, TheScanStartAsATime) {
    const struct {
        const char* start;
        int year, dayOfYear, hour, minute, second, tenths;
        const char* text;
    } cases[] = {
        {"20193002000275", 2019, 300, 20, 0, 27, 5, "2019-10-27 20:00:27.5 UTC"},
        {"20200010000000", 2020, 1, 0, 0, 0, 0, "2020-01-01 00:00:00.0 UTC"},
        {"20200601200001", 2020, 60, 12, 0, 0, 1, "2020-02-29 12:00:00.1 UTC"},  // a leap year
        {"20193652359599", 2019, 365, 23, 59, 59, 9, "2019-12-31 23:59:59.9 UTC"},
    };
    for (const auto& each : cases) {
        TProductName product;
        // The start field is YYYYDDDHHMMSSt: "20193002000275" is 2019, day 300, 20:00:27 and 5
        // tenths.
        ASSERT_TRUE(ParseProductName(std::string("OR_ABI-L1b-RadF-M6C13_G16_s") + each.start + ".nc", product));
        // The C library's own calendar: day N of the year is January N, normalised.
        std::tm time{};
        time.tm_year = each.year - 1900;
        time.tm_mon = 0;
        // Day 60 of 2020 normalises to 29 February, since January's 31 days and February's 29 make
        // 60.
        time.tm_mday = each.dayOfYear;
        time.tm_hour = each.hour;
        time.tm_min = each.minute;
        time.tm_sec = each.second;
        // The tenths are added after timegm, because struct tm holds only whole seconds.
        const double expected = static_cast<double>(timegm(&time)) + each.tenths / 10.0;
        EXPECT_DOUBLE_EQ(ScanStartSeconds(product), expected) << each.start;
        EXPECT_EQ(ScanStartText(product), each.text) << each.start;
    }
}
