#include "archive/ArchiveClient.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>

#include "archive/CurlSession.h"
#include "system/CacheFiles.h"

namespace {

// The cap on one listing body, 16 MiB; TakeBody refuses the bytes past it, which makes libcurl
// abort the transfer with a write error.
constexpr std::size_t MostListingBytes = 16u << 20;

// The unreserved characters of RFC 3986; '/' passes only when the caller keeps it, as it does for
// object keys.
bool Unreserved(char c, bool slash) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~' ||
           (slash && c == '/');
}

// Each other byte becomes %XX in upper-case hex, each byte of a multi-byte character separately: a
// space gives %20, and '/' gives %2F unless keepSlash.
std::string Encoded(const std::string& text, bool keepSlash) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        if (Unreserved(c, keepSlash)) {
            out += c;
        } else {
            const unsigned char byte = static_cast<unsigned char>(c);
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}

struct TResponse {
    long Status = 0;
    std::string Body;
    std::map<std::string, std::string> Headers;  // names lower-cased
};

// Returning fewer bytes than offered (0) is libcurl's signal to stop the transfer, so a body past
// MostListingBytes fails the request instead of growing without bound.
size_t TakeBody(char* data, size_t size, size_t count, void* user) {
    std::string& body = *static_cast<std::string*>(user);
    if (body.size() + size * count > MostListingBytes) return 0;
    body.append(data, size * count);
    return size * count;
}

// Lines without a colon, such as the status line and the blank line that ends the headers, are
// skipped. Names are lower-cased and a later header of the same name replaces the earlier one:
// "ETag: \"abc\"\r\n" stores etag = "\"abc\"".
size_t TakeHeader(char* data, size_t size, size_t count, void* user) {
    auto& headers = *static_cast<std::map<std::string, std::string>*>(user);
    const std::string line(data, size * count);
    const std::string::size_type colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        const auto first = value.find_first_not_of(" \t");
        const auto last = value.find_last_not_of(" \t\r\n");
        // A value of only blanks is stored empty; otherwise leading blanks and the trailing line
        // end are cut.
        headers[name] = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    }
    return size * count;
}

// The S3 error code in an error's body, when it has one.
std::string ErrorCode(const std::string& body) {
    try {
        // A body that fails to parse with EListingError, such as an empty or non-XML one, yields
        // no code rather than an error.
        const TXmlElement root = ParseXml(body);
        if (const TXmlElement* code = root.Child("Code")) return code->Text;
    } catch (const EListingError&) {
    }
    return {};
}

// One GET (or HEAD) with its retries; the final answer is 2xx, else EArchiveError.
TResponse Request(const std::string& url, bool head, const TRequestSettings& settings) {
    StartCurl();
    std::string cause;
    for (int attempt = 1;; ++attempt) {
        TResponse response;
        // Each attempt gets a fresh handle that is cleaned up before the outcome is judged, so
        // nothing carries over from a failed attempt.
        CURL* handle = curl_easy_init();
        if (handle == nullptr) throw EArchiveError("libcurl could not start a request");
        char detail[CURL_ERROR_SIZE] = "";
        SetCommonOptions(handle, settings);
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
        curl_easy_setopt(handle, CURLOPT_NOBODY, head ? 1L : 0L);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, TakeBody);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &response.Body);
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, TakeHeader);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, &response.Headers);
        const CURLcode code = curl_easy_perform(handle);
        // Asked even after a failure, the status stays 0 when no response arrived.
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.Status);
        curl_easy_cleanup(handle);
        bool again = false;
        if (code != CURLE_OK) {
            cause = CurlFailure(code, detail);
            again = Transient(code);
        } else if (response.Status < 200 || response.Status > 299) {
            const std::string s3 = ErrorCode(response.Body);
            cause = "HTTP " + std::to_string(response.Status) + (s3.empty() ? "" : " " + s3);
            again = TransientStatus(response.Status);
        } else {
            return response;
        }
        // The loop ends when the failure is not transient or the attempts are spent; the attempt
        // count is named only after a retry.
        if (!again || attempt >= settings.Attempts)
            throw EArchiveError(url + ": " + cause + (attempt > 1 ? " after " + std::to_string(attempt) + " attempts" : ""));
        // The wait doubles from FirstBackOff: 0.5 s gives 0.5, 1, 2, 4 s, and so on; the exponent
        // stops at 10, so the wait never exceeds 1024 times the first.
        const double wait = settings.FirstBackOff * (1 << std::min(attempt - 1, 10));
        if (settings.Note) {
            char line[64];
            std::snprintf(line, sizeof line, "; trying again in %.1f s", wait);
            settings.Note(url + ": " + cause + line);
        }
        // WaitUnlessStopped returns false when the wait was cut short by a stop, and the request
        // then fails.
        if (!WaitUnlessStopped(wait, settings)) throw EArchiveError(url + ": stopped");
    }
}

