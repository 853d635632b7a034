// The benchmark's I/O floor: what any tool that rewrites files safely must
// at least spend. For each regular, non-hidden file of FOLDER whose name
// matches MASK, it reads the file whole, writes the bytes unchanged to a new
// hidden file in the same folder and renames that over the original. No
// matching at all. Deliberately independent of the core library. With
// THREADS, that many threads share the files, each taking the next one.
//
// Usage: quillswap-bench-floor FOLDER MASK [THREADS]
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char* program = "quillswap-bench-floor";

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
    std::fprintf(stderr, "%s: %s %s: %s\n", program, what.c_str(), path.c_str(),
                 std::strerror(errno));
    std::exit(1);
}

std::vector<std::string> MatchingNames(const std::string& folder, const char* mask) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        Fail("cannot open", folder);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.' || ::fnmatch(mask, entry->d_name, 0) != 0)
            continue;
        struct stat info {};
        if (entry->d_type == DT_REG ||
            (entry->d_type == DT_UNKNOWN &&
             ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
             S_ISREG(info.st_mode)))
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// One buffer serves every file: the floor pays for the bytes, not for the heap.
class Buffer {
public:
    char* Reserve(std::size_t size) {
        if (size > capacity_) {
            data_.reset(new char[size]);
            capacity_ = size;
        }
        return data_.get();
    }
    const char* data() const { return data_.get(); }

private:
    std::unique_ptr<char[]> data_;
    std::size_t capacity_ = 0;
};

std::size_t ReadAll(const std::string& path, Buffer& buffer, mode_t& mode) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Fail("cannot open", path);
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        Fail("cannot stat", path);
    mode = info.st_mode & 07777;
    // One byte more than the size, so that the read that returns 0 proves the end.
    std::size_t capacity = static_cast<std::size_t>(info.st_size) + 1;
    char* data = buffer.Reserve(capacity);
    std::size_t filled = 0;
    for (;;) {
        if (filled == capacity)
            Fail("grew while being read:", path);
        ssize_t got = ::read(fd, data + filled, capacity - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            Fail("cannot read", path);
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return filled;
}

void Rewrite(const std::string& folder, const std::string& name, const char* data, std::size_t size,
             mode_t mode) {
    const std::string path = folder + "/" + name;
    const std::string temp = folder + "/.floor-" + name;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        Fail("cannot create", temp);
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            Fail("cannot write", temp);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    if (::fchmod(fd, mode) != 0)
        Fail("cannot set the mode of", temp);
    if (::close(fd) != 0)
        Fail("cannot close", temp);
    if (::rename(temp.c_str(), path.c_str()) != 0)
        Fail("cannot rename over", path);
}

} // namespace

int main(int argc, char** argv) {
    const int threads = argc == 4 ? std::atoi(argv[3]) : 1;
    if ((argc != 3 && argc != 4) || threads < 1) {
        std::fprintf(stderr, "usage: %s FOLDER MASK [THREADS]\n", program);
        return 2;
    }
    const std::string folder = argv[1];
    const std::vector<std::string> names = MatchingNames(folder, argv[2]);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        Buffer buffer;
        for (std::size_t i; (i = next++) < names.size();) {
            mode_t mode = 0;
            std::size_t size = ReadAll(folder + "/" + names[i], buffer, mode);
            Rewrite(folder, names[i], buffer.data(), size, mode);
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread& thread : pool)
        thread.join();
    return 0;
}
