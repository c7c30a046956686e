// The archive's units that need no server: the layout of the buckets, the times, the strict XML
// reader and the listing it reads, MD5, the cache's sidecar and the checks of paths.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "archive/ArchiveClient.h"
#include "archive/ArchiveLayout.h"
#include "archive/Md5.h"
#include "archive/ObjectCache.h"
#include "archive/S3Listing.h"
#include "system/Environment.h"

namespace {

// Satellites are read with a goes or G prefix in either case, or as a bare number; among the
// numbers tried only 16 to 19 pass, and a dash or trailing letters refuse the text. `number` is
// checked only on success.
TEST(ArchiveLayout, SatellitesAndSectorsAreReadInEveryWriting) {
    struct Case {
        const char* text;
        bool valid;
        int number;
    } cases[] = {{"goes16", true, 16}, {"GOES19", true, 19}, {"G17", true, 17}, {"g18", true, 18},
                 {"16", true, 16},     {"goes15", false, 0}, {"G20", false, 0}, {"", false, 0},
                 {"goes", false, 0},   {"G-16", false, 0},   {"goes16x", false, 0}};
    for (const Case& c : cases) {
        int number = 0;
        EXPECT_EQ(ReadSatellite(c.text, number), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(number, c.number) << c.text;
        }
    }
    EXPECT_EQ(BucketFor(19), "noaa-goes19");
    struct Sector {
        const char* text;
        const char* sector;
        const char* folder;
    } sectors[] = {{"F", "F", "ABI-L1b-RadF"}, {"c", "C", "ABI-L1b-RadC"}, {"M1", "M1", "ABI-L1b-RadM"},
                   {"m2", "M2", "ABI-L1b-RadM"}};
    // Sectors are read in either case and returned upper-case; both mesoscale sectors share the
    // RadM folder.
    for (const Sector& s : sectors) {
        std::string sector;
        ASSERT_TRUE(ReadSector(s.text, sector)) << s.text;
        EXPECT_EQ(sector, s.sector);
        EXPECT_EQ(ProductFolder(sector), s.folder);
    }
    // Only M1 and M2 are mesoscale here; a bare M, an unknown pair and the empty text are refused.
    for (const char* bad : {"M3", "FD", "", "M"}) {
        std::string sector;
        EXPECT_FALSE(ReadSector(bad, sector)) << bad;
    }
}

// Seconds and day-of-year folders as GNU date gives them (date -u -d TIME +%s, +%Y/%j/%H).
TEST(ArchiveLayout, TimesAndHourFoldersAgreeWithTheCalendar) {
    struct Case {
        const char* text;
        double seconds;
        const char* folder;
    } cases[] = {{"2019-10-27T20:00:27Z", 1572206427, "2019/300/20"}, {"2020-12-31T23:59:59Z", 1609459199, "2020/366/23"},
                 {"2024-02-29T12:00:00Z", 1709208000, "2024/060/12"}, {"2019-10-27", 1572134400, "2019/300/00"},
                 {"1970-01-01T00:00", 0, "1970/001/00"},             {"2025-04-07 15", 1744038000, "2025/097/15"},
                 {"2025-04-07T15:00:00+00:00", 1744038000, "2025/097/15"}};
    // Worked number: the date-only case gives midnight at 1572134400, and 1572206427 − 1572134400
    // = 72027 s, or 20 h 0 min 27 s, so that time's hour folder is 20. Seconds, minutes and the T
    // may be left out, a space may replace the T, and a zero offset is accepted.
    for (const Case& c : cases) {
        double seconds = -1;
        ASSERT_TRUE(ReadUtcTime(c.text, seconds)) << c.text;
        EXPECT_EQ(seconds, c.seconds) << c.text;
        // The prefix is the product folder, the year, the day of the year padded to three digits
        // and the two-digit hour, each ending in a slash, so day 60 is written 060.
        EXPECT_EQ(HourPrefix("C", seconds), std::string("ABI-L1b-RadC/") + c.folder + "/") << c.text;
    }
    EXPECT_EQ(UtcTimeText(1572206427), "2019-10-27T20:00:27Z");
    // Refused: a day the month lacks in a non-leap year, month 13, hour 24, minute 60, a non-zero
    // offset, day-first order, a dangling T, a one-digit day, the empty text and fractional
    // seconds.
    for (const char* bad : {"2019-02-29", "2019-13-01", "2019-10-27T24:00", "2019-10-27T20:60", "2019-10-27T20:00+01:00",
                            "27/10/2019", "2019-10-27T", "2019-10-2", "", "2019-10-27T20:00:27.5Z"}) {
        double seconds = 0;
        EXPECT_FALSE(ReadUtcTime(bad, seconds)) << bad;
    }
}

// The key is built from the name's start-time field: the product folder without the mesoscale
// number, then year, day of year and hour as in HourPrefix.
TEST(ArchiveLayout, AFileNameGivesItsKeyAndAnswersAQuery) {
    const std::string name = "OR_ABI-L1b-RadM1-M6C13_G17_s20193002000275_e20193002000344_c20193002000386.nc";
    std::string key;
    ASSERT_TRUE(KeyForName(name, key));
    EXPECT_EQ(key, "ABI-L1b-RadM/2019/300/20/" + name);
    EXPECT_FALSE(KeyForName("notes.txt", key));
    TProductName product;
    ASSERT_TRUE(ParseProductName(name, product));
    TArchiveQuery query;
    query.Satellite = 17;
    query.Sector = "M1";
    query.Bands = {2, 13};
    ASSERT_TRUE(ReadUtcTime("2019-10-27T20:00Z", query.Start));
    ASSERT_TRUE(ReadUtcTime("2019-10-27T20:01Z", query.End));
    // The product matches on satellite, sector, one of the requested bands and its start inside
    // the window; each block below breaks one of these on a fresh copy of the query, and the last
    // shows Latest matching although the window starts after the scan.
    EXPECT_TRUE(MatchesQuery(query, product));
    TArchiveQuery other = query;
    other.Sector = "M2";
    EXPECT_FALSE(MatchesQuery(other, product));
    other = query;
    other.Bands = {7};
    EXPECT_FALSE(MatchesQuery(other, product));
    other = query;
    other.Satellite = 16;
    EXPECT_FALSE(MatchesQuery(other, product));
    other = query;
    ASSERT_TRUE(ReadUtcTime("2019-10-27T20:00:28Z", other.Start));
    EXPECT_FALSE(MatchesQuery(other, product));
    other.Latest = true;
    EXPECT_TRUE(MatchesQuery(other, product));
}

// Accepted segments hold letters, digits, dashes, underscores and inner dots; refused are the
// empty text, any leading dot, either slash, a drive colon, a space, a percent sign and bytes
// above ASCII, any of which could steer or mangle a cache path.
TEST(ArchiveLayout, OnlyPlainSegmentsMayNameCacheFiles) {
    for (const char* good : {"noaa-goes16", "ABI-L1b-RadF", "2019", "OR_ABI-L1b-RadM1-M6C13_G17_s2019.nc"})
        EXPECT_TRUE(SafePathSegment(good)) << good;
    for (const char* bad : {"", ".", "..", ".hidden", "a/b", "a\\b", "C:", "a b", "x%2F", "\xC3\xA9t\xC3\xA9"})
        EXPECT_FALSE(SafePathSegment(bad)) << bad;
}

TEST(ArchiveAddresses, ArgumentsMapToAUrlAndACachePath) {
    // The endpoint stays set for the rest of the process and changes what ObjectUrl returns, so it
    // is emptied again at the end.
    SetEnvironmentValue("SKYVANE_ARCHIVE_ENDPOINT", "http://127.0.0.1:9/");
    struct Case {
        const char* argument;
        const char* url;
        const char* path;
    } cases[] = {
        {"s3://noaa-goes16/ABI-L1b-RadF/2020/001/00/a.nc", "http://127.0.0.1:9/noaa-goes16/ABI-L1b-RadF/2020/001/00/a.nc",
         "noaa-goes16/ABI-L1b-RadF/2020/001/00/a.nc"},
        {"https://example.org:8443/data/b.nc", "https://example.org:8443/data/b.nc", "example.org_8443/data/b.nc"},
        {"http://host/c.nc", "http://host/c.nc", "host/c.nc"},
    };
    // An s3 argument becomes the endpoint plus bucket and key, with bucket/key as cache path; an
    // http or https URL is kept, and its cache path starts with the host, a port joined by an
    // underscore.
    for (const Case& c : cases) {
        std::string url, path;
        ASSERT_TRUE(ReadObjectArgument(c.argument, url, path)) << c.argument;
        EXPECT_EQ(url, c.url);
        EXPECT_EQ(path, c.path);
    }
    std::string url, path;
    EXPECT_FALSE(ReadObjectArgument("local/file.nc", url, path));
    EXPECT_FALSE(ReadObjectArgument("ftp://host/x.nc", url, path));
    // Arguments that look like objects but cannot name one plain cache path throw rather than
    // return false: a .. segment, an empty or missing key, an empty segment, user details or a
    // query string.
    for (const char* refused : {"s3://noaa-goes16/../../etc/passwd", "s3://noaa-goes16/", "s3://bucket",
                                "https://host/a/../b.nc", "https://user@host/x.nc", "https://host/x.nc?sig=1",
                                "https://host/", "https://host/a//b.nc"})
        EXPECT_THROW(ReadObjectArgument(refused, url, path), EArchiveError) << refused;
    // QueryEncoded escapes the slash too, unlike ObjectUrl, which keeps the key's slashes and
    // escapes only the space.
    EXPECT_EQ(QueryEncoded("ABI-L1b-RadF/2020/ a+b"), "ABI-L1b-RadF%2F2020%2F%20a%2Bb");
    SetEnvironmentValue("SKYVANE_ARCHIVE_ENDPOINT", "");
    // With the endpoint empty, ObjectUrl gives the bucket's public virtual-host address.
    EXPECT_EQ(ObjectUrl("noaa-goes18", "k/x y.nc"), "https://noaa-goes18.s3.amazonaws.com/k/x%20y.nc");
}

// Well-formed documents and what the reader makes of them.
TEST(ArchiveXml, WellFormedDocumentsAreRead) {
    // One document covers the declaration, both quote styles, an escaped ampersand, a comment, an
    // empty element, all five named entities, decimal and hex character references and a CDATA
    // section.
    const TXmlElement plain = ParseXml("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a x='1' y=\"2\"><b>t&amp;u</b>"
                                       "<!-- note --><c/><b>&lt;&gt;&quot;&apos;&#65;&#x42;&#xe9;</b>"
                                       "<d><![CDATA[<raw & text>]]></d></a>\n");
    EXPECT_EQ(plain.Name, "a");
    // The comment makes no child, so the four children are b, c, b and d.
    ASSERT_EQ(plain.Children.size(), 4u);
    EXPECT_EQ(plain.Children[0].Text, "t&u");
    EXPECT_EQ(plain.Children[1].Name, "c");
    // &#65; and &#x42; give A and B, and &#xe9; is written out as its two UTF-8 bytes.
    EXPECT_EQ(plain.Children[2].Text, "<>\"'AB\xC3\xA9");
    EXPECT_EQ(plain.Child("d")->Text, "<raw & text>");
    EXPECT_EQ(plain.Child("missing"), nullptr);
}

TEST(ArchiveXml, MalformedDocumentsAreRefusedWithTheirCause) {
    struct Case {
        const char* document;
        const char* cause;
    } cases[] = {{"", "no root element"},
                 {"<a>", "<a> is not closed"},
                 {"<a></b>", "</b> closes <a>"},
                 {"<a><b></a>", "</a> closes <b>"},
                 {"<a>&nbsp;</a>", "unknown entity &nbsp;"},
                 {"<a>&amp</a>", "entity"},
                 {"<a>&#0;</a>", "out of range"},
                 {"<a>&#xD800;</a>", "out of range"},
                 {"<a>&#x12G;</a>", "bad character reference"},
                 {"<a></a><b></b>", "text after the root"},
                 {"<a></a>tail", "text after the root"},
                 {"<!DOCTYPE a><a/>", "declarations"},
                 {"<a x=1></a>", "no quotes"},
                 {"<a x></a>", "no '='"},
                 {"<a x=\"1\"y=\"2\"></a>", "space between"},
                 {"<a><!-- open </a>", "comment does not end"},
                 {"<a><![CDATA[x</a>", "CDATA section does not end"},
                 {"<?xml version=\"1.0\"", "declaration does not end"},
                 {"<a/ >", "'/' not followed"}};
    for (const Case& c : cases) {
        try {
            ParseXml(c.document);
            ADD_FAILURE() << "read: " << c.document;
        } catch (const EListingError& error) {
            EXPECT_NE(std::string(error.what()).find(c.cause), std::string::npos) << c.document << ": " << error.what();
        }
    }
    // Forty unclosed nested openings must throw; only the throw is checked, not which cause.
    std::string deep;
    for (int i = 0; i < 40; ++i) deep += "<a>";
    EXPECT_THROW(ParseXml(deep), EListingError);
}

TEST(ArchiveListing, APageGivesItsKeysSizesTagsAndToken) {
    const std::string page =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Name>noaa-goes17</Name>"
        "<Prefix>ABI-L1b-RadM/2019/300/20/</Prefix><KeyCount>2</KeyCount><MaxKeys>2</MaxKeys>"
        "<IsTruncated>true</IsTruncated><NextContinuationToken>1ueGcxLPRx1Tr/XYExHnhbYLgveDs2J/wm36Hy4vbOwM=</NextContinuationToken>"
        "<Contents><Key>ABI-L1b-RadM/2019/300/20/a.nc</Key><LastModified>2019-10-27T20:01:00.000Z</LastModified>"
        "<ETag>&quot;ea04d547ee268f565ea8f221827622c8&quot;</ETag><Size>403224</Size><StorageClass>STANDARD</StorageClass></Contents>"
        "<Contents><Key>ABI-L1b-RadM/2019/300/20/b&amp;c.nc</Key><ETag>\"9b2cf535f27731c974343645a3985328-48\"</ETag>"
        "<Size>400000000</Size></Contents>"
        "<CommonPrefixes><Prefix>ABI-L1b-RadM/2019/300/21/</Prefix></CommonPrefixes></ListBucketResult>";
    // The ETag loses its quotes whether written as &quot; or literally, a multipart tag keeps its
    // dash suffix, the entity in the second key is decoded, and unchecked elements such as
    // LastModified do not stop the read.
    const TListingPage listing = ParseListingPage(page);
    ASSERT_EQ(listing.Objects.size(), 2u);
    EXPECT_EQ(listing.Objects[0].Key, "ABI-L1b-RadM/2019/300/20/a.nc");
    EXPECT_EQ(listing.Objects[0].Size, 403224u);
    EXPECT_EQ(listing.Objects[0].ETag, "ea04d547ee268f565ea8f221827622c8");
    EXPECT_EQ(listing.Objects[1].Key, "ABI-L1b-RadM/2019/300/20/b&c.nc");
    EXPECT_EQ(listing.Objects[1].Size, 400000000u);
    EXPECT_EQ(listing.Objects[1].ETag, "9b2cf535f27731c974343645a3985328-48");
    EXPECT_TRUE(listing.Truncated);
    EXPECT_EQ(listing.NextToken, "1ueGcxLPRx1Tr/XYExHnhbYLgveDs2J/wm36Hy4vbOwM=");
    ASSERT_EQ(listing.Prefixes.size(), 1u);
    EXPECT_EQ(listing.Prefixes[0], "ABI-L1b-RadM/2019/300/21/");

    // A last page needs no token, and a page without Contents has no objects.
    const TListingPage last = ParseListingPage("<ListBucketResult><IsTruncated>false</IsTruncated></ListBucketResult>");
    EXPECT_FALSE(last.Truncated);
    EXPECT_TRUE(last.Objects.empty());
}

TEST(ArchiveListing, AnswersThatAreNoGoodListingAreRefused) {
    struct Case {
        const char* document;
        const char* cause;
    } cases[] = {
        {"<Error><Code>NoSuchBucket</Code><Message>The specified bucket does not exist</Message></Error>",
         "NoSuchBucket: The specified bucket does not exist"},
        {"<Error><Code>AccessDenied</Code></Error>", "AccessDenied"},
        {"<html><body>proxy</body></html>", "not a listing"},
        {"<ListBucketResult><IsTruncated>true</IsTruncated></ListBucketResult>", "no NextContinuationToken"},
        {"<ListBucketResult><IsTruncated>yes</IsTruncated></ListBucketResult>", "not true or false"},
        {"<ListBucketResult><Contents><Size>1</Size></Contents></ListBucketResult>", "no Key"},
        {"<ListBucketResult><Contents><Key>k</Key></Contents></ListBucketResult>", "has no Size"},
        {"<ListBucketResult><Contents><Key>k</Key><Size>-1</Size></Contents></ListBucketResult>", "bad Size"},
        {"<ListBucketResult><Contents><Key>k</Key><Size>12a</Size></Contents></ListBucketResult>", "bad Size"},
        {"<ListBucketResult><Contents><Key>k</Key><Size>1</Size></Contents>", "not closed"},
    };
    // Error answers are reported as their code followed by any message; other roots, a truncated
    // page without a token, an IsTruncated that is neither true nor false, and Contents lacking
    // Key or Size or with a negative or trailing-character size are each refused with their cause.
    for (const Case& c : cases) {
        try {
            ParseListingPage(c.document);
            ADD_FAILURE() << "read: " << c.document;
        } catch (const EListingError& error) {
            EXPECT_NE(std::string(error.what()).find(c.cause), std::string::npos) << c.document << ": " << error.what();
        }
    }
}

// RFC 1321's test suite, and a real file against md5sum's digest of it, fed in uneven pieces.
TEST(ArchiveMd5, DigestsAreTheRfcsAndMd5sums) {
    struct Case {
        std::string text;
        const char* hex;
    } cases[] = {{"", "d41d8cd98f00b204e9800998ecf8427e"},
                 {"a", "0cc175b9c0f1b6a831c399e269772661"},
                 {"abc", "900150983cd24fb0d6963f7d28e17f72"},
                 {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
                 {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
                 {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
                 {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
                  "57edf4a22be3c955ac49da2e2107b67a"}};
    for (const Case& c : cases) {
        TMd5 digest;
        digest.Add(c.text.data(), c.text.size());
        EXPECT_EQ(digest.Hex(), c.hex) << c.text;
    }
    std::ifstream file(SKYVANE_TEST_DATA "/OR_ABI-L1b-RadM1-M6C07_G17_s20193002000275_e20193002000344_c20193002000390.nc",
                       std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The size check shows this is the file the expected digest was made from.
    ASSERT_EQ(bytes.size(), 378868u);
    TMd5 digest;
    // Piece lengths run 1, 4, 13, 40, 121, 364, 93, 280, 841, 524 and on (each step times 3 mod
    // 1000, plus one), so pieces start and end at shifting places within the 64-byte blocks; min
    // trims the last piece to the bytes left.
    for (size_t at = 0, step = 1; at < bytes.size(); at += step, step = step * 3 % 1000 + 1)
        digest.Add(bytes.data() + at, std::min(step, bytes.size() - at));
    EXPECT_EQ(digest.Hex(), "e24f99b3bde20d1273d593c4c57f34e7");
}

TEST(ArchiveCache, TheSidecarKeepsTheTagAndLength) {
    std::string etag;
    uint64_t size = 0;
    // The tag keeps its dash and the length exceeds 32 bits, so the sidecar must round-trip a full
    // 64-bit count.
    ASSERT_TRUE(ReadCacheSidecar(CacheSidecarText("abc-3", 12345678901ull), etag, size));
    EXPECT_EQ(etag, "abc-3");
    EXPECT_EQ(size, 12345678901ull);
    // Refused: an empty sidecar, one without a length line, an empty or non-numeric length, and a
    // first line not named etag.
    for (const char* bad : {"", "etag x\n", "etag x\nlength \n", "etag x\nlength 1x\n", "tag x\nlength 1\n"})
        EXPECT_FALSE(ReadCacheSidecar(bad, etag, size)) << bad;
}

}  // namespace
