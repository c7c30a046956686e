#pragma once

// The rules by which a dragged text/uri-list names local files, apart from any toolkit.

#include <string>
#include <vector>

// The local file paths that a text/uri-list (RFC 2483: one URI a line, '#' lines are comments)
// names, byte for byte: file: URIs with no host or "localhost", percent-decoded without any text
// decoding, so names that are not valid in the locale's encoding stay exactly as they are. Empty
// when there are none or when any entry is not a local file.
std::vector<std::string> LocalFilesOfUriList(const std::string& list);
