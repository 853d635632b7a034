// Helpers shared by the tests: a temporary folder, whole-file access and
// exception checks.
#pragma once

#include "substitution/RunBatch.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quillswap::test {

// A fresh folder under the system's temporary folder, removed with its content.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);
bool Exists(const std::string& path);
// The names in a folder, hidden ones included, sorted.
std::vector<std::string> ListAll(const std::string& folder);

// A folder whose entries can be read but not replaced: a read-only mount
// when running as root (root ignores permission bits), else a folder without
// write bits. Files are put in before Seal().
class UnwritableFolder {
public:
    explicit UnwritableFolder(const std::string& path);
    ~UnwritableFolder();
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;
    // Makes the folder unwritable; false when that is not possible here.
    bool Seal();

private:
    std::string path_;
    bool mounted_ = false;
};

// Starts `arguments[0]` with the rest as its arguments, standard output
// discarded, standard error into `errors`, as user `user` when not -1.
pid_t Spawn(const std::vector<std::string>& arguments, const std::string& errors = "/dev/null",
            uid_t user = static_cast<uid_t>(-1));

// Waits for a child: its exit status (-1 when a signal ended it) and its peak
// resident memory in bytes.
struct ChildResult {
    int status;
    long long peakBytes;
};
ChildResult Wait(pid_t child);

// Records what a run reports.
struct RecordingReporter : RunReporter {
    std::vector<std::string> events; // "file <path>", "summary <text>"
    std::size_t count = SIZE_MAX;
    bool OnFile(std::size_t done, std::size_t total, const std::string& path) override;
    void OnSummary(std::size_t n, const std::string& text) override;
};

} // namespace quillswap::test

// Expects `statement` to throw `type` whose what() equals `message`.
#define EXPECT_THROW_MSG(statement, type, message)                                                 \
    do {                                                                                           \
        try {                                                                                      \
            statement;                                                                             \
            ADD_FAILURE() << #statement " did not throw " #type;                                   \
        } catch (const type& error_) {                                                             \
            EXPECT_EQ(std::string(error_.what()), std::string(message));                           \
        }                                                                                          \
    } while (false)
