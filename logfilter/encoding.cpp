/*
 * encoding.cpp --
 *
 *	The scanners every platform shares, UTF-8, ASCII and single-byte code
 *	pages given as a table of valid bytes, and the keep test. In all three
 *	a byte below 0x80 is always a character of its own, so "failed" is
 *	found byte by byte.
 */

#include "encoding.h"

#include <algorithm>
#include <cstring>

const encoding utf8enc = {utf8scan, true, "UTF-8", {}, 0};
const encoding asciienc = {asciiscan, true, "ANSI_X3.4-1968", {}, 0};

namespace
{

/* Skips bytes below 0x80, eight at a time. */
std::size_t
skipascii(const unsigned char *p, std::size_t i, std::size_t n)
{
    std::uint64_t w;
    while (i + 8 <= n) {
        std::memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080u)
            break;
        i += 8;
    }
    while (i < n && p[i] < 0x80)
        i++;
    return i;
}

} // namespace

const char *
findbytes(const char *p, std::size_t n, std::string_view what)
{
#ifdef _WIN32
    /* The C library of Windows has no memmem. */
    std::size_t at = std::string_view(p, n).find(what);
    return at == std::string_view::npos ? nullptr : p + at;
#else
    return static_cast<const char *>(memmem(p, n, what.data(), what.size()));
#endif
}

void
findkeep(const char *p, std::size_t n, int &k)
{
    std::size_t i = 0;

    /* A match begun in an earlier piece goes on, or breaks, here. */
    while (k > 0 && k < keeplen && i < n)
        k = keepchar(k, static_cast<unsigned char>(p[i++]));
    if (k == keeplen || i == n)
        return;
    if (findbytes(p + i, n - i, config::keep)) {
        k = keeplen;
        return;
    }
    /* No whole word: how much of one the piece ends with. */
    k = 0;
    for (std::size_t j = n - std::min<std::size_t>(n - i, keeplen - 1); j < n; j++)
        k = keepchar(k, static_cast<unsigned char>(p[j]));
}

std::ptrdiff_t
keepscan(const encoding &e, const char *p, std::size_t n, bool last, std::mbstate_t &ms, int &k)
{
    std::ptrdiff_t r = e.scan(e, p, n, last, ms, k);
    if (r > 0 && e.bytewise)
        findkeep(p, static_cast<std::size_t>(r), k);
    return r;
}

bool
keepahead(keepsearch &s, const char *p, std::size_t n, const char *end, std::uint64_t fill)
{
    if (s.fill != fill || !s.from || s.from > p || s.hit < p) {
        const char *h = findbytes(p, end - p, config::keep);
        s.from = p;
        s.hit = h ? h : end;
        s.fill = fill;
    }
    return s.hit < p + n;
}

/*
 * utf8scan --
 *
 *	UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates, nothing
 *	above U+10FFFF. Any other sequence, a stray continuation byte or 0xC0,
 *	0xC1, 0xF5-0xFF included, is invalid.
 */
std::ptrdiff_t
utf8scan(const encoding &, const char *s, std::size_t n, bool last, std::mbstate_t &, int &)
{
    auto p = reinterpret_cast<const unsigned char *>(s);
    std::size_t i = 0;

    for (;;) {
        i = skipascii(p, i, n);
        if (i >= n)
            break;
        unsigned c = p[i];
        unsigned lo = 0x80, hi = 0xBF;
        std::size_t len;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            lo = c == 0xE0 ? 0xA0 : lo;
            hi = c == 0xED ? 0x9F : hi;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            lo = c == 0xF0 ? 0x90 : lo;
            hi = c == 0xF4 ? 0x8F : hi;
        } else {
            return -1;
        }
        for (std::size_t j = 1; j < len; j++) {
            if (i + j >= n)
                return last ? -1 : static_cast<std::ptrdiff_t>(i);
            unsigned d = p[i + j];
            if (j == 1 ? d < lo || d > hi : d < 0x80 || d > 0xBF)
                return -1;
        }
        i += len;
    }
    return static_cast<std::ptrdiff_t>(n);
}

/* ASCII: every byte below 0x80, and no other. */
std::ptrdiff_t
asciiscan(const encoding &, const char *s, std::size_t n, bool, std::mbstate_t &, int &)
{
    if (skipascii(reinterpret_cast<const unsigned char *>(s), 0, n) != n)
        return -1;
    return static_cast<std::ptrdiff_t>(n);
}

/* A single-byte code page: the bytes e.valid marks, and no other. */
std::ptrdiff_t
tablescan(const encoding &e, const char *s, std::size_t n, bool, std::mbstate_t &, int &)
{
    auto p = reinterpret_cast<const unsigned char *>(s);
    for (std::size_t i = 0; i < n; i++) {
        if (!e.valid[p[i]])
            return -1;
    }
    return static_cast<std::ptrdiff_t>(n);
}
