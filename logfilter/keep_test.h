/*
 * keep_test.h --
 *
 *	The one place that says what a kept line is: one that holds
 *	config::keep, case and all, anywhere. The line is decoded strictly in
 *	the log's code set and matched on characters, since in a multibyte
 *	code set a letter's byte can be the second half of another character.
 *	Fed a line piece by piece.
 */

#pragma once

#include "config.h"
#include "line_reader.h"
#include "platform/platform.h"

#include <cstddef>
#include <cwchar>
#include <string_view>

inline constexpr std::string_view keepword = config::keep;
inline constexpr int keeplen = static_cast<int>(keepword.size());

/*
 * keepwordfits --
 *
 *	What the match relies on: printable ASCII, so each byte is its own
 *	character in the code sets read byte by byte, and no line end; no
 *	character twice, so a broken match can only start again at the
 *	character that broke it.
 */
constexpr bool
keepwordfits(std::string_view w)
{
    if (w.empty())
        return false;
    for (std::size_t i = 0; i < w.size(); i++) {
        if (w[i] < 0x20 || w[i] > 0x7e)
            return false;
        for (std::size_t j = 0; j < i; j++) {
            if (w[j] == w[i])
                return false;
        }
    }
    return true;
}
static_assert(keepwordfits(keepword), "the keep word must be printable ASCII, each letter once");

/* The test of one line at a time; 0 <= k <= keeplen (consistent() in keep_test.cpp). */
struct keeptest {
    platform::codeset cs; /* the log's code set */
    std::mbstate_t ms{};  /* multibyte: the shift state inside the line */
    int k = 0;            /* the line so far ends with keepword[0, k); keeplen: holds it */
};

/*
 * What feed makes of a piece pc; -1 <= used <= pc.n (feed asserts it): the
 * caller gives the pc.n - used bytes after used back to the reader.
 */
struct fed {
    std::ptrdiff_t used; /* bytes of the piece that are whole characters; -1: no text */
    bool keep;           /* the line up to there holds the keep word */
};

/* A test of lines in the code set cs. */
keeptest starttest(const platform::codeset &cs);

/*
 * feed --
 *
 *	Decodes the next piece of a line strictly and carries the match over
 *	it; a first piece starts a new line. When pc is not its line's last
 *	piece, a character cut off at its end is not used: the caller hands
 *	those bytes in again at the start of the next piece. When it is the
 *	last, a cut-off character is invalid.
 *
 * Results:
 *	As fed says; keep is final when pc is the last piece.
 */
fed feed(keeptest &t, const piece &pc);
