/*
 * filter_run.cpp --
 *
 *	The filter pass. The log is read in fixed pieces into one buffer and
 *	split into lines there; a line is scanned once, for valid text and for
 *	"failed", and a kept line is gathered into a second buffer that is
 *	written out whole lines at a time. Nothing grows with the log: a line
 *	longer than the buffer is scanned piece by piece and, if kept, copied
 *	again from the log.
 *
 *	The output file only ever grows by whole lines. A write that fails
 *	half-way is cut back to the last whole line before the failure is
 *	reported.
 */

#include "filter_run.h"

#include "config.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace
{

constexpr int keeplen = sizeof config::keep - 1;

/* A path as UTF-8 text, for reports. */
std::string
shown(const fs::path &p)
{
    auto u = p.u8string();
    return std::string(u.begin(), u.end());
}

[[noreturn]] void
fail(int e, const char *what, const std::string &name)
{
    throw std::system_error(e, std::generic_category(), std::string(what) + " \"" + name + "\"");
}

/* The first LF or CR in [s, end), or nullptr. */
const char *
findeol(const char *s, const char *end)
{
    auto lf = static_cast<const char *>(std::memchr(s, '\n', end - s));
    auto cr = static_cast<const char *>(std::memchr(s, '\r', (lf ? lf : end) - s));
    return cr ? cr : lf;
}

} // namespace

