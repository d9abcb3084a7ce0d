/*
 * line_writer.h --
 *
 *	The only code that writes the output of a pass. Kept lines are
 *	gathered whole and written whole; a line too long for the read buffer
 *	is written piece by piece as it comes, before it is known to be kept,
 *	and cut away again if it is not. Whatever fails, the output is left
 *	holding whole kept lines and nothing else, except when cutting it back
 *	fails too: it may then end in part of one line (the one whose write
 *	failed, or whose pieces were to be cut away), bytes of the log in
 *	their order, and the report says so.
 */

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

/*
 * The fields, and what holds of them between any two calls, a call that
 * threw included (consistent() in line_writer.cpp asserts it on entry to
 * each call and where each returns):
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
 * startwriter --
 *
 *	A writer to out, a new empty file that the pass created itself,
 *	gathering up to gather bytes of whole lines between two writes. name
 *	only names the output in reports.
 */
linewriter startwriter(std::FILE *out, const std::string &name, std::size_t gather);

/*
 * writeline --
 *
 *	Adds the kept line p[0..n), with the platform's line end if eol.
 *
 * Side effects:
 *	May write the gathered lines; a write that fails cuts out back to its
 *	whole lines and throws std::system_error with the write's errno
 *	("cannot write to" and the path). If that cut fails too, the message
 *	also gives the cut's error and says that out may end in part of a
 *	line: its whole lines, then some of the bytes of the failed write.
 *	The writer is then torn; only endwriter may follow.
 */
void writeline(linewriter &w, const char *p, std::size_t n, bool eol);

/*
 * writepiece, endpieces --
 *
 *	writepiece writes p[0..n), the next piece of a line that has not
 *	ended, straight to out, after the gathered lines. endpieces ends that
 *	line: if keep, with the platform's line end if eol; if not, the
 *	pieces are cut away. A piece that cannot be written cuts out back to
 *	its whole lines and the line's later pieces are not written; the
 *	failure is reported only if the line is kept.
 *
 * Side effects:
 *	Write out; throw std::system_error as writeline does, at once, kept
 *	or not, when a cut fails. A cut of a line's pieces that fails throws
 *	with the cut's errno ("cannot cut" and the path): out may end in part
 *	of that line.
 */
void writepiece(linewriter &w, const char *p, std::size_t n);
void endpieces(linewriter &w, bool keep, bool eol);

/*
 * endwriter --
 *
 *	The pass is over: writes the gathered lines. When the pass failed
 *	(failed is true), a line whose pieces were written is cut away first.
 *	A torn writer leaves out as it is.
 *
 * Side effects:
 *	Writes out; throws std::system_error as writeline and endpieces do.
 */
void endwriter(linewriter &w, bool failed);
