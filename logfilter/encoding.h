/*
 * encoding.h --
 *
 *	The narrow text encoding of a log, as one value chosen when a pass
 *	starts (the platform layer's narrow() makes it): its strict scanner,
 *	whether every byte below 0x80 is a character of its own, and its name
 *	for reports. Beside it the keep test, the one place that says what
 *	holding "failed" means: keepchar for encodings decoded character by
 *	character, and the byte-wise searches, findkeep and keepahead, that
 *	give the same answer where every byte below 0x80 is a character.
 */

#pragma once

#include "config.h"

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string>
#include <string_view>

struct encoding;

/* How many characters "failed" has. */
inline constexpr int keeplen = sizeof config::keep - 1;

/*
 * scanfn --
 *
 *	Decodes a piece of one line strictly: p[0..n) holds the bytes that
 *	follow what earlier calls for the same line consumed; ms carries the
 *	decoder's shift state, zeroed for a new line. A scanner of an
 *	encoding that is not bytewise also runs keepchar over every character
 *	it decodes, carrying the match in k; a bytewise one leaves k alone
 *	(keepscan tests its bytes).
 *
 * Results:
 *	The count of bytes consumed: whole characters only. When last is
 *	false a character cut off at p[n] is left for the next call; when it
 *	is true the piece ends the line and a cut-off character is invalid.
 *	-1 if the bytes are no valid text of the encoding.
 */
using scanfn = std::ptrdiff_t (*)(const encoding &e, const char *p, std::size_t n, bool last,
                                  std::mbstate_t &ms, int &k);

struct encoding {
    scanfn scan;
    bool bytewise;    /* every byte below 0x80 is a character of its own */
    std::string name; /* for reports: "UTF-8", "ISO-8859-1", "cp1252", ... */
    bool valid[256];  /* tablescan: the bytes that are characters */
    unsigned cp;      /* the code page a platform scanner decodes, if any */
};

/* Scanners every platform shares. */
std::ptrdiff_t utf8scan(const encoding &e, const char *p, std::size_t n, bool last,
                        std::mbstate_t &ms, int &k);
std::ptrdiff_t asciiscan(const encoding &e, const char *p, std::size_t n, bool last,
                         std::mbstate_t &ms, int &k);
std::ptrdiff_t tablescan(const encoding &e, const char *p, std::size_t n, bool last,
                         std::mbstate_t &ms, int &k);

/* UTF-8 and ASCII as values; a single-byte table is filled by the platform. */
extern const encoding utf8enc;
extern const encoding asciienc;

/*
 * keepchar --
 *
 *	The match of "failed" carried over one more character c (its code, or
 *	-1 for one that is no ASCII letter): k is how many characters of the
 *	word the text so far ends with, or keeplen once the word was seen.
 *	The word's letters all differ, so a broken match can only start again
 *	at c.
 */
inline int
keepchar(int k, long c)
{
    if (k == keeplen)
        return k;
    if (c == static_cast<unsigned char>(config::keep[k]))
        return k + 1;
    return c == static_cast<unsigned char>(config::keep[0]) ? 1 : 0;
}

/* The first place of what in p[0..n), or nullptr. */
const char *findbytes(const char *p, std::size_t n, std::string_view what);

/*
 * findkeep --
 *
 *	keepchar over every byte of p[0..n), for bytewise encodings, done with
 *	a byte search: the same k comes out.
 */
void findkeep(const char *p, std::size_t n, int &k);

/*
 * keepscan --
 *
 *	The keep test of a piece of a line: decodes it with e's scanner and
 *	carries the match k over the bytes consumed, as scanfn says.
 *
 * Results:
 *	As scanfn.
 */
std::ptrdiff_t keepscan(const encoding &e, const char *p, std::size_t n, bool last,
                        std::mbstate_t &ms, int &k);

/*
 * keepahead --
 *
 *	For bytewise encodings, the "failed" test of a line that lies whole
 *	in the read buffer, p[0..n), where the buffer's data go on to end:
 *	the word is looked for over everything from p to end at once, and the
 *	place found is kept in s for the lines that follow while the buffer
 *	holds the same data (the same fill). The word holds no line end, so a
 *	place inside p[0..n) is in the line. The caller still decodes the line.
 *
 * Results:
 *	true if the line holds "failed".
 */
struct keepsearch {
    const char *from = nullptr; /* looked for from here ... */
    const char *hit = nullptr;  /* ... and found here, or at the data's end */
    std::uint64_t fill = 0;     /* in this fill of the buffer */
};
bool keepahead(keepsearch &s, const char *p, std::size_t n, const char *end, std::uint64_t fill);
