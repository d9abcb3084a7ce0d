/*
 * encoding.h --
 *
 *	Strict checks of a log's text in the code sets where every byte below
 *	0x80 is an ASCII character of its own (UTF-8, ASCII, single-byte code
 *	pages), and those code sets as values for the tests. A multibyte code
 *	set is decoded a character at a time by the keep test itself
 *	(keep_test.cpp), through platform::decodechar.
 */

#pragma once

#include "platform/platform.h"

#include <cstddef>

/*
 * UTF-8 and ASCII as values for the tests, as platform::currentcodeset
 * gives them on POSIX, named as the locale names them. On Windows it
 * gives UTF-8 as "cp65001", with that code page, and never ASCII: the
 * ASCII code page there is one more single-byte code page.
 */
extern const platform::codeset utf8set;
extern const platform::codeset asciiset;

/*
 * utf8scan, asciiscan, tablescan --
 *
 *	Check p[0, n), a piece of one line that follows what earlier calls
 *	for the same line took. utf8scan: UTF-8 as RFC 3629 defines it (no
 *	overlong forms, no surrogates, nothing above U+10FFFF). asciiscan:
 *	the bytes below 0x80. tablescan: the bytes cs.defined marks.
 *
 * Results:
 *	The count of bytes that are whole characters: when last is false, a
 *	UTF-8 character cut off at p[n] is left for the next call; when it is
 *	true, the piece ends the line and a cut-off character is invalid. -1
 *	if the bytes are no valid text.
 */
std::ptrdiff_t utf8scan(const char *p, std::size_t n, bool last);
std::ptrdiff_t asciiscan(const char *p, std::size_t n);
std::ptrdiff_t tablescan(const platform::codeset &cs, const char *p, std::size_t n);
