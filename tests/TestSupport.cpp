/*
 * Gives the tests throwaway folders, whole-file access, comparable snapshots of a folder, and
 * children that run as another user or under a limit. A user change or limit is applied after
 * fork(), so the test process keeps its own identity and limits. A child answers through its exit
 * status or through files, which are read only once it has ended. Spawn returns at once and leaves
 * the waiting to Wait, while RunAs and RunCapturing do both.
 */
#include "TestSupport.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillswap::test {

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillswap-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so `pattern` holds the real path
    // afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Give back write access that a test took away, so that removal works.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
        if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Buffered bytes may reach the file only here, so a full disk or a file-size limit shows up
    // now; the stream's destructor would swallow it.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& path) {
    std::error_code ignored;
    // The link itself is examined, so a dangling symlink exists; a path that cannot be examined
    // counts as absent.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

std::vector<std::string> ListAll(const std::string& folder) {
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; without sorting, two snapshots of an unchanged folder could
    // differ.
    std::sort(names.begin(), names.end());
    return names;
}

std::string Snapshot(const std::string& folder) {
    std::string snapshot;
    for (const std::string& name : ListAll(folder)) {
        const std::string path = folder + "/" + name;
        struct stat st {};
        // lstat, not stat: a link is recorded as a link and never followed, so one pointing at its
        // own parent cannot cause endless recursion.
        if (::lstat(path.c_str(), &st) != 0)
            throw std::runtime_error("cannot stat " + path);
        // The nanoseconds are not padded, so 5 ns past second 10 reads "10.5"; the text is meant
        // for comparing, not for reading as a time.
        snapshot += name + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_size) +
                    " " + std::to_string(st.st_mtim.tv_sec) + "." +
                    std::to_string(st.st_mtim.tv_nsec) + "\n";
        if (S_ISDIR(st.st_mode))
            snapshot += Snapshot(path);
        else if (S_ISLNK(st.st_mode))
            snapshot += std::filesystem::read_symlink(path).string() + "\n";
        else
            snapshot += ReadBytes(path) + "\n";
    }
    return snapshot;
}

TmpfsMount::TmpfsMount(const std::string& path, const std::string& options)
    : path_(path), options_(options) {
    ::mkdir(path.c_str(), 0755);
    // Without root, or when the mount is refused, `mounted_` stays false and `path` is a plain
    // folder.
    if (::geteuid() == 0)
        mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

TmpfsMount::~TmpfsMount() {
    if (mounted_)
        ::umount(path_.c_str());
}

bool TmpfsMount::MakeReadOnly() {
    // A remount changes the flags of the mount in place, so files put in earlier stay there and
    // readable.
    return mounted_ &&
           ::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, options_.c_str()) == 0;
}

bool UnwritableFolder::Seal() {
    // Mode 0555 still allows listing and entering. When the folder lies in a TempDir, that
    // destructor gives the owner's write bit back.
    if (::geteuid() != 0)
        return ::chmod(path_.c_str(), 0555) == 0;
    return mount_.MakeReadOnly();
}

namespace {

// The soft limit only, so that the child can lift it again; an ignored
// SIGXFSZ stays ignored across exec, so a write past the limit fails with
// EFBIG instead of killing the program.
bool LimitFileSize(std::size_t bytes) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return false;
    // The hard limit stays as read, and setrlimit refuses a soft limit above it.
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    // The signal is ignored first, so the limit is never in force while SIGXFSZ could still kill
    // the process.
    return ::signal(SIGXFSZ, SIG_IGN) != SIG_ERR && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

bool LiftFileSizeLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return false;
    // Raising the soft limit as far as the hard one needs no privilege.
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

} // namespace

pid_t Spawn(const std::vector<std::string>& arguments, const Redirect& redirect, uid_t user) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(::open(redirect.input.c_str(), O_RDONLY), 0);
        ::dup2(::open(redirect.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), 1);
        ::dup2(::open(redirect.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), 2);
        // The streams are already open, so the files are opened with the caller's rights, not
        // those of `user`. The group must change before the user, since setgid needs the privilege
        // that setuid gives up.
        if (user != static_cast<uid_t>(-1) && (::setgid(user) != 0 || ::setuid(user) != 0))
            ::_exit(99);
        if (redirect.fileSizeLimit != 0 && !LimitFileSize(redirect.fileSizeLimit))
            ::_exit(97);
        // The pointers borrow from `arguments`, which outlives the exec. Exit status 98 means that
        // the program could not be started, 97 that the limit failed, 99 that the user change did.
        std::vector<char*> argv;
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(98);
    }
    return pid;
}

int RunAs(uid_t user, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The supplementary groups go first, while still root; otherwise the child would keep the
        // access they grant.
        if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)
            ::_exit(255);
        // -1 leaves as 255 and is turned back into -1 below. Only the low byte survives: an answer
        // of 255 also reads as -1, and 256 reads as 0.
        int answer = -1;
        try {
            answer = body();
        } catch (...) {
        }
        ::_exit(answer & 0xff);
    }
    const int status = Wait(pid).status;
    return status == 255 ? -1 : status;
}

ChildResult Wait(pid_t child) {
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    // Linux gives ru_maxrss in KiB, hence the factor 1024.
    return ChildResult{WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss * 1024LL};
}

