#include "ui/Elision.h"

#include <vector>

std::string ElideMiddle(const std::string& text, int width, const std::function<int(const std::string&)>& measure) {
    if (measure(text) <= width) return text;
    if (measure(Ellipsis) > width) return {};
    // Where each character starts (continuation bytes of UTF-8 start none), and the end.
    std::vector<size_t> starts;
    for (size_t at = 0; at < text.size(); ++at)
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) starts.push_back(at);
    const size_t characters = starts.size();
    starts.push_back(text.size());
    const auto keeping = [&](size_t kept) {
        const size_t head = (kept + 1) / 2;
        const size_t tail = kept / 2;
        return text.substr(0, starts[head]) + Ellipsis + text.substr(starts[characters - tail]);
    };
    // The most characters that fit; what fits keeps fitting with fewer.
    size_t fits = 0;
    size_t tooMany = characters;
    while (tooMany - fits > 1) {
        const size_t middle = fits + (tooMany - fits) / 2;
        if (measure(keeping(middle)) <= width)
            fits = middle;
        else
            tooMany = middle;
    }
    return keeping(fits);
}
