/*
 * Reads the whole of /proc/meminfo and picks one line out of it, turning its kibibytes into bytes.
 * A file that cannot be opened yields an empty text, and so no value.
 */
#include "platform/AvailableMemory.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

namespace quillswap {

std::optional<std::uint64_t> MemAvailableOf(std::string_view meminfo) {
    constexpr std::string_view kKey = "MemAvailable:";
    std::size_t at = 0;
    // The key is compared at line starts only, so the same word further along a line does not
    // match.
    while (at < meminfo.size() && meminfo.compare(at, kKey.size(), kKey) != 0) {
        at = meminfo.find('\n', at);
        if (at == std::string_view::npos)
            return std::nullopt;
        ++at;
    }
    if (at >= meminfo.size())
        return std::nullopt;
    at += kKey.size();
    while (at < meminfo.size() && meminfo[at] == ' ')
        ++at;
    std::uint64_t kib = 0;
    const char* end = meminfo.data() + meminfo.size();
    const auto [next, error] = std::from_chars(meminfo.data() + at, end, kib);
    // The range is checked before multiplying, so the product cannot wrap: "2048 kB" gives
    // 2097152.
    if (error != std::errc() || std::string_view(next, end - next).substr(0, 3) != " kB" ||
        kib > UINT64_MAX / 1024)
        return std::nullopt;
    return kib * 1024;
}

std::optional<std::uint64_t> AvailableMemory() {
    std::ifstream file("/proc/meminfo");
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    return MemAvailableOf(text);
}

} // namespace quillswap