// Empty parts are kept: "a//b" gives "a", "", "b"; a trailing separator gives a trailing empty
// part; an empty text gives one empty part.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// Each part of a key or URL path checked; the parts joined by '/'.
std::string SafeRelativePath(const std::string& host, const std::string& path, const std::string& argument) {
    // The result starts with the host or bucket folder. Each part, including the empty ones from
    // doubled or trailing slashes, must pass SafePathSegment before it is appended.
    std::string joined = host;
    for (const std::string& part : Split(path, '/')) {
        if (!SafePathSegment(part))
            throw EArchiveError(argument + ": the path part \"" + part + "\" cannot name a file in the cache");
        joined += "/" + part;
    }
    return joined;
}

}  // namespace

std::string BucketUrl(const std::string& bucket) {
    std::string endpoint;
    if (EnvironmentValue("SKYVANE_ARCHIVE_ENDPOINT", endpoint)) {
        while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
        return endpoint + "/" + bucket;
    }
    return "https://" + bucket + ".s3.amazonaws.com";
}

std::string ObjectUrl(const std::string& bucket, const std::string& key) {
    return BucketUrl(bucket) + "/" + Encoded(key, true);
}

std::string QueryEncoded(const std::string& text) { return Encoded(text, false); }

bool ReadObjectArgument(const std::string& argument, std::string& url, std::string& cachePath) {
    std::string rest;
    if (argument.rfind("s3://", 0) == 0) {
        rest = argument.substr(5);
        const std::string::size_type slash = rest.find('/');
        if (slash == std::string::npos || slash + 1 == rest.size())
            throw EArchiveError(argument + ": an s3:// address needs a bucket and a key");
        const std::string bucket = rest.substr(0, slash);
        const std::string key = rest.substr(slash + 1);
        if (!SafePathSegment(bucket)) throw EArchiveError(argument + ": \"" + bucket + "\" is no bucket name");
        cachePath = SafeRelativePath(bucket, key, argument);
        // The cache path splits the key at its slashes, while the URL keeps them and encodes
        // everything else.
        url = ObjectUrl(bucket, key);
        return true;
    }
    std::string::size_type schemeEnd = 0;
    if (argument.rfind("https://", 0) == 0) schemeEnd = 8;
    else if (argument.rfind("http://", 0) == 0) schemeEnd = 7;
    else return false;
    rest = argument.substr(schemeEnd);
    const std::string::size_type query = rest.find_first_of("?#");
    if (query != std::string::npos) throw EArchiveError(argument + ": a URL with a query or a fragment is not fetched");
    const std::string::size_type slash = rest.find('/');
    // A slash at 0 means an empty host; one at the end means a host with no file after it.
    if (slash == std::string::npos || slash == 0 || slash + 1 == rest.size())
        throw EArchiveError(argument + ": the URL names no file");
    std::string host = rest.substr(0, slash);
    if (host.find('@') != std::string::npos) throw EArchiveError(argument + ": a URL with a user name is not fetched");
    // A port's colon becomes '_' for the cache folder: "example.org:8080" gives
    // "example.org_8080".
    std::replace(host.begin(), host.end(), ':', '_');
    if (!SafePathSegment(host)) throw EArchiveError(argument + ": \"" + host + "\" is no host name");
    cachePath = SafeRelativePath(host, rest.substr(slash + 1), argument);
    // The URL is fetched exactly as given, without re-encoding.
    url = argument;
    return true;
}

// Each page's objects and, when folders is given, its CommonPrefixes are appended in order. A
// pageKeys of 0 or less leaves the page size to the server, and pages, when given, counts the
// requests made.
std::vector<TArchiveObject> ListObjects(const std::string& bucket, const std::string& prefix, int pageKeys,
                                        const TRequestSettings& settings, int* pages, const std::string& delimiter,
                                        std::vector<std::string>* folders) {
    std::vector<TArchiveObject> objects;
    std::string token;
    for (int page = 1;; ++page) {
        std::string url = BucketUrl(bucket) + "/?list-type=2&prefix=" + QueryEncoded(prefix);
        if (!delimiter.empty()) url += "&delimiter=" + QueryEncoded(delimiter);
        if (pageKeys > 0) url += "&max-keys=" + std::to_string(pageKeys);
        if (!token.empty()) url += "&continuation-token=" + QueryEncoded(token);
        const TResponse response = Request(url, false, settings);
        if (pages != nullptr) ++*pages;
        TListingPage listing;
        try {
            listing = ParseListingPage(response.Body);
        } catch (const EListingError& error) {
            throw EArchiveError(BucketUrl(bucket) + " listing " + prefix + ": " + error.what());
        }
        objects.insert(objects.end(), listing.Objects.begin(), listing.Objects.end());
        if (folders != nullptr) folders->insert(folders->end(), listing.Prefixes.begin(), listing.Prefixes.end());
        if (!listing.Truncated) return objects;
        // A truncated page whose token equals the previous one, including an empty token on the
        // first page, or more than 100000 pages, would loop without end, so the listing fails
        // instead.
        if (listing.NextToken == token || page > 100000)
            throw EArchiveError(BucketUrl(bucket) + " listing " + prefix + ": the continuation token does not move on");
        token = listing.NextToken;
    }
}

