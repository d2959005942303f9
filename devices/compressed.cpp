// Opening of image files that may be compressed. A file recognised by its
// extension (or found under the name plus a known suffix) is unpacked by a
// host program into a temporary file, and the stream on that file is what
// the caller gets.
//
// No shell is involved: each program runs by argument vector, with "./"
// before a relative name that starts with "-" (and "--" before the name
// where the program knows it), standard input from /dev/null and the
// temporary file as its standard output. The temporary file comes from
// mkstemp, is unlinked at once and lives on only as its descriptor, so
// nothing is left in TMPDIR whatever happens. The child may write at most
// decompressed_size_limit bytes, so that a decompression bomb fails cleanly.
#include "devices/compressed.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/log.h"

struct decompressed_file {
    decompressed_file* next;
    FILE* file;
};
static decompressed_file* compressed_files;

uint64_t decompressed_size_limit = 256u << 20;

enum decompressor { NOT_COMPRESSED, GZIP, BZIP, BZIP2, LHA, UNZIP };

struct extension_row {
    const char* text;
    decompressor kind;
};
// The path's own extension, compared without regard to case.
static const extension_row own_extensions[] = {
    {"z", GZIP},    {"gz", GZIP}, {"adz", GZIP}, {"roz", GZIP},  {"bz", BZIP},
    {"bz2", BZIP2}, {"lha", LHA}, {"lzh", LHA},  {"zip", UNZIP},
};
// Suffixes tried in this order when the path itself is not compressed.
static const extension_row appended_suffixes[] = {
    {".z", GZIP},  {".Z", GZIP},  {".gz", GZIP},   {".GZ", GZIP},   {".adz", GZIP}, {".roz", GZIP},
    {".bz", BZIP}, {".BZ", BZIP}, {".bz2", BZIP2}, {".BZ2", BZIP2}, {".lha", LHA},  {".LHA", LHA},
    {".lzh", LHA}, {".LZH", LHA}, {".zip", UNZIP}, {".ZIP", UNZIP},
};

static bool regular_file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Which program unpacks path, and the file it unpacks (path or path plus a
// suffix).
static decompressor recognise(const char* path, std::string* file) {
    const char* dot = std::strrchr(path, '.');
    if (dot && regular_file_exists(path)) {
        for (const extension_row& e : own_extensions) {
            if (strcasecmp(dot + 1, e.text) == 0) {
                *file = path;
                return e.kind;
            }
        }
    }
    for (const extension_row& e : appended_suffixes) {
        std::string candidate = std::string(path) + e.text;
        if (regular_file_exists(candidate)) {
            *file = candidate;
            return e.kind;
        }
    }
    return NOT_COMPRESSED;
}

// A relative name starting with "-" would be read as an option.
static std::string safe_argument(const char* path) {
    return path[0] == '-' ? std::string("./") + path : path;
}

// Runs argv[0] with standard output on target_fd. 1 when it ran and exited
// with status 0. A program that cannot be started gives one line.
static int run_program_into(const char* const* argv, int target_fd, const char* path) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return 0;
    const pid_t pid = fork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        return 0;
    }
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd < 0 || dup2(null_fd, 0) < 0 || dup2(target_fd, 1) < 0) _exit(126);
        close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);  // nothing of tyx's (the X connection) goes along
        struct rlimit limit = {(rlim_t)decompressed_size_limit, (rlim_t)decompressed_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_DFL);
        execvp(argv[0], const_cast<char* const*>(argv));
        const int e = errno;
        if (write(report[1], &e, sizeof e) < 0) {
        }
        _exit(127);
    }
    close(report[1]);
    int exec_error = 0;
    ssize_t got;
    do got = read(report[0], &exec_error, sizeof exec_error);
    while (got < 0 && errno == EINTR);
    close(report[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (got == (ssize_t)sizeof exec_error) {
        log_format("Can't run %s to unpack %s: %s\n", argv[0], path, std::strerror(exec_error));
        return 0;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// gzip, bzip and bzip2: -c -d on the file.
int run_decompressor(const char* program, const char* path, int target_fd) {
    if (target_fd < 0) return 1;
    const std::string name = safe_argument(path);
    const char* argv[] = {program, "-c", "-d", "--", name.c_str(), nullptr};
    return run_program_into(argv, target_fd, path);
}

// lha's p command, quiet: every member to standard output.
int run_lha_extract(const char* path, int target_fd) {
    if (target_fd < 0) return 1;
    const std::string name = safe_argument(path);
    const char* argv[] = {"lha", "pq", name.c_str(), nullptr};
    return run_program_into(argv, target_fd, path);
}

// unzip in pipe mode: every member whose name ends in .adf.
int run_unzip_adf(const char* path, int target_fd) {
    if (target_fd < 0) return 1;
    const std::string name = safe_argument(path);
    const char* argv[] = {"unzip", "-p", name.c_str(), "*.adf", nullptr};
    return run_program_into(argv, target_fd, path);
}

int decompress_to_file(const char* path, int target_fd) {
    std::string file;
    switch (recognise(path, &file)) {
        case GZIP:
            return run_decompressor("gzip", file.c_str(), target_fd);
        case BZIP:
            return run_decompressor("bzip", file.c_str(), target_fd);
        case BZIP2:
            return run_decompressor("bzip2", file.c_str(), target_fd);
        case LHA:
            return run_lha_extract(file.c_str(), target_fd);
        case UNZIP:
            return run_unzip_adf(file.c_str(), target_fd);
        case NOT_COMPRESSED:
            break;
    }
    return 0;
}

// Only regular files are images. The file is opened without blocking, so
// that a FIFO does not wait for a writer, and refused (errno EINVAL) when
// fstat shows it is something else: a FIFO or a device would block or never
// end. This holds for the reading modes, "rb" and "r+b"; any other mode
// goes to fopen as it is.
static FILE* open_plain(const char* path, const char* mode) {
    if (mode[0] != 'r') return std::fopen(path, mode);
    const int access = std::strchr(mode, '+') ? O_RDWR : O_RDONLY;
    const int fd = open(path, access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* stream = fdopen(fd, mode);
    if (!stream) {
        const int saved = errno;
        close(fd);
        errno = saved;
    }
    return stream;
}

static int make_temporary_file() {
    const char* dir = std::getenv("TMPDIR");
    if (!dir || !dir[0]) dir = "/tmp";
    std::string name = std::string(dir) + "/tyx-image-XXXXXX";
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    unlink(name.c_str());
    return fd;
}

FILE* open_maybe_compressed(const char* path, const char* mode) {
    if (!decompress_to_file(path, -1)) return open_plain(path, mode);
    const int fd = make_temporary_file();
    if (fd < 0) return nullptr;
    if (!decompress_to_file(path, fd) || lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return nullptr;
    }
    // The descriptor was made read-write; "rb" on it reads only.
    FILE* stream = fdopen(fd, std::strchr(mode, '+') ? "r+b" : "rb");
    if (!stream) {
        close(fd);
        return nullptr;
    }
    decompressed_file* record = new decompressed_file{compressed_files, stream};
    compressed_files = record;
    return stream;
}

int close_maybe_compressed(FILE* stream) {
    if (!stream) return EOF;
    for (decompressed_file** link = &compressed_files; *link; link = &(*link)->next) {
        if ((*link)->file != stream) continue;
        decompressed_file* record = *link;
        *link = record->next;
        delete record;
        break;
    }
    return std::fclose(stream);
}

void close_all_decompressed() {
    while (decompressed_file* record = compressed_files) {
        compressed_files = record->next;
        std::fclose(record->file);
        delete record;
    }
}
