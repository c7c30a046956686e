// One listing of a prefix of the archive, all its pages: prints the keys, the pages and the time.
// Usage: archive_list_bench BUCKET PREFIX PAGE_KEYS (the endpoint from SKYVANE_ARCHIVE_ENDPOINT)

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "archive/ArchiveClient.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: archive_list_bench BUCKET PREFIX PAGE_KEYS\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    int pages = 0;
    try {
        const auto objects = ListObjects(argv[1], argv[2], std::atoi(argv[3]), TRequestSettings(), &pages);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%zu keys, %d pages, %.3f s\n", objects.size(), pages, seconds);
    } catch (const EArchiveError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
