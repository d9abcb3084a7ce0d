/*
 * filter_run.h --
 *
 *	The filter pass without the window: replaces the output, then copies
 *	into it every line of the log that holds config::keep, telling each
 *	line to one callback. All that Start calls.
 */

#pragma once

#include "config.h"
#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>

/* Called after every line with its number, from 1; false stops the pass (the window is gone). */
using progress = std::function<bool(std::uint64_t x)>;

/*
 * filter_run --
 *
 *	One pass from the log fnnm to newfnnm: removes a regular file (or a
 *	link to one) at newfnnm, creates it afresh, then opens fnnm and
 *	filters it. Anything else at newfnnm (a folder, a device, a link to
 *	either, a dangling link) fails the pass untouched, as does a newfnnm
 *	that is the log itself.
 *
 * Results:
 *	The number of lines read.
 *
 * Side effects:
 *	newfnnm holds the kept lines. A failed file operation throws
 *	std::system_error, bytes the code set does not define
 *	std::range_error, the message naming the path and the reason; the
 *	files are closed, the input first, and the output holds whole lines
 *	as filter_lines says.
 */
std::uint64_t filter_run(const std::filesystem::path &fnnm, const std::filesystem::path &newfnnm,
                         const progress &show);

/*
 * filter_lines --
 *
 *	A pass on two open files: in, read only forward (a pipe serves)
 *	through a buffer of cap bytes (64 at least), is split at LF, CR LF and
 *	lone CR; each line is decoded strictly in cs and, if it holds
 *	config::keep, appended to out ending in platform::eol (a last line
 *	without a line end gets none). No line is held whole if longer than
 *	the buffer. Kept lines are gathered up to gather bytes between writes.
 *	inname and outname are for reports.
 *
 * Results:
 *	The number of lines read; fewer when show asked to stop.
 *
 * Side effects:
 *	Throws as filter_run does. Returned or thrown, out holds the kept
 *	lines before the one that failed, whole, and nothing else (a failed
 *	write's gathered lines neither): out is cut back if need be, so it
 *	must be a regular file the pass created. Only if that cut fails may
 *	out end in part of a line, bytes of the log in order, and the report
 *	says so. A failure and one of cutting back after it are one report,
 *	the first first, of its kind; if that report cannot be made (no
 *	memory), the first is told alone.
 */
std::uint64_t filter_lines(std::FILE *in, const std::string &inname, std::FILE *out,
                           const std::string &outname, const platform::codeset &cs, std::size_t cap,
                           const progress &show, std::size_t gather = config::write_size);

/*
 * filter_abandon --
 *
 *	For a process that must end from inside a pass's progress callback
 *	(its display is gone): closes the input, writes the gathered kept
 *	lines, whole, and closes the output; nothing when no pass runs. The
 *	caller must then end the process, never return into the pass.
 *
 * Results:
 *	Empty, or why the gathered lines could not be written (the output then
 *	holds the lines written before, or as the reason says) or the output
 *	could not be closed.
 */
std::string filter_abandon();

/* Whether the core was built with its asserts, as every build with tests is. */
bool filter_asserts();
