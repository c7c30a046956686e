/*
 * Table test for LocalFilesOfUriList, which turns a text/uri-list body into local paths. Lines
 * starting with # and blank lines are skipped, and surrounding spaces are trimmed. Both localhost
 * in any case and no authority at all are accepted. Percent escapes are decoded to raw bytes, and
 * query or fragment are dropped. Any entry that is not a usable local path empties the whole
 * result, even alongside valid files.
 */
#include "ui/UriList.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

TEST(LocalFilesOfUriList, NamesLocalFilesByteForByteAndNothingElse) {
    using Files = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string list;
        Files files;
    };
    // %FF becomes the raw byte 0xFF and %25 becomes a percent sign. A percent sign not followed by
    // two hex digits, as in 100%.nc, is kept as written.
    const Case cases[] = {
        {"one file", "file:///data/a.nc\r\n", {"/data/a.nc"}},
        {"no line end", "file:///data/a.nc", {"/data/a.nc"}},
        {"two files, comments and blank lines", "# dragged\r\nfile:///a\r\n\r\n  file:///b c  \n", {"/a", "/b c"}},
        {"localhost, any case", "FILE://LocalHost/data/a.nc\r\n", {"/data/a.nc"}},
        {"no authority", "file:/data/a.nc\r\n", {"/data/a.nc"}},
        {"percent-encoded bytes, not text", "file:///d/odd%20%FF%25name.nc\r\n", {"/d/odd \xFF%name.nc"}},
        {"a lone percent sign stays", "file:///d/100%.nc\r\n", {"/d/100%.nc"}},
        {"query and fragment are no part of the path", "file:///a.nc?x=1\r\nfile:///b.nc#top\r\n", {"/a.nc", "/b.nc"}},
        {"another host", "file://server/data/a.nc\r\n", {}},
        {"web address", "https://example.org/a.nc\r\n", {}},
        {"one web address among files", "file:///a.nc\r\nhttps://example.org/b.nc\r\n", {}},
        {"host without a path", "file://localhost\r\n", {}},
        {"relative path", "file:a.nc\r\n", {}},
        {"an encoded NUL", "file:///a%00b.nc\r\n", {}},
        {"nothing", "", {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(LocalFilesOfUriList(test.list), test.files);
    }
}
