/*
 * platform.h --
 *
 *	What differs between Windows and POSIX: the narrow text encoding of
 *	the logs, the native line end, opening, testing and removing files,
 *	paths and standard output, and handing an address to the browser.
 *	posix.cpp and windows.cpp implement it; narrow.cpp holds the
 *	encoding scanners both share.
 */

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace platform
{

/* The line end every kept line is written with. */
#ifdef _WIN32
inline constexpr std::string_view eol = "\r\n";
#else
inline constexpr std::string_view eol = "\n";
#endif

/*
 * start --
 *
 *	Process-wide set-up, before anything else runs: the locale from the
 *	user's settings (POSIX), a closed pipe on standard output or error
 *	is not fatal (POSIX), where the toolkit's script library lies
 *	(Windows).
 */
void start();

/*
 * scanfn --
 *
 *	Scans a piece of one line in the narrow encoding: p[0..n) holds the
 *	bytes that follow what earlier calls for the same line consumed. ms
 *	and k carry the decoder's shift state and how many characters of
 *	"failed" the line ended with so far; both start zeroed for a line. k
 *	becomes 6 once the line holds "failed", as whole characters, and stays
 *	so.
 *
 * Results:
 *	The count of bytes consumed: whole characters only. When last is
 *	false a character cut off at p[n] is left for the next call; when it
 *	is true the piece ends the line and a cut-off character is invalid.
 *	-1 if the bytes are no valid text of the encoding.
 */
using scanfn = std::ptrdiff_t (*)(const char *p, std::size_t n, bool last, std::mbstate_t &ms,
                                  int &k);

/*
 * narrow --
 *
 *	The scanner of the platform's narrow text encoding as it is now (the
 *	locale's codeset on POSIX, the ANSI code page on Windows), and its
 *	name for reports.
 */
scanfn narrow();
std::string narrowname();

/* Scanners every platform shares; narrow() picks among them. */
std::ptrdiff_t utf8scan(const char *p, std::size_t n, bool last, std::mbstate_t &ms, int &k);
std::ptrdiff_t asciiscan(const char *p, std::size_t n, bool last, std::mbstate_t &ms, int &k);
std::ptrdiff_t tablescan(const char *p, std::size_t n, bool last, std::mbstate_t &ms, int &k);
extern bool tablevalid[256]; /* which bytes tablescan accepts */

/* The first place of what in p[0..n), or nullptr. */
const char *findbytes(const char *p, std::size_t n, std::string_view what);

/*
 * findkeep --
 *
 *	The byte-wise "failed" test for encodings where every byte below 0x80
 *	is a character of its own (ASCII, UTF-8, single-byte code pages).
 *	Continues the match of k characters, as scanfn describes.
 */
void findkeep(const char *p, std::size_t n, int &k);

/* Files: opened in binary mode, closed by their deleter. */
using file = std::unique_ptr<std::FILE, int (*)(std::FILE *)>;

/*
 * openinput --
 *
 *	Opens an existing file for reading, without locking out other
 *	readers and writers. createoutput creates a new file for appending;
 *	it fails if anything at all, a link included, is at the path, and
 *	never writes through a link. Both return an empty file and set errno
 *	on failure.
 */
file openinput(const std::filesystem::path &p);
file createoutput(const std::filesystem::path &p);

/* Sets the read position, cuts a file to a size; false and errno on failure. */
bool seekto(std::FILE *f, std::uint64_t off);
bool truncateto(std::FILE *f, std::uint64_t size);

/*
 * topath, tonarrow --
 *
 *	A path as the toolkit gives it (UTF-8) as the file system's path, and
 *	as narrow text for standard output.
 */
std::filesystem::path topath(std::string_view utf8);
std::string tonarrow(std::string_view utf8);

/*
 * serveevents --
 *
 *	Serves every pending event of the window system (redraws, geometry,
 *	clicks, keys and the actions they run) until none is left, without
 *	waiting for more.
 */
void serveevents();

/*
 * openaddress --
 *
 *	Hands an address to the user's default web browser, asking for a new
 *	window, without waiting and without a shell. Failure is silent.
 */
void openaddress(const char *url);

} // namespace platform
