// Helpers shared by the tests: a temporary folder, whole-file access and
// exception checks.
#pragma once

#include "substitution/RunBatch.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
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
// Every name below `folder`, hidden ones included, with its mode, size,
// modification time and content (a link's target): equal snapshots mean
// nothing there was written.
std::string Snapshot(const std::string& folder);

// A tmpfs of its own mounted on `path` (made when missing) with `options`,
// when the tests run as root; unmounted at the end.
class TmpfsMount {
public:
    TmpfsMount(const std::string& path, const std::string& options);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool mounted() const { return mounted_; }
    // Remounts it read-only; false when not mounted or refused.
    bool MakeReadOnly();

private:
    std::string path_;
    std::string options_;
    bool mounted_ = false;
};

// A folder whose entries can be read but not replaced: a read-only mount
// when running as root (root ignores permission bits), else a folder without
// write bits. Files are put in before Seal().
class UnwritableFolder {
public:
    explicit UnwritableFolder(const std::string& path) : path_(path), mount_(path, "size=4m") {}
    // Makes the folder unwritable; false when that is not possible here.
    bool Seal();

private:
    std::string path_;
    TmpfsMount mount_;
};

// Where a child's standard streams go.
struct Redirect {
    std::string input = "/dev/null";
    std::string output = "/dev/null";
    std::string errors = "/dev/null";
    // When not 0, no file the child writes may grow past this many bytes: a
    // write beyond fails with EFBIG (SIGXFSZ is ignored), as on a full disk.
    std::size_t fileSizeLimit = 0;
};

// Starts `arguments[0]` with the rest as its arguments, its streams as
// `redirect` says, as user `user` when not -1.
pid_t Spawn(const std::vector<std::string>& arguments, const Redirect& redirect = {},
            uid_t user = static_cast<uid_t>(-1));

// Waits for a child: its exit status (-1 when a signal ended it) and its peak
// resident memory in bytes.
struct ChildResult {
    int status;
    long long peakBytes;
};
ChildResult Wait(pid_t child);

// Runs `body` in a forked child as user and group `user` (the caller must
// be root); its answer, or -1 when the child could not become that user or
// `body` threw.
int RunAs(uid_t user, const std::function<int()>& body);

// What a program printed and how it ended.
struct Output {
    int status;
    std::string out, err;
};

// Runs `arguments` (the program first) to its end with standard input from
// `input`, its output collected through files in `scratch`.
Output RunCapturing(const std::vector<std::string>& arguments, const std::string& scratch,
                    const std::string& input = "/dev/null");

// A rule set whose first rules are `active`, the rest empty.
RuleSet Rules(std::initializer_list<SubstitutionRule> active);

// A rule that backtracks some hundred thousand steps at every start position
// of RunawayText(), each below PCRE2's own limit per position: without the
// engine's budget for the whole file it runs for minutes.
extern const SubstitutionRule kRunawayRule;
std::string RunawayText();

// Records what a run reports.
struct RecordingReporter : RunReporter {
    std::vector<std::string> events; // "file <path>", "summary <text>"
    std::size_t count = SIZE_MAX;
    bool OnFile(std::size_t done, std::size_t total, const std::string& path) override;
    void OnSummary(std::size_t n, const std::string& text) override;
};

// Runs `body` in a forked child whose address space may grow by `headroom`
// bytes only, and gives what it answered, or "threw " and the what() of an
// exception that left it. So an allocation that code should never attempt
// fails fast instead of taking the machine's memory. The sanitizers reserve
// far more address space than that; tests using it skip under them.
std::string WithLittleMemory(std::size_t headroom, const std::function<std::string()>& body);

// The same, in a child where no file may grow past `limit` bytes (see
// Redirect::fileSizeLimit): writes fail as they would on a full disk, but
// only for this child, and whoever runs the test.
std::string WithFileSizeLimit(std::size_t limit, const std::function<std::string()>& body);

// The rows of a table of cases made by a script (the perl tables): after a
// line of column names, one case a line, its `columns` fields separated by
// tabs, each with the escapes \\ \t \r \n \xHH undone. The first field of
// each row returned is its line number. Throws std::runtime_error for a
// line of another number of fields.
std::vector<std::vector<std::string>> ReadTsvRows(const std::string& path, std::size_t columns);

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
