// Which files of a listing a run takes besides what their names say: their
// size, their modification time, and whether hidden ones count.
#pragma once

#include "platform/Errors.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace quillswap {

// A size or a date that cannot be read: "サイズ %s が正しくありません" or
// "日時 %s が正しくありません", with the form that would have been read.
class EFilterError : public Exception {
public:
    explicit EFilterError(const std::string& message) : Exception(message) {}
};

struct FileFilter {
    std::optional<std::uint64_t> minSize; // bytes: the file has at least as many
    std::optional<std::uint64_t> maxSize; // bytes: the file has at most as many
    // Seconds since the epoch: modified at that moment or later, and
    // modified before it.
    std::optional<std::int64_t> newer;
    std::optional<std::int64_t> older;
    // Hidden files (a name starting with '.') are taken too, and with the
    // folders below, hidden folders are entered.
    bool hidden = false;

    // Whether size or time count, so that each file's status is needed.
    bool ChecksStatus() const { return minSize || maxSize || newer || older; }
    // Whether a file of status `info` passes the size and time bounds.
    bool Takes(const struct stat& info) const;
    bool operator==(const FileFilter&) const = default;
};

// A size: a number of bytes, or of KiB, MiB or GiB with the suffix K, M or
// G (either case, "KiB" and "KB" too, all counting 1024). Spaces around it
// are ignored. Throws EFilterError.
std::uint64_t ParseSize(std::string_view text);

// A moment in local time, in ISO form: "2024-05-01" (its start),
// "2024-05-01T12:00" or "2024-05-01T12:00:30" (a space will do for the
// 'T'). Throws EFilterError.
std::int64_t ParseDate(std::string_view text);

// The bounds as typed and saved: each empty for none.
struct FilterTexts {
    std::string minSize, maxSize, newer, older;
    bool hidden = false;
    bool operator==(const FilterTexts&) const = default;
};

// The filter that `texts` give. Throws EFilterError for the first that
// cannot be read.
FileFilter FilterOf(const FilterTexts& texts);

// `texts` with each bound that cannot be read emptied: for a settings file
// written by hand, whose mistake must not stop every run.
FilterTexts ReadableFilterTexts(FilterTexts texts);

} // namespace quillswap
