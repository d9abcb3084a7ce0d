/*
 * line_reader.cpp --
 *
 *	Each call consumes what the last piece used, then looks for a line
 *	end in the held bytes, rolling and filling while there is room.
 */

#include "line_reader.h"

#include <cassert>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace
{

/* See linereader: what holds between two calls. */
[[maybe_unused]] bool
consistent(const linereader &r)
{
    return r.line >= 1 && r.taken <= held(r.b).size() && (!r.midline || (r.taken > 0 && !r.b.eof));
}

/* The first LF or CR in s, or s.size(). */
std::size_t
findeol(std::string_view s)
{
    auto lf = static_cast<const char *>(std::memchr(s.data(), '\n', s.size()));
    std::size_t to = lf ? lf - s.data() : s.size();
    auto cr = static_cast<const char *>(std::memchr(s.data(), '\r', to));
    return cr ? cr - s.data() : to;
}

/* Hands out h[0, n) as a piece of the current line, using take bytes of h. */
void
handout(linereader &r, piece &pc, std::string_view h, std::size_t n, std::size_t take, bool last,
        bool eol)
{
    assert((!eol || last) && n <= take && take <= h.size());
    pc = {h.data(), n, !r.midline, last, eol, r.line};
    r.taken = take;
    r.midline = !last;
    if (last)
        r.line++;
}

} // namespace

linereader
startreader(std::FILE *in, const std::string &name, std::size_t cap)
{
    linereader r{makebuf(in, cap), name};
    assert(consistent(r));
    return r;
}

bool
nextpiece(linereader &r, piece &pc)
{
    assert(consistent(r));
    consume(r.b, r.taken);
    r.taken = 0;
    for (;;) {
        std::string_view h = held(r.b);
        std::size_t lim = findeol(h);
        std::size_t eollen = 0;
        if (lim < h.size() && h[lim] == '\n')
            eollen = 1;
        else if (lim + 1 < h.size())
            eollen = h[lim + 1] == '\n' ? 2 : 1;
        else if (lim < h.size() && r.b.eof)
            eollen = 1; /* a CR at the end of the log */

        if (eollen > 0 || (r.b.eof && (!h.empty() || r.midline))) {
            /* The line ends here: at its line end, or at the end of the log. */
            handout(r, pc, h, lim, lim + eollen, true, eollen > 0);
            assert(consistent(r));
            return true;
        }
        if (r.b.eof) {
            assert(consistent(r));
            return false; /* the log ended with a line end, or is empty */
        }
        if (full(r.b)) {
            /* The full buffer holds no end of this line: it goes in pieces. */
            handout(r, pc, h, lim, lim, false, false);
            assert(consistent(r));
            return true;
        }
        if (r.b.err != 0) {
            throw std::system_error(r.b.err, std::generic_category(),
                                    "cannot read \"" + r.name + "\"");
        }
        roll(r.b);
        fill(r.b);
    }
}

void
giveback(linereader &r, std::size_t n)
{
    assert(consistent(r) && r.midline && n <= r.taken);
    if (n == r.taken) {
        throw std::range_error("cannot read line " + std::to_string(r.line) + " of \"" + r.name +
                               "\": a character in it never ends");
    }
    r.taken -= n;
    assert(consistent(r));
}