TArchiveObject HeadObject(const std::string& url, const TRequestSettings& settings) {
    const TResponse response = Request(url, true, settings);
    TArchiveObject object;
    // Only an all-digit Content-Length is accepted, so a missing, empty or signed length is an
    // error.
    const auto length = response.Headers.find("content-length");
    if (length == response.Headers.end() || length->second.empty() ||
        length->second.find_first_not_of("0123456789") != std::string::npos)
        throw EArchiveError(url + ": the server gives no length for the file");
    object.Size = std::stoull(length->second);
    const auto etag = response.Headers.find("etag");
    if (etag != response.Headers.end()) {
        object.ETag = etag->second;
        // A weak tag is dropped, and a strong one loses its quotes: "\"abc\"" gives abc.
        if (object.ETag.rfind("W/", 0) == 0) object.ETag.clear();  // a weak tag says nothing of the bytes
        if (object.ETag.size() >= 2 && object.ETag.front() == '"' && object.ETag.back() == '"')
            object.ETag = object.ETag.substr(1, object.ETag.size() - 2);
    }
    return object;
}

namespace {

// The files of one hour folder that answer the query.
std::vector<TArchiveFile> FilesOfHour(const TArchiveQuery& query, const std::string& bucket, const std::string& prefix,
                                      const TRequestSettings& settings, int pageKeys) {
    std::vector<TArchiveFile> files;
    for (const TArchiveObject& object : ListObjects(bucket, prefix, pageKeys, settings)) {
        TArchiveFile file;
        file.Bucket = bucket;
        file.Object = object;
        // With no '/' in the key, find_last_of gives npos, and npos + 1 is 0, so the whole key is
        // the name.
        file.Name = object.Key.substr(object.Key.find_last_of('/') + 1);
        if (ParseProductName(file.Name, file.Product) && MatchesQuery(query, file.Product)) files.push_back(file);
    }
    return files;
}

void SortFiles(std::vector<TArchiveFile>& files) {
    // Ordered by scan start, then band, then name, so a scan's files sit together in band order.
    std::sort(files.begin(), files.end(), [](const TArchiveFile& a, const TArchiveFile& b) {
        if (a.Product.ScanStart != b.Product.ScanStart) return a.Product.ScanStart < b.Product.ScanStart;
        if (a.Product.Band != b.Product.Band) return a.Product.Band < b.Product.Band;
        return a.Name < b.Name;
    });
}

// Of the files of one hour, those of the newest scan that has every band asked for.
std::vector<TArchiveFile> NewestCompleteScan(std::vector<TArchiveFile> files, const TArchiveQuery& query) {
    // Scans are visited newest first, each as the run of files sharing the ScanStart of the run's
    // last file.
    SortFiles(files);
    for (auto end = files.end(); end != files.begin();) {
        const std::string start = (end - 1)->Product.ScanStart;
        auto begin = end;
        while (begin != files.begin() && (begin - 1)->Product.ScanStart == start) --begin;
        std::vector<TArchiveFile> scan;
        for (const int band : query.Bands) {
            // One file a band: the newest made, should the archive hold two of one scan.
            for (auto file = end; file != begin; --file)
                if ((file - 1)->Product.Band == band) {
                    scan.push_back(*(file - 1));
                    break;
                }
        }
        // A scan missing any asked band is passed over for the next older one: with bands {1, 2,
        // 3}, a newest scan with only 1 and 2 gives way to the scan before it.
        if (scan.size() == query.Bands.size()) {
            SortFiles(scan);
            return scan;
        }
        end = begin;
    }
    return {};
}

// Whether any key begins with `prefix`: one page of one key.
bool AnyKey(const std::string& bucket, const std::string& prefix, const TRequestSettings& settings) {
    // One page of at most one key is enough to tell whether the prefix is used.
    const std::string url = BucketUrl(bucket) + "/?list-type=2&max-keys=1&prefix=" + QueryEncoded(prefix);
    try {
        return !ParseListingPage(Request(url, false, settings).Body).Objects.empty();
    } catch (const EListingError& error) {
        throw EArchiveError(BucketUrl(bucket) + " listing " + prefix + ": " + error.what());
    }
}

// The greatest folder name of `width` digits (at most `highest`) below `prefix`, or empty. One
// listing with a delimiter where the server answers it with its CommonPrefixes; servers that give
// none (s3rver's file store among them) are asked digit by digit, greatest first.
std::string NewestFolder(const std::string& bucket, const std::string& prefix, int width, int highest,
                         const TRequestSettings& settings) {
    std::vector<std::string> folders;
    ListObjects(bucket, prefix, 0, settings, nullptr, "/", &folders);
    std::string newest;
    for (const std::string& folder : folders) {
        // The folder's name lies between the prefix and its trailing '/': prefix "P/" and folder
        // "P/2023/" give "2023".
        const std::string name = folder.substr(prefix.size(), folder.size() - prefix.size() - 1);
        if (static_cast<int>(name.size()) == width && name.find_first_not_of("0123456789") == std::string::npos &&
            std::stoi(name) <= highest && name > newest)
            newest = name;
    }
    // Folders that were listed but did not qualify give an empty answer; only a listing with no
    // CommonPrefixes at all falls back to probing.
    if (!newest.empty() || !folders.empty()) return newest;
    std::string found;
    // Each position is probed greatest digit first, skipping digits whose zero-filled value
    // exceeds highest. For width 3 and highest 366, '9' to '4' are skipped because 900 to 400
    // exceed 366, and '3' is tried. Each try costs one single-key listing.
    for (int position = 0; position < width; ++position) {
        bool any = false;
        for (char digit = '9'; digit >= '0' && !any; --digit) {
            const std::string candidate = found + digit;
            if (std::stoi(candidate + std::string(width - candidate.size(), '0')) > highest) continue;
            if (AnyKey(bucket, prefix + candidate, settings)) {
                found = candidate;
                any = true;
            }
        }
        // A position where no digit has keys ends the search with no folder.
        if (!any) return {};
    }
    return found;
}

}  // namespace

