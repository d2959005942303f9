// Opening of image files that may be compressed. A file recognised by its
// extension (or found under the name plus a known suffix) is unpacked by a
// host program into a temporary file, and the stream on that file is what
// the caller gets.
//
// Every candidate file is opened once, without blocking and only when it is
// a regular file: by its host path for the user's own names, or below a
// mounted directory through the file system's confinement for names Amiga
// code gave. No shell is involved and no name is looked up again: each
// program runs by argument vector with that descriptor as its standard
// input (named to it as /dev/stdin) and the temporary file as its standard
// output. The temporary file comes from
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

#include "expansion/filesys.h"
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

// A candidate opened for reading, or for update when access is O_RDWR,
// without blocking: by host path when root_fd is -1, else below root_fd
// through the file system's confinement. -1 (errno EINVAL for an object
// that is not a regular file) when there is none.
static int open_candidate(int root_fd, const std::string& name, int access) {
    int fd;
    if (root_fd < 0) {
        fd = open(name.c_str(), access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } else {
        int32_t dos_error = 0;
        fd = open_beneath(root_fd, name.c_str(), access | O_NOCTTY | O_NONBLOCK, 0, &dos_error);
    }
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Which program unpacks path (or path plus a suffix); *source is then the
// compressed file, open for reading.
static decompressor recognise(int root_fd, const char* path, int* source) {
    *source = -1;
    const char* dot = std::strrchr(path, '.');
    if (dot) {
        for (const extension_row& e : own_extensions) {
            if (strcasecmp(dot + 1, e.text) != 0) continue;
            *source = open_candidate(root_fd, path, O_RDONLY);
            if (*source >= 0) return e.kind;
            break;
        }
    }
    for (const extension_row& e : appended_suffixes) {
        *source = open_candidate(root_fd, std::string(path) + e.text, O_RDONLY);
        if (*source >= 0) return e.kind;
    }
    return NOT_COMPRESSED;
}

// Runs argv[0] with source_fd as its standard input and standard output on
// target_fd. 1 when it ran and exited with status 0. A program that cannot
// be started gives one line.
static int run_program_into(const char* const* argv, int source_fd, int target_fd, const char* path) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return 0;
    const pid_t pid = fork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        return 0;
    }
    if (pid == 0) {
        if (dup2(source_fd, 0) < 0 || dup2(target_fd, 1) < 0) _exit(126);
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

// The programs read the compressed file from their standard input.
constexpr const char* SOURCE_NAME = "/dev/stdin";

// gzip, bzip and bzip2: -c -d on the file.
int run_decompressor(const char* program, int source_fd, const char* path, int target_fd) {
    if (target_fd < 0) return 1;
    const char* argv[] = {program, "-c", "-d", "--", SOURCE_NAME, nullptr};
    return run_program_into(argv, source_fd, target_fd, path);
}

// lha's p command, quiet: every member to standard output.
int run_lha_extract(int source_fd, const char* path, int target_fd) {
    if (target_fd < 0) return 1;
    const char* argv[] = {"lha", "pq", SOURCE_NAME, nullptr};
    return run_program_into(argv, source_fd, target_fd, path);
}

// unzip in pipe mode: every member whose name ends in .adf.
int run_unzip_adf(int source_fd, const char* path, int target_fd) {
    if (target_fd < 0) return 1;
    const char* argv[] = {"unzip", "-p", SOURCE_NAME, "*.adf", nullptr};
    return run_program_into(argv, source_fd, target_fd, path);
}

// Unpacks the recognised file into target_fd (-1: only tells whether path
// is compressed).
static int decompress_from(int root_fd, const char* path, int target_fd) {
    int source;
    const decompressor kind = recognise(root_fd, path, &source);
    int done = 0;
    switch (kind) {
        case GZIP:
            done = run_decompressor("gzip", source, path, target_fd);
            break;
        case BZIP:
            done = run_decompressor("bzip", source, path, target_fd);
            break;
        case BZIP2:
            done = run_decompressor("bzip2", source, path, target_fd);
            break;
        case LHA:
            done = run_lha_extract(source, path, target_fd);
            break;
        case UNZIP:
            done = run_unzip_adf(source, path, target_fd);
            break;
        case NOT_COMPRESSED:
            break;
    }
    if (source >= 0) close(source);
    return done;
}

int decompress_to_file(const char* path, int target_fd) { return decompress_from(-1, path, target_fd); }

// Only regular files are images, opened without blocking (so that a FIFO
// does not wait for a writer) and refused with errno EINVAL otherwise: a
// FIFO or a device would block or never end. This holds for the reading
// modes, "rb" and "r+b"; any other mode goes to fopen as it is.
static FILE* open_plain(int root_fd, const char* path, const char* mode) {
    if (mode[0] != 'r') return root_fd < 0 ? std::fopen(path, mode) : nullptr;
    const int fd = open_candidate(root_fd, path, std::strchr(mode, '+') ? O_RDWR : O_RDONLY);
    if (fd < 0) return nullptr;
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

static FILE* open_image(int root_fd, const char* path, const char* mode) {
    if (!decompress_from(root_fd, path, -1)) return open_plain(root_fd, path, mode);
    const int fd = make_temporary_file();
    if (fd < 0) return nullptr;
    if (!decompress_from(root_fd, path, fd) || lseek(fd, 0, SEEK_SET) != 0) {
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

FILE* open_maybe_compressed(const char* path, const char* mode) { return open_image(-1, path, mode); }

FILE* open_maybe_compressed_beneath(int root_fd, const char* path, const char* mode) {
    return open_image(root_fd, path, mode);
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
