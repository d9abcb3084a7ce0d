/*
 * encoding.h --
 *
 *	Strict checks of a log's text in the code sets where each byte below
 *	0x80 is its own ASCII character: UTF-8, ASCII, single-byte code pages.
 *	(A multibyte code set is decoded by the keep test, through
 *	platform::decodechar.)
 */

#pragma once

#include "platform/platform.h"

#include <cstddef>

/*
 * UTF-8 and ASCII for the tests, as currentcodeset gives them on POSIX.
 * (Windows gives UTF-8 as "cp65001" and never ASCII, a single-byte code
 * page there.)
 */
extern const platform::codeset utf8set;
extern const platform::codeset asciiset;

/*
 * utf8scan, asciiscan, tablescan --
 *
 *	Check p[0, n), a piece of a line after what earlier calls took.
 *	utf8scan: RFC 3629 (no overlong forms, surrogates or code above
 *	U+10FFFF). asciiscan: bytes below 0x80. tablescan: cs.defined's bytes.
 *
 * Results:
 *	The bytes that are whole characters (a UTF-8 character cut off at
 *	p[n] is left for the next call unless last, when it is invalid); -1
 *	for invalid text.
 */
std::ptrdiff_t utf8scan(const char *p, std::size_t n, bool last);
std::ptrdiff_t asciiscan(const char *p, std::size_t n);
std::ptrdiff_t tablescan(const platform::codeset &cs, const char *p, std::size_t n);