bool RecordingReporter::OnFile(std::size_t, std::size_t, const std::string& path) {
    events.push_back("file " + path);
    return true;
}

void RecordingReporter::OnSummary(std::size_t n, const std::string& text) {
    // `count` starts as SIZE_MAX, which tells "no summary yet" from a summary of 0.
    count = n;
    events.push_back("summary " + text);
}

namespace {

// Runs `body` in a forked child once `limit` has set its limit, and gives
// what it answered, or "threw " and the what() of an exception that left
// it; `lift`, when given, takes the limit off before the report is written.
std::string InLimitedChild(const std::function<bool()>& limit,
                           const std::function<std::string()>& body, const char* what,
                           const std::function<bool()>& lift = {}) {
    // Made before the fork, so both processes know the report's path. The child leaves by _exit,
    // which skips this destructor; otherwise it would delete the report before the parent reads
    // it.
    TempDir dir;
    const std::string report = dir / "report";
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        if (!limit())
            ::_exit(1);
        std::string result;
        try {
            result = body();
        } catch (const std::exception& error) {
            result = std::string("threw ") + error.what();
        }
        if (lift && !lift())
            ::_exit(1);
        // The temporary stream closes at the end of this statement; _exit would not flush it.
        std::ofstream(report) << result;
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(std::string("the child with ") + what + " failed");
    return ReadBytes(report);
}

} // namespace

std::string WithLittleMemory(std::size_t headroom, const std::function<std::string()>& body) {
    auto limit = [headroom] {
        long pages = 0;
        // The first number in statm is the total program size in pages, read in the child so that
        // it measures the process being limited.
        std::ifstream("/proc/self/statm") >> pages;
        // For example, 50000 pages of 4096 bytes are 204800000 bytes; a headroom of 1000000 gives
        // a limit of 205800000.
        const rlim_t size =
            static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + headroom;
        const rlimit bound{size, size};
        return ::setrlimit(RLIMIT_AS, &bound) == 0;
    };
    return InLimitedChild(limit, body, "little memory");
}

std::string WithFileSizeLimit(std::size_t limit, const std::function<std::string()>& body) {
    // The report may be larger than the limit.
    return InLimitedChild([limit] { return LimitFileSize(limit); }, body, "a file-size limit",
                          LiftFileSizeLimit);
}

Output RunCapturing(const std::vector<std::string>& arguments, const std::string& scratch,
                    const std::string& input) {
    const std::string out = scratch + "/out", err = scratch + "/err";
    // Files cannot fill up and block the child as an unread pipe would. Both are complete once
    // Wait returns, and the next run in the same `scratch` overwrites them.
    const int status =
        Wait(Spawn(arguments, {.input = input, .output = out, .errors = err})).status;
    return Output{status, ReadBytes(out), ReadBytes(err)};
}

RuleSet Rules(std::initializer_list<SubstitutionRule> active) {
    RuleSet rules;
    std::size_t k = 0;
    for (const auto& rule : active)
        rules[k++] = rule;
    return rules;
}

// Both alternatives match the same "a", so 17 repeats can be matched in 2^17 = 131072 ways, and
// all are tried before [bc] is given up.
const SubstitutionRule kRunawayRule = {"(a|a){1,17}[bc]", "z"};

std::string RunawayText() {
    // 16384 times "a", then a letter that [bc] refuses, so no start position ever matches.
    return std::string(16 << 10, 'a') + "X";
}

namespace {

std::string UnescapeField(std::string_view field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash that ends the field has nothing to escape and is kept.
        if (field[i] != '\\' || i + 1 == field.size()) {
            text += field[i];
            continue;
        }
        // Taking the escaped character here keeps it from starting another escape: two backslashes
        // and a "t" give a backslash and "t", not a tab.
        const char next = field[++i];
        if (next == 't')
            text += '\t';
        else if (next == 'r')
            text += '\r';
        else if (next == 'n')
            text += '\n';
        else if (next == 'x' && i + 2 < field.size()) {
            // \x41 gives "A". With fewer than two characters after the x, as in \x4, the last
            // branch keeps "x4"; stoi throws when no hex digit follows.
            text += static_cast<char>(std::stoi(std::string(field.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else
            text += next;
    }
    return text;
}

} // namespace

std::vector<std::vector<std::string>> ReadTsvRows(const std::string& path, std::size_t columns) {
    std::istringstream lines(ReadBytes(path));
    std::vector<std::vector<std::string>> rows;
    std::string line;
    std::getline(lines, line); // the column names
    for (int number = 2; std::getline(lines, line); ++number) {
        std::vector<std::string> fields{std::to_string(number)};
        std::size_t start = 0;
        // Splitting comes before unescaping, so a \t inside a field is not taken for a separator.
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(UnescapeField(std::string_view(line).substr(start, tab - start)));
        fields.push_back(UnescapeField(std::string_view(line).substr(start)));
        // One more than `columns`, for the line number in front. An empty line counts as one empty
        // field.
        if (fields.size() != columns + 1)
            throw std::runtime_error(path + " line " + std::to_string(number) + " does not have " +
                                     std::to_string(columns) + " fields");
        rows.push_back(std::move(fields));
    }
    return rows;
}

} // namespace quillswap::test
