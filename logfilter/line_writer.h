/*
 * line_writer.h --
 *
 *	The only code that writes the output of a pass. Kept lines are
 *	gathered whole and written whole; a line too long for the read buffer
 *	is written piece by piece as it comes, before it is known to be kept,
 *	and cut away again if it is not. Whatever fails, the output is left
 *	holding whole kept lines and nothing else.
 */

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct linewriter {
    std::FILE *out;
    std::string name;        /* the output, for reports */
    std::vector<char> buf;   /* whole kept lines not yet written */
    std::size_t gather;      /* buf is written before it would hold more */
    std::uint64_t whole = 0; /* out holds this many bytes of whole kept lines, */
    std::uint64_t size = 0;  /* then the pieces of the open line, up to here */
    bool open = false;       /* pieces of a line that has not ended are in out */
    int err = 0;             /* a piece could not be written: out is back at whole */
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
 *	whole lines and throws std::system_error ("cannot write to" and the
 *	path).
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
 *	Write out; throw std::system_error as writeline does.
 */
void writepiece(linewriter &w, const char *p, std::size_t n);
void endpieces(linewriter &w, bool keep, bool eol);

/*
 * endwriter --
 *
 *	The pass is over: writes the gathered lines. When the pass failed
 *	(failed is true), a line whose pieces were written is cut away first.
 *
 * Side effects:
 *	Writes out; throws std::system_error as writeline does.
 */
void endwriter(linewriter &w, bool failed);
