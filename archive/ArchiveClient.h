#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/ArchiveLayout.h"
#include "archive/S3Listing.h"

// The archive reached over HTTP(S) through libcurl, anonymously: no request is signed and no
// credentials are looked for, read or sent. Objects are addressed as
//   $SKYVANE_ARCHIVE_ENDPOINT/BUCKET/KEY      (path style, when the variable is set)
//   https://BUCKET.s3.amazonaws.com/KEY       (otherwise)

// A request that failed for good (after its retries), with the cause in words.
class EArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How patient the requests are.
struct TRequestSettings {
    int Attempts = 5;             // tries of one request before it fails
    double FirstBackOff = 0.5;    // seconds before the second try, doubled before each later one
    long ConnectSeconds = 15;     // to reach the server
    long StallSeconds = 30;       // a transfer that moves no byte this long is dropped and tried again
    // Lines of retries go here (null: none).
    std::function<void(const std::string&)> Note;
    // Asked between waits: true ends the work at once (a stop signal).
    std::function<bool()> Stopped;
};

// "https://noaa-goes17.s3.amazonaws.com" or "ENDPOINT/noaa-goes17": the bucket's base URL.
std::string BucketUrl(const std::string& bucket);

// The object's URL, each character of the key outside [A-Za-z0-9._~/-] percent-encoded.
std::string ObjectUrl(const std::string& bucket, const std::string& key);

// An argument naming one object: "s3://BUCKET/KEY" or an "https://" (or "http://") URL. Gives the
// URL to fetch and the cache path below the cache folder (BUCKET/KEY, or HOST/PATH), each part of
// it checked by SafePathSegment. False when `argument` is no such URL; EArchiveError when it is one
// that cannot be cached safely.
bool ReadObjectArgument(const std::string& argument, std::string& url, std::string& cachePath);

// The percent-encoding of a query parameter's value.
std::string QueryEncoded(const std::string& text);

// Every object under `prefix` (all pages, at most `pageKeys` keys a page; 0 leaves the page size
// to the server); `pages` counts the requests. With a delimiter, the folders one level down come in
// `folders`.
std::vector<TArchiveObject> ListObjects(const std::string& bucket, const std::string& prefix, int pageKeys,
                                        const TRequestSettings& settings, int* pages = nullptr,
                                        const std::string& delimiter = {},
                                        std::vector<std::string>* folders = nullptr);

// The length and ETag of the object at `url`, from a HEAD request.
TArchiveObject HeadObject(const std::string& url, const TRequestSettings& settings);

// A file of the archive that answers a query.
struct TArchiveFile {
    std::string Bucket;
    TArchiveObject Object;
    std::string Name;  // the key's last part
    TProductName Product;
};

// The files that answer `query`, in the order of their scan start, then band: the hours between
// Start and End listed one by one, or for Latest the newest year, day and hour folders walked
// down (and back, hour by hour, while an hour has no complete scan).
std::vector<TArchiveFile> FindArchiveFiles(const TArchiveQuery& query, const TRequestSettings& settings,
                                           int pageKeys = 0);

// The libcurl version and its TLS library, for --version and the tests.
std::string CurlVersionText();