std::vector<TArchiveFile> FindArchiveFiles(const TArchiveQuery& query, const TRequestSettings& settings, int pageKeys) {
    const std::string bucket = BucketFor(query.Satellite);
    if (!query.Latest) {
        if (query.End < query.Start) throw EArchiveError("the end " + UtcTimeText(query.End) + " lies before the start " + UtcTimeText(query.Start));
        // 24 * 31 is 744 hours; a longer span is refused.
        const double hours = (query.End - query.Start) / 3600;
        if (hours > 24 * 31) throw EArchiveError("the times span more than 31 days: list them in parts");
        std::vector<TArchiveFile> files;
        std::string last;
        // The start is rounded down to its hour (5400 s gives 3600 s), and an hour whose prefix
        // repeats the previous one is not listed again.
        for (double at = query.Start - std::fmod(query.Start, 3600.0); at <= query.End; at += 3600) {
            const std::string prefix = HourPrefix(query.Sector, at);
            if (prefix == last) continue;
            last = prefix;
            const std::vector<TArchiveFile> hour = FilesOfHour(query, bucket, prefix, settings, pageKeys);
            files.insert(files.end(), hour.begin(), hour.end());
        }
        SortFiles(files);
        return files;
    }
    // The newest hour folder (the newest year, its newest day, that day's newest hour), then back
    // hour by hour while an hour holds no scan with every band: at most two days of hours.
    const std::string product = ProductFolder(query.Sector) + "/";
    const std::string year = NewestFolder(bucket, product, 4, 2099, settings);
    if (year.empty()) return {};
    const std::string day = NewestFolder(bucket, product + year + "/", 3, 366, settings);
    if (day.empty()) return {};
    const std::string hour = NewestFolder(bucket, product + year + "/" + day + "/", 2, 23, settings);
    if (hour.empty()) return {};
    double newest = 0;
    // The newest hour's time is that hour on 1 January of the year plus day-1 days: day 032 adds
    // 31 days.
    ReadUtcTime(year + "-01-01T" + hour + "Z", newest);
    newest += (std::stoi(day) - 1) * 86400.0;
    // At most 48 hours are listed, newest first, and the first with a complete scan is the answer.
    for (int back = 0; back < 48; ++back) {
        std::vector<TArchiveFile> scan =
            NewestCompleteScan(FilesOfHour(query, bucket, HourPrefix(query.Sector, newest - back * 3600.0), settings, pageKeys), query);
        if (!scan.empty()) return scan;
    }
    return {};
}

std::string CurlVersionText() {
    StartCurl();
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    // ssl_version may be null, and then only libcurl's own version is given.
    return std::string("libcurl ") + info->version + (info->ssl_version ? std::string(" ") + info->ssl_version : "");
}
