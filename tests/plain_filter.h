// The plain filter, written as simply as it can be: what the filter pass
// must give for a log. A line ends at LF, CR LF or a lone CR, and the last
// one may have no line end; a line is kept if it holds "failed", byte for
// byte, and written with the native line end if it had one. The unit and
// fault tests and the fuzz target check the pass against it, the window
// tests through plain_filter.cpp, so it needs no test framework.

#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/* A line of the log as the plain filter sees it. */
struct plain_line {
    std::string text;  /* without its line end */
    bool ended;        /* it had a line end */
    std::size_t known; /* bytes read before its end is known; log size + 1: the end of the log */
};

/*
 * plain_lines --
 *
 *	Splits log into its lines.
 *
 * Results:
 *	The lines, in order; none for an empty log.
 */
inline std::vector<plain_line>
plain_lines(const std::string &log)
{
    std::vector<plain_line> v;
    std::size_t i = 0;
    while (i < log.size()) {
        std::size_t end = i;
        while (end < log.size() && log[end] != '\n' && log[end] != '\r')
            end++;
        plain_line l{log.substr(i, end - i), end < log.size(), 0};
        if (end == log.size()) {
            l.known = log.size() + 1;
            i = end;
        } else if (log[end] == '\n') {
            l.known = end + 1;
            i = end + 1;
        } else if (end + 1 == log.size()) {
            l.known = log.size() + 1; /* a CR at the end: is an LF coming? */
            i = end + 1;
        } else {
            l.known = end + 2;
            i = end + (log[end + 1] == '\n' ? 2 : 1);
        }
        v.push_back(l);
    }
    return v;
}

/*
 * plain_keeps --
 *
 *	Says whether a line's text keeps it.
 */
inline bool
plain_keeps(const std::string &text)
{
    return text.find("failed") != std::string::npos;
}

/*
 * plain_written --
 *
 *	What is written of a kept line: its text, and the native line end if
 *	it had one.
 */
inline std::string
plain_written(const plain_line &l)
{
    return l.text + (l.ended ? std::string(platform::eol) : "");
}

/*
 * reference --
 *
 *	The kept lines among the first n lines of s, as a pass writes them.
 *
 * Results:
 *	The output; count, if given, gets the number of lines taken (n at
 *	most).
 */
inline std::string
reference(const std::string &s, std::uint64_t n = UINT64_MAX, std::uint64_t *count = nullptr)
{
    std::string out;
    std::uint64_t x = 0;
    for (const plain_line &l : plain_lines(s)) {
        if (x == n)
            break;
        x++;
        if (plain_keeps(l.text))
            out += plain_written(l);
    }
    if (count)
        *count = x;
    return out;
}
