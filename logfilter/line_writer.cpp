/*
 * line_writer.cpp --
 *
 *	The output is a new regular file the pass created, so a write that
 *	failed half-way, or the pieces of a long line not kept, are taken back
 *	by cutting it (truncateto). A cut that fails tears the writer: it
 *	writes nothing more, and says so.
 */

#include "line_writer.h"

#include "platform/platform.h"

#include <cassert>
#include <cerrno>
#include <system_error>

namespace
{

/* See linewriter: what holds between two calls. */
[[maybe_unused]] bool
consistent(const linewriter &w)
{
    return w.whole <= w.size && (w.open || w.size == w.whole || w.torn != 0) &&
           (!w.open || w.buf.empty()) && w.buf.size() <= w.gather &&
           (w.err == 0 || (w.open && w.size == w.whole)) &&
           (w.torn == 0 || (!w.open && w.err == 0 && w.buf.empty()));
}

/* Cuts out back to its whole lines; 0, or the errno of the cut that failed. */
int
cutback(linewriter &w)
{
    if (w.size == w.whole)
        return 0;
    if (!platform::truncateto(w.out, w.whole))
        return errno ? errno : EIO;
    w.size = w.whole;
    return 0;
}

/* A write failed with e: the gathered lines would fail too, and are dropped. */
[[noreturn]] void
writefailed(linewriter &w, int e)
{
    w.buf.clear();
    throw std::system_error(e, std::generic_category(), "cannot write to \"" + w.name + "\"");
}

/*
 * tornfailed --
 *
 *	The cut back to whole lines failed with c, after a write that failed
 *	with e, or (e 0) of a line's pieces. Tears the writer (no more writes
 *	or cuts) and throws std::system_error with e (else c), the message
 *	naming the path, the other error and that out may end in part of a
 *	line.
 */
[[noreturn]] void
tornfailed(linewriter &w, int e, int c)
{
    w.torn = c;
    w.open = false;
    w.err = 0;
    w.buf.clear();
    const std::string q = "\"" + w.name + "\"";
    if (e == 0) {
        throw std::system_error(c, std::generic_category(),
                                "cannot cut " + q +
                                    " back to its whole lines, so it may end in part of a line");
    }
    throw std::system_error(e, std::generic_category(),
                            "cannot write to " + q +
                                " and cannot cut it back to its whole lines (" +
                                std::generic_category().message(c) +
                                "), so it may end in part of a line; the write failed");
}

/*
 * put --
 *
 *	Appends p[0..n) to out: 0, or the failed write's errno (EIO if none),
 *	out cut back to its whole lines; a failed cut throws (tornfailed).
 */
int
put(linewriter &w, const char *p, std::size_t n)
{
    errno = 0; /* a write that fails and says nothing is not taken for an older failure */
    if (n == 0 || std::fwrite(p, 1, n, w.out) == n) {
        w.size += n;
        return 0;
    }
    int e = errno ? errno : EIO;
    w.size += n; /* some of it may be there: cut it all */
    if (int c = cutback(w))
        tornfailed(w, e, c);
    return e;
}

/* Writes the gathered lines. */
void
flush(linewriter &w)
{
    if (int e = put(w, w.buf.data(), w.buf.size()))
        writefailed(w, e);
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
    assert(consistent(w) && !w.open && w.torn == 0);
    std::size_t len = n + (eol ? platform::eol.size() : 0);
    if (w.buf.size() + len > w.gather)
        flush(w);
    if (len > w.gather) {
        /* Longer than the gather buffer: written as it is, still whole. */
        int e = put(w, p, n);
        if (e == 0 && eol)
            e = put(w, platform::eol.data(), platform::eol.size());
        if (e != 0)
            writefailed(w, e);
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
    assert(consistent(w) && w.torn == 0);
    if (!w.open) {
        flush(w);
        w.open = true;
    }
    if (w.err == 0)
        w.err = put(w, p, n);
    assert(consistent(w));
}

void
endpieces(linewriter &w, bool keep, bool eol)
{
    assert(consistent(w) && w.open && w.torn == 0);
    if (keep && w.err != 0) {
        int e = w.err;
        w.open = false;
        w.err = 0;
        writefailed(w, e);
    }
    if (!keep) {
        if (int c = cutback(w))
            tornfailed(w, 0, c);
    } else if (eol) {
        if (int e = put(w, platform::eol.data(), platform::eol.size()))
            writefailed(w, e);
    }
    w.open = false;
    w.err = 0;
    w.whole = w.size;
    assert(consistent(w));
}

void
endwriter(linewriter &w, bool failed)
{
    assert(consistent(w) && (failed || w.torn == 0));
    if (w.torn != 0)
        return; /* out stays as the report of the cut that failed said */
    if (failed) {
        /* Pieces of a line that never ended, or of a write that failed. */
        w.open = false;
        w.err = 0;
        if (int c = cutback(w))
            tornfailed(w, 0, c);
    }
    assert(consistent(w) && !w.open);
    flush(w);
    assert(consistent(w));
}
