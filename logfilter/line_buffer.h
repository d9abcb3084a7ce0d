/*
 * line_buffer.h --
 *
 *	A fixed window over a log read only forward: the bytes read and not
 *	yet consumed, in one buffer whose size never changes (fill, consume,
 *	roll). Only the line reader (line_reader.h) uses it.
 */

#pragma once

#include <cassert>
#include <cstddef>
#include <cstdio>
#include <string_view>
#include <vector>

/* The fields and their invariant (consistent() in line_buffer.cpp asserts it): */
struct linebuf {
    std::FILE *in;         /* the log, read only forward: a pipe serves too */
    std::vector<char> buf; /* 64 bytes at least; its size never changes */
    std::size_t pos = 0;   /* buf[0, pos) is consumed: pos <= end */
    std::size_t end = 0;   /* buf[pos, end) is read, not consumed: end <= buf.size() */
    bool eof = false;      /* the log has ended: no fill will give more. Never with err */
    int err = 0;           /* a read failed after buf[0, end) came: its errno, or 0 */
};

/* A buffer of cap bytes (64 at least) over in. */
linebuf makebuf(std::FILE *in, std::size_t cap);

/*
 * held, full, consume --
 *
 *	held: the bytes read and not consumed, good until the next fill or
 *	roll. full: they fill the buffer. consume: takes n of them, n no more
 *	than are held, from their front.
 */
inline std::string_view
held(const linebuf &b)
{
    return {b.buf.data() + b.pos, b.end - b.pos};
}

inline bool
full(const linebuf &b)
{
    return b.pos == 0 && b.end == b.buf.size();
}

inline void
consume(linebuf &b, std::size_t n)
{
    assert(n <= b.end - b.pos);
    b.pos += n;
}

/* Moves the held bytes to the front of the buffer; pointers into it go stale. */
void roll(linebuf &b);

/*
 * fill --
 *
 *	Reads behind the held bytes until the buffer is full or the log ends
 *	(fread waits on a slow pipe; EINTR goes on). A failed read keeps the
 *	bytes before it and sets err, for the caller to report once they are
 *	used. Needs room, err 0 and no eof.
 *
 * Results:
 *	The bytes read: fewer than there was room for at the log's end or a
 *	failed read (err set, whatever the count). Only a fill that reads
 *	nothing and fails not sets eof.
 */
std::size_t fill(linebuf &b);
