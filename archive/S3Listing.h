#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// The answer to S3's ListObjectsV2 (GET /?list-type=2&prefix=...): one page of keys.

struct TArchiveObject {
    std::string Key;   // "ABI-L1b-RadM/2019/300/20/OR_ABI-L1b-RadM1-M6C13_G17_s2019300....nc"
    uint64_t Size = 0;
    std::string ETag;  // without its quotes
};

struct TListingPage {
    std::vector<TArchiveObject> Objects;
    std::vector<std::string> Prefixes;  // CommonPrefixes, when the listing gave a delimiter
    bool Truncated = false;
    std::string NextToken;  // NextContinuationToken: where the next page starts
};

// An answer that is not well-formed XML, not a listing, or S3's <Error> document.
class EListingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One element of an XML document: its name, its text (entities resolved) and its children.
struct TXmlElement {
    std::string Name;
    std::string Text;
    std::vector<TXmlElement> Children;
    // The first child of that name, or null.
    const TXmlElement* Child(const std::string& name) const;
};

// A small strict reader of the XML S3 answers with: an optional declaration, comments, elements
// with attributes, text with the five named entities and character references, CDATA. Anything
// else (a tag left open, a wrong closing tag, an unknown entity, text after the root, a DOCTYPE)
// raises EListingError naming the cause and the byte where it lies.
TXmlElement ParseXml(const std::string& document);

// The page a ListObjectsV2 answer holds; S3's <Error> raises EListingError with its code and message.
TListingPage ParseListingPage(const std::string& document);
