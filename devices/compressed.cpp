// Opening of image files. No decompression command is run yet: every file
// is opened directly.
#include "devices/compressed.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Only regular files are images. The file is opened without blocking, so
// that a FIFO does not wait for a writer, and refused (errno EINVAL) when
// fstat shows it is something else: a FIFO or a device would block or never
// end. This holds for the reading modes, "rb" and "r+b"; any other mode
// goes to fopen as it is.
FILE* open_maybe_compressed(const char* path, const char* mode) {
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

void close_maybe_compressed(FILE* stream) {
    if (stream) std::fclose(stream);
}

void close_all_decompressed() {}
