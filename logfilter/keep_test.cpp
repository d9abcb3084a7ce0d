/*
 * keep_test.cpp --
 *
 *	In UTF-8, ASCII and single-byte code pages a byte below 0x80 is its
 *	own character: encoding.cpp checks the bytes and a byte search finds
 *	the word. A multibyte code set is decoded a character at a time and
 *	the word matched on characters.
 */

#include "keep_test.h"

#include "encoding.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace
{

/* See keeptest: what holds between two calls. */
[[maybe_unused]] bool
consistent(const keeptest &t)
{
    return t.k >= 0 && t.k <= keeplen;
}

/* See fed: what feed may say it used of pc. */
[[maybe_unused]] bool
fits(std::ptrdiff_t used, const piece &pc)
{
    return used >= -1 && used <= static_cast<std::ptrdiff_t>(pc.n);
}

/*
 * keepchar --
 *
 *	The match k (how much of the word the text ends with; keeplen once
 *	seen) carried over one more character c: a byte, or decodechar's
 *	code (-1 on Windows for a non-ASCII character). Case matters.
 */
int
keepchar(int k, long c)
{
    if (k == keeplen)
        return k;
    if (c == static_cast<unsigned char>(keepword[k]))
        return k + 1;
    return c == static_cast<unsigned char>(keepword[0]) ? 1 : 0;
}

/* The first place of the word in p[0, n), or nullptr. */
const char *
findword(const char *p, std::size_t n)
{
#ifdef _WIN32
    /* The C library of Windows has no memmem. */
    std::size_t at = std::string_view(p, n).find(keepword);
    return at == std::string_view::npos ? nullptr : p + at;
#else
    return static_cast<const char *>(memmem(p, n, keepword.data(), keepword.size()));
#endif
}

/* keepchar over every byte of p[0, n), done with a byte search. */
int
keepbytes(int k, const char *p, std::size_t n)
{
    std::size_t i = 0;

    /* A match begun in an earlier piece goes on, or breaks, here. */
    while (k > 0 && k < keeplen && i < n)
        k = keepchar(k, static_cast<unsigned char>(p[i++]));
    if (k == keeplen || i == n)
        return k;
    if (findword(p + i, n - i))
        return keeplen;
    /* No whole word: how much of one the piece ends with. */
    k = 0;
    for (std::size_t j = n - std::min<std::size_t>(n - i, keeplen - 1); j < n; j++)
        k = keepchar(k, static_cast<unsigned char>(p[j]));
    return k;
}

/* Decodes p[0, n) a character at a time, carrying the match; as feed. */
std::ptrdiff_t
keepchars(keeptest &t, const char *p, std::size_t n, bool last)
{
    std::size_t i = 0;
    while (i < n) {
        long c = -1;
        int len = platform::decodechar(t.cs, p + i, n - i, t.ms, c);
        if (len < 0 || (len == 0 && last))
            return -1;
        if (len == 0)
            break;
        t.k = keepchar(t.k, c);
        i += static_cast<std::size_t>(len);
    }
    return static_cast<std::ptrdiff_t>(i);
}

} // namespace

keeptest
starttest(const platform::codeset &cs)
{
    assert(wellformed(cs));
    return {cs};
}

fed
feed(keeptest &t, const piece &pc)
{
    assert(consistent(t) && (!pc.eol || pc.last));
    if (pc.first) {
        t.ms = std::mbstate_t{};
        t.k = 0;
    }
    std::ptrdiff_t used = -1;
    switch (t.cs.kind) {
    case platform::codekind::multibyte:
        used = keepchars(t, pc.p, pc.n, pc.last);
        assert(consistent(t) && fits(used, pc));
        return {used, t.k == keeplen};
    case platform::codekind::utf8:
        used = utf8scan(pc.p, pc.n, pc.last);
        break;
    case platform::codekind::ascii:
        used = asciiscan(pc.p, pc.n);
        break;
    case platform::codekind::singlebyte:
        used = tablescan(t.cs, pc.p, pc.n);
        break;
    }
    if (used > 0)
        t.k = keepbytes(t.k, pc.p, static_cast<std::size_t>(used));
    assert(consistent(t) && fits(used, pc));
    return {used, t.k == keeplen};
}
