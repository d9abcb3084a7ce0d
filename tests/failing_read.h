// A log whose read fails at a chosen byte, as a failing disk does: every
// read before it gives what the file or pipe under it gives, up to that
// byte, then a read fails. The filter and fault tests read a string
// through it, the fuzz target a pipe too. GNU/Linux only: glibc's
// fopencookie, and Linux's memfd_create for the string's file; needs no
// test framework.

#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

/* The state of a failing log: the file under it and how far it was read. */
struct failing_log {
    int fd;             /* the file or pipe read, closed with the stream */
    std::size_t at;     /* bytes read so far */
    std::size_t failat; /* the byte at which reading fails */
    int err;            /* the errno the failing read sets; 0: it sets none */
};

/*
 * failing_read --
 *
 *	The stream's read: from the file up to failat, then a failure.
 *
 * Results:
 *	What read(2) gives, never past failat; -1 from failat on, with errno
 *	set to err unless err is 0.
 */
inline ssize_t
failing_read(void *c, char *buf, std::size_t n)
{
    auto f = static_cast<failing_log *>(c);
    if (f->at >= f->failat) {
        if (f->err != 0)
            errno = f->err;
        return -1;
    }
    ssize_t r = read(f->fd, buf, std::min(n, f->failat - f->at));
    if (r > 0)
        f->at += static_cast<std::size_t>(r);
    return r;
}

/* The stream's close: closes the file and frees the state. */
inline int
failing_close(void *c)
{
    auto f = static_cast<failing_log *>(c);
    int r = close(f->fd);
    delete f;
    return r;
}

/*
 * memory_file --
 *
 *	An anonymous file in memory holding s, read from its start.
 *
 * Results:
 *	Its descriptor, or -1 with errno set if it could not be made.
 */
inline int
memory_file(const std::string &s)
{
    int fd = memfd_create("kestov-test", 0);
    if (fd < 0)
        return -1;
    for (std::size_t i = 0; i < s.size();) {
        ssize_t n = write(fd, s.data() + i, s.size() - i);
        if (n < 0) {
            int e = errno;
            close(fd);
            errno = e;
            return -1;
        }
        i += static_cast<std::size_t>(n);
    }
    lseek(fd, 0, SEEK_SET);
    return fd;
}

/*
 * failing_stream --
 *
 *	A stream that reads fd up to byte failat, then fails with err (0:
 *	sets no errno). Closing the stream closes fd.
 *
 * Results:
 *	The stream, or nullptr (fd closed) if none could be made.
 */
inline std::FILE *
failing_stream(int fd, std::size_t failat, int err = EIO)
{
    auto *f = new failing_log{fd, 0, failat, err};
    std::FILE *s = fopencookie(f, "rb", {failing_read, nullptr, nullptr, failing_close});
    if (!s)
        failing_close(f);
    return s;
}

/* The same over a file in memory holding data; nullptr if it cannot be made. */
inline std::FILE *
failing_stream(const std::string &data, std::size_t failat, int err = EIO)
{
    int fd = memory_file(data);
    return fd < 0 ? nullptr : failing_stream(fd, failat, err);
}
