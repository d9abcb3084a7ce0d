/*
 * line_writer.cpp --
 *
 *	Writes the output of a pass. The output is a new regular file that
 *	the pass created itself, so it can always be cut back to a size: that
 *	is how a write that failed half-way, or the pieces of a long line that
 *	turned out not to hold "failed", are taken back.
 */

#include "line_writer.h"

#include "platform/platform.h"

#include <cassert>
#include <cerrno>
#include <system_error>

namespace
{

/*
 * consistent --
 *
 *	What holds between any two calls: out holds whole kept lines up to
 *	whole and, only while a line's pieces are being written, those pieces
 *	after them; gathered lines wait only while no line is open.
 */
[[maybe_unused]] bool
consistent(const linewriter &w)
{
    return w.whole <= w.size && (w.open || w.size == w.whole) && (!w.open || w.buf.empty()) &&
           w.buf.size() <= w.gather && (w.err == 0 || (w.open && w.size == w.whole));
}

/* Cuts out back to its whole lines; false and errno if that fails. */
bool
cutback(linewriter &w)
{
    if (w.size == w.whole)
        return true;
    if (!platform::truncateto(w.out, w.whole))
        return false;
    w.size = w.whole;
    return true;
}

/* Appends p[0..n) to out; on failure out is cut back and errno kept. */
bool
put(linewriter &w, const char *p, std::size_t n)
{
    if (n > 0 && std::fwrite(p, 1, n, w.out) != n) {
        int e = errno;
        w.size += n; /* some of it may be there: cut it all */
        cutback(w);
        errno = e;
        return false;
    }
    w.size += n;
    return true;
}

/* A write failed: the gathered lines would fail too, and are dropped. */
[[noreturn]] void
writefailed(linewriter &w, int e)
{
    w.buf.clear();
    throw std::system_error(e, std::generic_category(), "cannot write to \"" + w.name + "\"");
}

/* Writes the gathered lines. */
void
flush(linewriter &w)
{
    if (!put(w, w.buf.data(), w.buf.size()))
        writefailed(w, errno);
    w.buf.clear();
    w.whole = w.size;
}

} // namespace

linewriter
startwriter(std::FILE *out, const std::string &name, std::size_t gather)
{
    linewriter w{out, name, {}, gather};
    w.buf.reserve(gather);
    return w;
}

void
writeline(linewriter &w, const char *p, std::size_t n, bool eol)
{
    assert(consistent(w) && !w.open);
    std::size_t len = n + (eol ? platform::eol.size() : 0);
    if (w.buf.size() + len > w.gather)
        flush(w);
    if (len > w.gather) {
        /* Longer than the gather buffer: written as it is, still whole. */
        if (!put(w, p, n) || (eol && !put(w, platform::eol.data(), platform::eol.size())))
            writefailed(w, errno);
        w.whole = w.size;
    } else {
        w.buf.insert(w.buf.end(), p, p + n);
        if (eol)
            w.buf.insert(w.buf.end(), platform::eol.begin(), platform::eol.end());
    }
    assert(consistent(w));
}

void
writepiece(linewriter &w, const char *p, std::size_t n)
{
    assert(consistent(w));
    if (!w.open) {
        flush(w);
        w.open = true;
    }
    if (w.err == 0 && !put(w, p, n))
        w.err = errno;
    assert(consistent(w));
}

void
endpieces(linewriter &w, bool keep, bool eol)
{
    assert(consistent(w) && w.open);
    if (keep && w.err != 0) {
        int e = w.err;
        w.open = false;
        w.err = 0;
        writefailed(w, e);
    }
    if (!keep && !cutback(w))
        writefailed(w, errno);
    if (keep && eol && !put(w, platform::eol.data(), platform::eol.size()))
        writefailed(w, errno);
    w.open = false;
    w.err = 0;
    w.whole = w.size;
    assert(consistent(w));
}

void
endwriter(linewriter &w, bool failed)
{
    if (failed) {
        /* Pieces of a line that never ended, or of a write that failed. */
        w.open = false;
        w.err = 0;
        if (!cutback(w))
            writefailed(w, errno);
    }
    assert(consistent(w) && !w.open);
    flush(w);
}
