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
 *	line >= 1.
 *	taken <= the bytes b holds: the last piece handed out, with its line
 *	end, still lies at the front of b; the next call consumes it first.
 *	midline implies taken > 0: every piece of a line that goes on moves
 *	the reader forward, so a line of any length ends in a bounded number
 *	of calls. And it implies that b has not met the end of the log: the
 *	line goes on only while the log can give more.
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
 *	Hands out the next piece of the log: the rest of the current line if
 *	it lies in the buffer with its line end, else as much of it as the
 *	full buffer holds (less a CR at its end).
 *
 * Results:
 *	false at the end of the log, when no line is left.
 *
 * Side effects:
 *	Reads the log; throws std::system_error ("cannot read" and the path)
 *	when a read failed and the bytes before it are used up.
 */
bool nextpiece(linereader &r, piece &pc);

/*
 * giveback --
 *
 *	The last n bytes of the piece just handed out, which does not end its
 *	line, were not used (a character cut off at its end): they come again
 *	at the start of the next piece.
 *
 * Side effects:
 *	Throws std::range_error ("a character in it never ends"), the reader
 *	left as it was, when that would leave nothing of the piece used: the
 *	buffer is full of the start of one character.
 */
void giveback(linereader &r, std::size_t n);
