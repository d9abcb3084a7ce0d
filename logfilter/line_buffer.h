/*
 * line_buffer.h --
 *
 *	A fixed window over a log that is read only forward: the bytes read
 *	and not yet consumed, at the front of one buffer whose size never
 *	changes. Three verbs move it: fill reads behind the data, consume
 *	takes bytes from their front, roll moves what is left to the front of
 *	the buffer so that fill has room. The line reader above it
 *	(line_reader.h) splits the data into lines; nothing else touches it.
 */

#pragma once

#include <cassert>
#include <cstddef>
#include <cstdio>
#include <string_view>
#include <vector>

/*
 * The fields, and what holds of them between any two calls (consistent()
 * in line_buffer.cpp asserts it):
 */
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
 *	held: the bytes read and not yet consumed, good until the next fill
 *	or roll. full: they take the whole buffer, so fill can add none.
 *	consume: takes n of them, no more than are held, from their front.
 *	Called for every line, so they are inline.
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

/*
 * roll --
 *
 *	Moves the held bytes to the front of the buffer. Every pointer into
 *	it taken before is void afterwards.
 */
void roll(linebuf &b);

/*
 * fill --
 *
 *	Reads behind the held bytes until the buffer is full or the log
 *	ends: fread on an unbuffered file reads on until it has all it was
 *	asked for, so a slow pipe is waited on until it has given that much.
 *	A read cut short by a signal (EINTR) goes on.
 *	A read that fails keeps the bytes that came before it: err is set,
 *	and the failure is the caller's to report once those bytes are used.
 *	The buffer must have room and no failure already (err 0, no eof).
 *
 * Results:
 *	The count of bytes read, fewer than there was room for when the log
 *	ended or a read failed on the way (err is then set, whatever the
 *	count, 0 included). eof is set only by a fill that reads nothing and
 *	meets no failure: when the log ends after some bytes came, the next
 *	fill returns 0 and sets it.
 */
std::size_t fill(linebuf &b);
