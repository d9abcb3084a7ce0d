/*
 * encoding.cpp --
 *
 *	Strict checks of UTF-8, ASCII and single-byte code pages. Text is
 *	mostly ASCII, so the UTF-8 and ASCII checks first skip bytes below
 *	0x80 eight at a time; the single-byte check looks each byte up in its
 *	code page's table.
 */

#include "encoding.h"

#include <cstdint>
#include <cstring>

const platform::codeset utf8set = {platform::codekind::utf8, "UTF-8", {}, 0};
const platform::codeset asciiset = {platform::codekind::ascii, "ANSI_X3.4-1968", {}, 0};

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

/*
 * utf8scan --
 *
 *	Any sequence RFC 3629 does not define, a stray continuation byte or
 *	0xC0, 0xC1, 0xF5-0xFF included, is invalid.
 */
std::ptrdiff_t
utf8scan(const char *s, std::size_t n, bool last)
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
asciiscan(const char *s, std::size_t n)
{
    if (skipascii(reinterpret_cast<const unsigned char *>(s), 0, n) != n)
        return -1;
    return static_cast<std::ptrdiff_t>(n);
}

/* A single-byte code page: the bytes cs.defined marks, and no other. */
std::ptrdiff_t
tablescan(const platform::codeset &cs, const char *s, std::size_t n)
{
    auto p = reinterpret_cast<const unsigned char *>(s);
    for (std::size_t i = 0; i < n; i++) {
        if (!cs.defined[p[i]])
            return -1;
    }
    return static_cast<std::ptrdiff_t>(n);
}
