/*
 * line_reader.cpp --
 *
 *	Splits a log into lines in one buffer of fixed size. Data are read
 *	behind what is there; when no line end is left in the buffer, the
 *	unread rest moves to the front and the buffer is filled up again. A
 *	line the full buffer cannot hold leaves in pieces.
 */

#include "line_reader.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace
{

/* The first LF or CR in [s, end), or nullptr. */
const char *
findeol(const char *s, const char *end)
{
    auto lf = static_cast<const char *>(std::memchr(s, '\n', end - s));
    auto cr = static_cast<const char *>(std::memchr(s, '\r', (lf ? lf : end) - s));
    return cr ? cr : lf;
}

/*
 * refill --
 *
 *	Moves the unread data to the front of the buffer and reads behind
 *	them. A read that fails after some bytes keeps them: the lines they
 *	end are handed out first, and the failure is reported when the reader
 *	needs to read again. A read cut short by a signal (EINTR) goes on.
 */
void
refill(linereader &r)
{
    if (r.err != 0)
        throw std::system_error(r.err, std::generic_category(), "cannot read \"" + r.name + "\"");
    std::memmove(r.buf.data(), r.buf.data() + r.beg, r.end - r.beg);
    r.off += r.beg;
    r.end -= r.beg;
    r.beg = 0;
    r.fill++;
    std::size_t want = r.buf.size() - r.end;
    std::size_t got = std::fread(r.buf.data() + r.end, 1, want, r.in);
    while (got < want && std::ferror(r.in) && errno == EINTR) {
        /* A signal came while a pipe was waited on: no failure, read on. */
        std::clearerr(r.in);
        got += std::fread(r.buf.data() + r.end + got, 1, want - got, r.in);
    }
    if (got < want && std::ferror(r.in))
        r.err = errno ? errno : EIO;
    else
        r.eof = got == 0;
    r.end += got;
}

/* Fills in pc with b[from, to) of the current line and moves past it. */
void
handout(linereader &r, piece &pc, std::size_t from, std::size_t to, bool last, bool eol)
{
    const char *b = r.buf.data();
    pc = {b + from, to - from, b + r.end, !r.cont, last, eol, r.line, r.at};
    r.cont = !last;
}

} // namespace

linereader
startreader(std::FILE *in, const std::string &name, std::size_t cap)
{
    linereader r{in, name, std::vector<char>(std::max<std::size_t>(cap, 64))};
    return r;
}

bool
nextpiece(linereader &r, piece &pc)
{
    for (;;) {
        const char *b = r.buf.data();
        const char *e = findeol(b + r.beg, b + r.end);
        std::size_t lim = e ? e - b : r.end;
        std::size_t eollen = 0;
        if (e && *e == '\n')
            eollen = 1;
        else if (e && lim + 1 < r.end)
            eollen = b[lim + 1] == '\n' ? 2 : 1;
        else if (e && r.eof)
            eollen = 1; /* a CR at the end of the log */

        if (eollen > 0 || (r.eof && (r.beg < r.end || r.cont))) {
            /* The line ends here: at its line end, or at the end of the log. */
            handout(r, pc, r.beg, lim, true, eollen > 0);
            r.beg = lim + eollen;
            r.at = r.off + r.beg;
            r.line++;
            return true;
        }
        if (r.eof)
            return false; /* the log ended with a line end, or is empty */
        if (r.beg == 0 && r.end == r.buf.size()) {
            /* The full buffer holds no end of this line: it goes in pieces. */
            handout(r, pc, 0, lim, false, false);
            r.beg = lim;
            return true;
        }
        refill(r);
    }
}

void
giveback(linereader &r, std::size_t n)
{
    assert(r.cont && n <= r.beg);
    r.beg -= n;
    if (r.beg == 0) {
        throw std::range_error("cannot read line " + std::to_string(r.line) + " of \"" + r.name +
                               "\": a character in it never ends");
    }
}
