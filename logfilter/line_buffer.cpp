/*
 * line_buffer.cpp --
 *
 *	The fixed window over a log that the line reader splits into lines.
 */

#include "line_buffer.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

namespace
{

/* The least size of the buffer, whatever cap asks for. */
constexpr std::size_t least = 64; /* bytes */

/*
 * consistent --
 *
 *	What holds between any two calls: the buffer has least bytes or
 *	more, the held bytes lie inside it, and a log that has ended has no
 *	failed read pending.
 */
[[maybe_unused]] bool
consistent(const linebuf &b)
{
    return b.buf.size() >= least && b.pos <= b.end && b.end <= b.buf.size() &&
           !(b.eof && b.err != 0);
}

} // namespace

linebuf
makebuf(std::FILE *in, std::size_t cap)
{
    linebuf b{in, std::vector<char>(std::max(cap, least))};
    assert(consistent(b));
    return b;
}

void
roll(linebuf &b)
{
    assert(consistent(b));
    std::memmove(b.buf.data(), b.buf.data() + b.pos, b.end - b.pos);
    b.end -= b.pos;
    b.pos = 0;
    assert(consistent(b));
}

std::size_t
fill(linebuf &b)
{
    assert(consistent(b) && b.end < b.buf.size() && !b.eof && b.err == 0);
    std::size_t want = b.buf.size() - b.end;
    errno = 0; /* a read that fails and says nothing is not taken for an old EINTR */
    std::size_t got = std::fread(b.buf.data() + b.end, 1, want, b.in);
    int e = errno;
    while (got < want && std::ferror(b.in) && e == EINTR) {
        /* A signal came while a pipe was waited on: no failure, read on. */
        std::clearerr(b.in);
        errno = 0;
        got += std::fread(b.buf.data() + b.end + got, 1, want - got, b.in);
        e = errno;
    }
    if (got < want && std::ferror(b.in))
        b.err = e ? e : EIO;
    else
        b.eof = got == 0;
    b.end += got;
    assert(consistent(b));
    return got;
}
