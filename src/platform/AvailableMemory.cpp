/*
 * Turns texts of the kernel's proc and cgroup files into byte counts and combines them by taking
 * the smallest. The parsers work on text passed to them, while MemoryRoomNow and AvailableMemory
 * read the files and hand the contents over. A file that cannot be read arrives as empty text,
 * which the parsers turn into an empty optional. Empty means "no bound known" and is skipped when
 * bounds are compared, whereas 0 means "nothing left" and wins.
 */
#include "platform/AvailableMemory.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace quillswap {

std::optional<std::uint64_t> MemAvailableOf(std::string_view meminfo) {
    constexpr std::string_view kKey = "MemAvailable:";
    std::size_t at = 0;
    // The key is compared only at the start of a line: at begins at 0 and then moves to just past
    // each newline.
    while (at < meminfo.size() && meminfo.compare(at, kKey.size(), kKey) != 0) {
        at = meminfo.find('\n', at);
        if (at == std::string_view::npos)
            return std::nullopt;
        ++at;
    }
    if (at >= meminfo.size())
        return std::nullopt;
    at += kKey.size();
    // from_chars does not skip blanks, so the padding before the number has to be passed first.
    while (at < meminfo.size() && meminfo[at] == ' ')
        ++at;
    std::uint64_t kib = 0;
    const char* end = meminfo.data() + meminfo.size();
    const auto [next, error] = std::from_chars(meminfo.data() + at, end, kib);
    // The unit must follow the digits, and the multiplication below must not wrap. "MemAvailable:
    // 2048 kB" gives 2048 * 1024 = 2097152 bytes.
    if (error != std::errc() || std::string_view(next, end - next).substr(0, 3) != " kB" ||
        kib > UINT64_MAX / 1024)
        return std::nullopt;
    return kib * 1024;
}

namespace {

std::string ReadText(const std::string& path) {
    // A failed open is not reported: the stream then yields no characters and the result is an
    // empty string.
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// A whole number, as a kernel file gives it: digits, then at most a newline.
std::optional<std::uint64_t> NumberOf(std::string_view text) {
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, value);
    // Requiring next to reach the end refuses trailing text, so "4096\n" gives 4096 while "max\n"
    // and "12 34" give none.
    if (text.empty() || error != std::errc() || next != end)
        return std::nullopt;
    return value;
}

// An absent value stands for no bound, so the other one is returned as it is; the result is empty
// only when both are.
std::optional<std::uint64_t> Least(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b) {
    if (!a)
        return b;
    if (!b)
        return a;
    return std::min(*a, *b);
}

} // namespace

std::optional<std::string> CgroupPathOf(std::string_view procCgroup) {
    constexpr std::string_view kUnified = "0::";
    while (!procCgroup.empty()) {
        const std::size_t end = procCgroup.find('\n');
        const std::string_view line = procCgroup.substr(0, end);
        // The '/' is left in the result, so a path returned from here has at least that one
        // character, which the walk in MemoryRoomNow relies on.
        if (line.substr(0, kUnified.size()) == kUnified && line.size() > kUnified.size() &&
            line[kUnified.size()] == '/')
            return std::string(line.substr(kUnified.size()));
        if (end == std::string_view::npos)
            break;
        procCgroup.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> CgroupRoomOf(std::string_view max, std::string_view current) {
    const std::optional<std::uint64_t> limit = NumberOf(max);
    const std::optional<std::uint64_t> used = NumberOf(current);
    if (!limit)
        return std::nullopt;
    // A cgroup that tells its limit but not its use: the limit, at most.
    return *limit - std::min(*limit, used.value_or(0));
}

std::optional<std::uint64_t> AddressSpaceRoomOf(std::uint64_t limit, std::string_view statm,
                                                std::uint64_t pageSize) {
    if (limit == RLIM_INFINITY)
        return std::nullopt;
    const std::optional<std::uint64_t> pages = NumberOf(statm.substr(0, statm.find(' ')));
    // The division tests for overflow before the product is formed, and the zero check has to come
    // before it.
    if (!pages || pageSize == 0 || *pages > UINT64_MAX / pageSize)
        return std::nullopt;
    const std::uint64_t mapped = *pages * pageSize;
    // With 2500 pages of 4096 bytes, 10240000 bytes are mapped; a limit of 16000000 leaves
    // 5760000, and a limit below the mapped size leaves 0.
    return limit - std::min(limit, mapped);
}

std::optional<std::uint64_t> MemoryRoom::Limit() const {
    // The qualified name is needed: inside the class, plain Least would find the member that takes
    // no arguments.
    return quillswap::Least(cgroup, addressSpace);
}

std::optional<std::uint64_t> MemoryRoom::Least() const {
    return quillswap::Least(machine, Limit());
}

MemoryRoom MemoryRoomNow() {
    MemoryRoom room;
    room.machine = AvailableMemory();
    // Each cgroup up to the root may have a limit of its own; the root has
    // none, and no memory.max.
    if (std::optional<std::string> path = CgroupPathOf(ReadText("/proc/self/cgroup"))) {
        for (;;) {
            const std::string folder = "/sys/fs/cgroup" + (*path == "/" ? std::string() : *path);
            room.cgroup =
                quillswap::Least(room.cgroup, CgroupRoomOf(ReadText(folder + "/memory.max"),
                                                           ReadText(folder + "/memory.current")));
            if (*path == "/" || path->empty())
                break;
            // Cuts the last component but keeps the leading '/': "/a/b" becomes "/a", then "/",
            // where the loop ends after one more reading. Without the minimum of 1, "/a" would
            // become an empty path.
            path->erase(std::max<std::size_t>(path->rfind('/'), 1));
        }
    }
    rlimit bound{};
    // rlim_cur is the soft limit, the one the kernel enforces. If the call fails, addressSpace
    // stays empty and puts no bound on the result.
    if (::getrlimit(RLIMIT_AS, &bound) == 0)
        room.addressSpace = AddressSpaceRoomOf(bound.rlim_cur, ReadText("/proc/self/statm"),
                                               static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)));
    return room;
}

std::optional<std::uint64_t> AvailableMemory() {
    return MemAvailableOf(ReadText("/proc/meminfo"));
}

} // namespace quillswap