std::uint64_t
filter_lines(std::FILE *in, const std::string &inname, std::FILE *out, const std::string &outname,
             platform::scanfn scan, std::size_t cap, const progress &show)
{
    std::vector<char> buf(std::max<std::size_t>(cap, 64));
    std::vector<char> ob;
    char *b = buf.data();
    cap = buf.size();
    ob.reserve(config::write_size);

    std::uint64_t x = 0;
    std::uint64_t off = 0;    /* offset in the log of b[0] */
    std::uint64_t lstart = 0; /* offset in the log of the line's start */
    std::uint64_t wrote = 0;  /* bytes written to out */
    std::uint64_t whole = 0;  /* of those, the bytes of whole lines */
    std::size_t ls = 0;       /* the line's start in b, unless lost */
    std::size_t sp = 0;       /* the line is scanned up to here */
    std::size_t end = 0;      /* b holds data up to here */
    bool lost = false;        /* the line's start has left b */
    bool eof = false;
    bool wfail = false; /* a write failed: out is back to whole */
    std::mbstate_t ms{};
    int k = 0;

    /*
     * Where every byte below 0x80 is a character of its own, "failed" is
     * looked for over the rest of b at once, as grep does, instead of in
     * every line: hit is where it next occurs in b at or after the start
     * of the line that looked (end if nowhere), and a line that lies
     * whole in b, from ls to lim, holds it if ls <= hit < lim (the word
     * holds no line end). scan then only decodes, given k at keeplen.
     * Lines that span reads keep the scanner's own test.
     */
    const bool bytewise =
        scan == platform::utf8scan || scan == platform::asciiscan || scan == platform::tablescan;
    std::size_t hit = 0;
    bool hitknown = false; /* hit is good for b as it is */

    /* Appends to out; a failure cuts out back to its last whole line. */
    auto put = [&](const char *p, std::size_t n) {
        if (n > 0 && std::fwrite(p, 1, n, out) != n) {
            int e = errno;
            wfail = true;
            platform::truncateto(out, whole);
            fail(e, "cannot write to", outname);
        }
        wrote += n;
    };
    auto flush = [&] {
        put(ob.data(), ob.size());
        ob.clear();
        whole = wrote;
    };
    auto get = [&](char *p, std::size_t n) {
        std::size_t r = std::fread(p, 1, n, in);
        if (r < n && std::ferror(in))
            fail(errno, "cannot read", inname);
        return r;
    };
    /* A kept line that left b: read it again from the log. */
    auto copyback = [&](std::uint64_t from, std::uint64_t len) {
        flush();
        ob.resize(config::write_size);
        if (!platform::seekto(in, from))
            fail(errno, "cannot read again a long line of", inname);
        while (len > 0) {
            std::size_t n = std::min<std::uint64_t>(len, ob.size());
            if (get(ob.data(), n) != n)
                fail(EIO, "the log changed while it was read:", inname);
            put(ob.data(), n);
            len -= n;
        }
        ob.clear();
        if (!platform::seekto(in, off + end))
            fail(errno, "cannot read", inname);
    };

    try {
        for (;;) {
            const char *e = findeol(b + sp, b + end);
            std::size_t lim = e ? e - b : end;
            std::size_t eollen = 0;
            if (e && *e == '\n')
                eollen = 1;
            else if (e && lim + 1 < end)
                eollen = b[lim + 1] == '\n' ? 2 : 1;
            else if (e && eof)
                eollen = 1;
            bool fin = eollen > 0 || (eof && !e);

            if (fin && !e && off + lim == lstart)
                break; /* the log ended with a line end */
            std::ptrdiff_t r;
            if (bytewise && fin && sp == ls && !lost) {
                if (!hitknown || hit < ls) {
                    auto h = platform::findbytes(b + ls, end - ls, config::keep);
                    hit = h ? h - b : end;
                    hitknown = true;
                }
                int kk = keeplen;
                r = scan(b + sp, lim - sp, fin, ms, kk);
                k = hit < lim ? keeplen : 0;
            } else {
                r = scan(b + sp, lim - sp, fin, ms, k);
            }
            if (r < 0) {
                throw std::range_error("cannot read line " + std::to_string(x + 1) + " of \"" +
                                       inname + "\": it is not valid " + platform::narrowname() +
                                       " text");
            }
            sp += r;

            if (fin) {
                x++;
                if (k == keeplen) {
                    if (lost) {
                        copyback(lstart, off + lim - lstart);
                        if (eollen)
                            put(platform::eol.data(), platform::eol.size());
                        whole = wrote;
                    } else {
                        std::size_t n = lim - ls;
                        if (ob.size() + n + platform::eol.size() > config::write_size)
                            flush();
                        if (n + platform::eol.size() > config::write_size) {
                            put(b + ls, n);
                            if (eollen)
                                put(platform::eol.data(), platform::eol.size());
                            whole = wrote;
                        } else {
                            ob.insert(ob.end(), b + ls, b + lim);
                            if (eollen)
                                ob.insert(ob.end(), platform::eol.begin(), platform::eol.end());
                        }
                    }
                }
                sp = ls = lim + eollen;
                lstart = off + sp;
                lost = false;
                ms = std::mbstate_t{};
                k = 0;
                if (!show(x) || !e)
                    break;
                continue;
            }

            /* The line goes on past b: make room, keeping its start if we can. */
            std::size_t from = lost ? sp : ls;
            if (from == 0 && end == cap) {
                from = sp;
                lost = true;
            }
            std::memmove(b, b + from, end - from);
            hitknown = false;
            off += from;
            end -= from;
            sp -= from;
            ls = lost ? 0 : ls - from;
            if (end == cap)
                throw std::range_error("cannot read line " + std::to_string(x + 1) + " of \"" +
                                       inname + "\": a character in it never ends");
            std::size_t n = get(b + end, cap - end);
            eof = n == 0;
            end += n;
        }
        flush();
    } catch (...) {
        /* Reading or decoding failed: keep what was whole. */
        if (!wfail) {
            if (wrote != whole && !platform::truncateto(out, whole))
                fail(errno, "cannot write to", outname);
            wrote = whole;
            flush();
        }
        throw;
    }
    return x;
}

std::uint64_t
filter_run(const fs::path &fnnm, const fs::path &newfnnm, const progress &show)
{
    std::error_code ec;

    if (fs::equivalent(fnnm, newfnnm, ec)) {
        throw std::system_error(std::make_error_code(std::errc::file_exists),
                                "will not replace \"" + shown(newfnnm) + "\", it is the log \"" +
                                    shown(fnnm) + "\" itself");
    }
    if (fs::is_regular_file(newfnnm, ec) && !fs::remove(newfnnm, ec) && ec)
        throw std::system_error(ec, "cannot remove \"" + shown(newfnnm) + "\"");

    platform::file out = platform::createoutput(newfnnm);
    if (!out)
        fail(errno, "cannot create", shown(newfnnm));
    platform::file in = platform::openinput(fnnm);
    if (!in)
        fail(errno, "cannot open", shown(fnnm));

    std::uint64_t x = filter_lines(in.get(), shown(fnnm), out.get(), shown(newfnnm),
                                   platform::narrow(), config::read_size, show);
    in.reset();
    if (std::fclose(out.release()) != 0)
        fail(errno, "cannot write to", shown(newfnnm));
    return x;
}
