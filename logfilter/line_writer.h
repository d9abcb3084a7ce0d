/*
 * line_writer.h --
 *
 *	The only code that writes a pass's output. Kept lines are gathered and
 *	written whole; a line longer than the read buffer is written piece by
 *	piece as it comes and cut away if it is not kept. Whatever fails, the
 *	output holds whole kept lines only, unless cutting it back fails too:
 *	it may then end in part of one line, bytes of the log in order, and
 *	the report says so.
 */

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

/*
 * The fields and their invariant, after a call that threw too
 * (consistent() in line_writer.cpp asserts it on entry and return):
 *
 *	whole <= size. out holds whole kept lines up to whole and, only
 *	while a line's pieces are being written (open), those pieces after
 *	them: size == whole unless open or torn.
 *	Gathered lines wait only while no line is open (open implies buf is
 *	empty), and never more than gather bytes of them.
 *	err != 0 only while open, and then out is back at its whole lines
 *	(size == whole).
 *	Once torn, out may hold more than its whole lines, and nothing waits
 *	or is open: no err, buf empty.
 */
struct linewriter {
    std::FILE *out;
    std::string name;        /* the output, for reports */
    std::vector<char> buf;   /* whole kept lines not yet written */
    std::size_t gather;      /* buf is written before it would hold more */
    std::uint64_t whole = 0; /* out holds this many bytes of whole kept lines, */
    std::uint64_t size = 0;  /* then the pieces of the open line, up to here */
    bool open = false;       /* pieces of a line that has not ended are in out */
    int err = 0;             /* a piece could not be written: out is back at whole */
    int torn = 0;            /* out could not be cut back to whole: that errno. out may
                                then hold up to size bytes, and nothing more is written */
};

/*
 * A writer to out, a new empty file the pass created, gathering up to
 * gather bytes between writes; name is for reports.
 */
linewriter startwriter(std::FILE *out, const std::string &name, std::size_t gather);

/*
 * writeline --
 *
 *	Adds the kept line p[0..n), ending in platform::eol if eol. May write
 *	the gathered lines: a failed write cuts out back to its whole lines
 *	and throws std::system_error with its errno ("cannot write to" and the
 *	path). If the cut fails too, the message adds the cut's error and that
 *	out may end in part of a line; the writer is torn, and only endwriter
 *	may follow.
 */
void writeline(linewriter &w, const char *p, std::size_t n, bool eol);

/*
 * writepiece, endpieces --
 *
 *	writepiece writes p[0..n), the next piece of an unended line, straight
 *	to out after the gathered lines. endpieces ends that line: kept, with
 *	platform::eol if eol; else its pieces are cut away. A failed piece
 *	cuts out back to its whole lines, the line's later pieces are not
 *	written, and the failure is reported only if the line is kept. A cut
 *	that fails throws at once, as writeline does; one of a line's pieces
 *	with the cut's errno ("cannot cut" and the path).
 */
void writepiece(linewriter &w, const char *p, std::size_t n);
void endpieces(linewriter &w, bool keep, bool eol);

/*
 * endwriter --
 *
 *	The pass is over: writes the gathered lines, after cutting away an
 *	unended line's pieces if the pass failed. A torn writer leaves out as
 *	it is. Throws as writeline and endpieces do.
 */
void endwriter(linewriter &w, bool failed);
