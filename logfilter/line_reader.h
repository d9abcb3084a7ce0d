/*
 * line_reader.h --
 *
 *	Splits a log into lines over a line buffer: a line that fits is handed
 *	out whole, a longer one in pieces of a buffer each, so nothing grows
 *	with the line. A line ends at LF, CR LF or a lone CR; a CR at the
 *	buffer's end waits for the next read to tell which. Read only
 *	forward, so a pipe serves.
 */

#pragma once

#include "line_buffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

/*
 * The fields and their invariant (consistent() in line_reader.cpp asserts
 * it on entry and on each exit that returns):
 *
 *	line >= 1. taken <= the bytes b holds: the last piece, with its line
 *	end, is still at b's front, and the next call consumes it first.
 *	midline implies taken > 0, so every call moves forward and a line of
 *	any length ends, and that b has not met the log's end.
 */
struct linereader {
    linebuf b;
    std::string name;       /* the log, for reports */
    std::uint64_t line = 1; /* the number of the line the next piece is of */
    bool midline = false;   /* pieces of that line were handed out, and it has not ended */
    std::size_t taken = 0;  /* bytes of the last piece, with its line end, that it used */
};

/*
 * One piece of a line, good until the next call. eol implies last (handout
 * in line_reader.cpp and feed in keep_test.cpp assert it).
 */
struct piece {
    const char *p; /* the bytes, without the line end */
    std::size_t n;
    bool first;         /* the piece starts its line */
    bool last;          /* the piece ends its line */
    bool eol;           /* the line ended with a line end (when last) */
    std::uint64_t line; /* the line's number, counted from 1 */
};

/* A reader of in through a buffer of cap bytes (64 at least); name is for reports. */
linereader startreader(std::FILE *in, const std::string &name, std::size_t cap);

/*
 * nextpiece --
 *
 *	The next piece: the rest of the current line if the buffer holds it
 *	with its line end, else as much as the full buffer holds (less a CR
 *	at its end); false when no line is left. Reads the log; a failed read
 *	throws std::system_error ("cannot read" and the path) once the bytes
 *	before it are used.
 */
bool nextpiece(linereader &r, piece &pc);

/*
 * giveback --
 *
 *	The last n bytes of the piece just handed out, which does not end its
 *	line, were not used (a cut-off character): they start the next piece.
 *	When that would use nothing of the piece (the buffer is full of one
 *	character's start), throws std::range_error ("a character in it
 *	never ends"), the reader unchanged.
 */
void giveback(linereader &r, std::size_t n);
