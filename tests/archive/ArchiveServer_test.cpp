// The archive's client and cache against a real S3 server on the loopback (s3rver), which
// ArchiveServer_test.sh starts and names in SKYVANE_ARCHIVE_ENDPOINT. Each test puts its own
// objects with plain HTTP PUTs; the server's ETags (MD5s it computes itself) check our digest.

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <fstream>
#include <iterator>

#include "archive/ArchiveClient.h"
#include "archive/Md5.h"
#include "archive/ObjectCache.h"
#include "tests/support/TempDir.h"
#include "system/CacheFiles.h"

namespace {

// Every object is put into and read from this one bucket; the listing test also asks for a bucket
// never written to, which must fail.
const std::string Bucket = "noaa-goes16";

// Uploads with a bare PUT that uses none of the archive code under test, so listings and fetches
// read what the server itself stored.
void Put(const std::string& key, const std::string& bytes) {
    CURL* handle = curl_easy_init();
    const std::string url = ObjectUrl(Bucket, key);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "PUT");
    // The size is given explicitly so bodies holding zero bytes are sent whole rather than cut at
    // the first one; libcurl reads `bytes` during the perform without copying it, so the string
    // must outlive that call, which it does as a parameter.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, bytes.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
    // The reply body is discarded: the callback claims every byte so curl does not abort the
    // transfer, and the leading + turns the captureless lambda into the plain function pointer
    // curl's variadic setopt needs.
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
    ASSERT_EQ(curl_easy_perform(handle), CURLE_OK) << url;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(handle);
    // The status is read before cleanup and checked after it; only 200 counts as stored.
    ASSERT_EQ(status, 200) << url;
}

// Bytes of no pattern a wrong offset could go unnoticed in.
std::string Noise(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        // A linear congruential step with unsigned wrap-around modulo 2^32, keeping only the top
        // eight bits: from seed 1 the state becomes 1015568748 and the first byte 60.
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<char>(seed >> 24);
    }
    return bytes;
}

std::string Md5Of(const std::string& bytes) {
    TMd5 digest;
    digest.Add(bytes.data(), bytes.size());
    return digest.Hex();
}

std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Two attempts with a 0.05 s first back-off keep the requests expected to fail, such as the
// missing bucket or object, from stalling the test.
TRequestSettings Quick() {
    TRequestSettings settings;
    settings.Attempts = 2;
    settings.FirstBackOff = 0.05;
    return settings;
}

TEST(ArchiveServer, ListingsArePagedByTheirContinuationToken) {
    // With no endpoint the client would address the public archive, so the test stops at once with
    // a hint.
    ASSERT_TRUE(getenv("SKYVANE_ARCHIVE_ENDPOINT")) << "run by ArchiveServer_test.sh";
    const std::string prefix = "ABI-L1b-RadC/2020/004/03/";
    std::vector<std::string> bodies;
    for (int i = 0; i < 7; ++i) {
        bodies.push_back(Noise(1000 + 37 * i, i + 1));
        Put(prefix + "page-" + std::to_string(i) + ".nc", bodies.back());
    }
    // Shares the prefix up to the hour but lies in the next hour folder, so finding exactly seven
    // objects shows the prefix is honoured.
    Put("ABI-L1b-RadC/2020/004/04/other.nc", "outside the prefix");
    // Page sizes 2, 3 and 7 need 4, 3 and 1 requests (for 2: (7 + 1) / 2 = 4); 0 leaves the size
    // to the server, whose single page holds all seven.
    for (const int pageKeys : {2, 3, 7, 0}) {
        int pages = 0;
        const std::vector<TArchiveObject> objects = ListObjects(Bucket, prefix, pageKeys, Quick(), &pages);
        // ceil(7 / pageKeys) pages; the server's own page size holds all seven.
        const int expectedPages = pageKeys == 0 ? 1 : (7 + pageKeys - 1) / pageKeys;
        EXPECT_EQ(pages, expectedPages) << pageKeys;
        ASSERT_EQ(objects.size(), 7u) << pageKeys;
        for (int i = 0; i < 7; ++i) {
            // Keys come back in byte order, which for the single-digit names page-0 to page-6 is
            // the order they were put.
            EXPECT_EQ(objects[i].Key, prefix + "page-" + std::to_string(i) + ".nc");
            EXPECT_EQ(objects[i].Size, bodies[i].size());
            // The server's own ETag must equal our MD5 of the body, so the listing's tag is
            // returned without quotes.
            EXPECT_EQ(objects[i].ETag, Md5Of(bodies[i]));
        }
    }
    int pages = 0;
    // A prefix with no objects still takes one request and gives an empty list, not an error.
    EXPECT_TRUE(ListObjects(Bucket, "ABI-L1b-RadC/2021/", 2, Quick(), &pages).empty());
    EXPECT_EQ(pages, 1);
    EXPECT_THROW(ListObjects("noaa-goes99", prefix, 2, Quick()), EArchiveError);
}

