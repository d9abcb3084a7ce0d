/*
 * line_reader.h --
 *
 *	Reads a log as lines through one buffer of fixed size. A line that
 *	fits in the buffer is handed out whole; a longer one in pieces, each
 *	as much as the buffer holds, so nothing grows with the line. A line
 *	ends at LF, CR LF or a lone CR; a CR at the end of the buffer waits
 *	for the next read (or the end of the log) to tell which. The log is
 *	only ever read forward: a pipe serves as well as a file.
 */

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct linereader {
    std::FILE *in;
    std::string name;       /* the log, for reports */
    std::vector<char> buf;  /* fixed size: never grows */
    std::size_t beg = 0;    /* the next piece starts here in buf */
    std::size_t end = 0;    /* buf holds data up to here */
    std::uint64_t off = 0;  /* offset in the log of buf[0] */
    std::uint64_t fill = 0; /* changes whenever the data in buf move or grow */
    std::uint64_t line = 1; /* the number of the line the next piece is of */
    std::uint64_t at = 0;   /* its offset in the log */
    bool cont = false;      /* pieces of that line were handed out */
    bool eof = false;
    int err = 0; /* a read failed after the data in buf */
};

/* One piece of a line, as nextpiece hands it out. */
struct piece {
    const char *p; /* the bytes, without the line end */
    std::size_t n;
    const char *end;    /* the data in the buffer go on up to here */
    bool first;         /* the piece starts its line */
    bool last;          /* the piece ends its line */
    bool eol;           /* the line ended with a line end (when last) */
    std::uint64_t line; /* the line's number, counted from 1 */
    std::uint64_t at;   /* the offset of its first byte in the log */
};

/*
 * startreader --
 *
 *	A reader of in, whose buffer holds cap bytes (64 at least). name only
 *	names the log in reports.
 */
linereader startreader(std::FILE *in, const std::string &name, std::size_t cap);

/*
 * nextpiece --
 *
 *	Hands out the next piece of the log: the rest of the current line if
 *	it lies in the buffer with its line end, else as much of it as the
 *	full buffer holds (less a CR at its end). The piece stays good until
 *	the next call.
 *
 * Results:
 *	false at the end of the log, when no line is left.
 *
 * Side effects:
 *	Reads the log; throws std::system_error ("cannot read" and the path)
 *	when a read fails.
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
 *	Throws std::range_error ("a character in it never ends") when that
 *	leaves nothing of a piece the size of the buffer used.
 */
void giveback(linereader &r, std::size_t n);
