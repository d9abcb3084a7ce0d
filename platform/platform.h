/*
 * platform.h --
 *
 *	What differs between Windows and POSIX: the narrow text encoding of
 *	the logs, the native line end, opening, testing and removing files,
 *	paths and standard output, and handing an address to the browser.
 *	posix.cpp and windows.cpp implement it; the encoding scanners both
 *	share are in logfilter/encoding.cpp.
 */

#pragma once

#include "logfilter/encoding.h"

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
 * narrow --
 *
 *	The platform's narrow text encoding as it is now (the locale's
 *	codeset on POSIX, the ANSI code page on Windows): its scanner, chosen
 *	once, and its name for reports, which narrowname gives alone.
 */
encoding narrow();
std::string narrowname();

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

/* Cuts a file to a size; false and errno on failure. */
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
 * openaddress --
 *
 *	Hands an address to the user's default web browser, asking for a new
 *	window, without waiting and without a shell. Failure is silent.
 */
void openaddress(const char *url);

} // namespace platform