TEST(ArchiveServer, ALargeObjectComesInRangesSideBySideAndIsThenHeld) {
    const std::string key = "ABI-L1b-RadF/2020/004/03/ranges.nc";
    const std::string body = Noise(1000003, 99);
    Put(key, body);
    TempDir folder;
    TObjectCache cache(folder.Path());
    TCacheItem item;
    item.Url = ObjectUrl(Bucket, key);
    item.RelativePath = Bucket + "/" + key;
    item.Size = body.size();
    item.ETag = Md5Of(body);
    TFetchSettings settings;
    settings.Attempts = 2;
    settings.SmallestPiece = 200000;  // five pieces, four at a time
    // The first pass downloads and reports no cache hit; the second must find the object held and
    // give the same bytes.
    for (const bool held : {false, true}) {
        const std::vector<TFetchResult> results = cache.Fetch({item}, settings);
        ASSERT_EQ(results.size(), 1u);
        ASSERT_TRUE(results[0].Ok) << results[0].Error;
        EXPECT_EQ(results[0].FromCache, held);
        EXPECT_EQ(ReadAll(results[0].Path), body);
        // A finished fetch leaves the sidecar with tag and length, and neither the partial file
        // nor its state.
        EXPECT_EQ(ReadAll(results[0].Path + ".etag"), CacheSidecarText(item.ETag, body.size()));
        EXPECT_FALSE(FileExists(results[0].Path + ".part"));
        EXPECT_FALSE(FileExists(results[0].Path + ".part.state"));
    }
    // A listing that names another tag (the object was replaced) is fetched again.
    TCacheItem replaced = item;
    replaced.ETag = "0123456789abcdef0123456789abcdef";
    // Holds looks at the tag, not only the file, so a listing giving a new tag makes the held copy
    // count as absent.
    EXPECT_FALSE(cache.Holds(replaced));
}

TEST(ArchiveServer, APartOfAnotherVersionIsRemovedAndAResumableOneResumed) {
    const std::string key = "ABI-L1b-RadF/2020/004/03/resume.nc";
    const std::string body = Noise(300000, 7);
    Put(key, body);
    TempDir folder;
    TObjectCache cache(folder.Path());
    TCacheItem item;
    item.Url = ObjectUrl(Bucket, key);
    item.RelativePath = Bucket + "/" + key;
    item.Size = body.size();
    item.ETag = Md5Of(body);
    const std::string path = cache.PathFor(item.RelativePath);
    ASSERT_TRUE(MakeFolders(path.substr(0, path.find_last_of('/'))));
    // A multipart-style tag (no MD5 to check) lets the resumed bytes show: the .part's first
    // 100000 bytes are not the object's, and a resumed fetch keeps them.
    const std::string multipart = "0123456789abcdef0123456789abcdef-2";
    struct Case {
        const char* what;
        std::string etag;
        std::string part;      // what the .part holds
        std::string state;     // and its state
        std::string expected;  // the file afterwards
    } cases[] = {
        {"resumed", multipart, std::string(100000, 'r') + std::string(50000, 'x'),
         CacheSidecarText(multipart, body.size()) + "0 150000 100000\n150000 150000 0\n",
         std::string(100000, 'r') + body.substr(100000)},
        {"another tag", item.ETag, std::string(300000, 'y'),
         CacheSidecarText("ffffffffffffffffffffffffffffffff", body.size()) + "0 300000 200000\n", body},
        {"no state", item.ETag, std::string(300000, 'z'), "", body},
        {"state beyond the part", item.ETag, body.substr(0, 1000),
         CacheSidecarText(item.ETag, body.size()) + "0 300000 200000\n", body},
        {"ranges with a gap", item.ETag, std::string(300000, 'g'),
         CacheSidecarText(item.ETag, body.size()) + "0 100000 100000\n150000 150000 0\n", body},
    };
    // Cases share one path, so each first deletes the finished file, its sidecar and any old
    // state, leaving only the .part and state it writes.
    for (const Case& c : cases) {
        // The other cases carry the object's real MD5, so their result can only be the body
        // itself: the stale .part must be thrown away and the object fetched whole.
        item.ETag = c.etag;
        RemoveFile(path);
        RemoveFile(path + ".etag");
        ASSERT_TRUE(WriteSmallFile(path + ".part", c.part));
        RemoveFile(path + ".part.state");
        if (!c.state.empty()) {
            ASSERT_TRUE(WriteSmallFile(path + ".part.state", c.state));
        }
        TFetchSettings settings;
        const std::vector<TFetchResult> results = cache.Fetch({item}, settings);
        ASSERT_TRUE(results[0].Ok) << c.what << ": " << results[0].Error;
        EXPECT_TRUE(ReadAll(path) == c.expected) << c.what;
        EXPECT_FALSE(FileExists(path + ".part")) << c.what;
        EXPECT_FALSE(FileExists(path + ".part.state")) << c.what;
    }
}

TEST(ArchiveServer, HeadGivesTheLengthAndTagOfAUrl) {
    const std::string key = "ABI-L1b-RadC/2020/004/05/head.nc";
    const std::string body = Noise(4321, 5);
    Put(key, body);
    // HEAD reports the body's length and the server's tag; a key never put throws instead of
    // giving an empty object.
    const TArchiveObject object = HeadObject(ObjectUrl(Bucket, key), Quick());
    EXPECT_EQ(object.Size, body.size());
    EXPECT_EQ(object.ETag, Md5Of(body));
    EXPECT_THROW(HeadObject(ObjectUrl(Bucket, "ABI-L1b-RadC/none.nc"), Quick()), EArchiveError);
}

}  // namespace
