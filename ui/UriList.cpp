/*
 * Turns a dragged text/uri-list into local file paths. Lines are split on newlines and trimmed,
 * and blank and '#' lines are skipped. Each other line must be a file: URI with no host or
 * localhost, whose path must start with '/' once any query or fragment is cut off and %XX escapes
 * are turned into bytes. One bad line empties the whole result.
 */
#include "ui/UriList.h"

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string Trimmed(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsSpace(text[begin])) ++begin;
    while (end > begin && IsSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Each %XX becomes the byte it stands for; a '%' without two hex digits after it stays.
std::string PercentDecoded(const std::string& text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // i + 2 < size makes sure two characters follow, so "100%.nc" keeps its '%' while "%20"
        // becomes a space.
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            bytes += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

}  // namespace

std::vector<std::string> LocalFilesOfUriList(const std::string& list) {
    std::vector<std::string> files;
    size_t start = 0;
    // Using <= lets a last line without a newline be read; after it, start goes past the end and
    // the loop stops.
    while (start <= list.size()) {
        size_t end = list.find('\n', start);
        if (end == std::string::npos) end = list.size();
        const std::string line = Trimmed(list.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#') continue;
        if (Lower(line).compare(0, 5, "file:") != 0) return {};
        std::string rest = line.substr(5);
        if (rest.compare(0, 2, "//") == 0) {
            const size_t pathStart = rest.find('/', 2);
            if (pathStart == std::string::npos) return {};
            const std::string host = Lower(rest.substr(2, pathStart - 2));
            if (!host.empty() && host != "localhost") return {};
            rest = rest.substr(pathStart);
        }
        // The query or fragment, if any, is no part of the path.
        const size_t query = rest.find('?');
        const size_t cut = query != std::string::npos ? query : rest.find('#');
        if (cut != std::string::npos) rest.resize(cut);
        const std::string path = PercentDecoded(rest);
        // A %00 would put a NUL byte in the path, which no file name can hold, so such a list is
        // refused.
        if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return {};
        files.push_back(path);
    }
    return files;
}
