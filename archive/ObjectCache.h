#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/ArchiveClient.h"

// Objects of the archive kept as files in a cache folder, under the path of their bucket and key
// (or host and path). An object is downloaded to NAME.part, with NAME.part.state recording which
// bytes of it have come (the ranges fetched side by side and how far each got). Once every byte
// is there, its length is checked, and its MD5 when the ETag is one (an ETag without '-'); then
// the file is renamed to NAME and its ETag and length are kept beside it in NAME.etag. A file whose
// NAME.etag gives the listed ETag and length is not fetched again. Nothing partial ever lies under
// NAME: a fetch that was killed or failed leaves NAME.part and its state, which the next fetch of
// the same object resumes (when ETag and length still agree) or removes.

struct TCacheItem {
    std::string Url;
    std::string RelativePath;  // below the cache folder, '/'-separated, each part safe
    uint64_t Size = 0;
    std::string ETag;          // may be empty (a server that gives none): the length alone decides
};

struct TFetchSettings : TRequestSettings {
    int Connections = 4;                   // transfers at once, over all files
    uint64_t SmallestPiece = 16ull << 20;  // a file is split into ranges no smaller than this
    std::FILE* Progress = nullptr;         // a line per file fetched, retries; null: silent
    bool Live = false;                     // a progress line redrawn on a terminal
};

struct TFetchResult {
    std::string Path;       // the file in the cache once fetched
    bool Ok = false;
    bool FromCache = false; // it was there already: no request made
    std::string Error;      // why not, when not Ok
};

class TObjectCache {
public:
    explicit TObjectCache(std::string folder);
    const std::string& Folder() const { return folder_; }
    // The file an item is kept in, with the platform's separators.
    std::string PathFor(const std::string& relativePath) const;
    // Whether the file for `item` is complete in the cache with the item's ETag and length.
    bool Holds(const TCacheItem& item) const;
    // Fetches every item not yet held, several at once; a result per item, in their order.
    std::vector<TFetchResult> Fetch(const std::vector<TCacheItem>& items, const TFetchSettings& settings);

private:
    std::string folder_;
};

// The sidecar's text for an ETag and a length; and its reading.
std::string CacheSidecarText(const std::string& etag, uint64_t size);
bool ReadCacheSidecar(const std::string& text, std::string& etag, uint64_t& size);
