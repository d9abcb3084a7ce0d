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

/*
 * progress --
 *
 *	Called after every line with its number, counted from 1. Returns
 *	false when the pass must stop: whoever shows the progress is gone.
 */
using progress = std::function<bool(std::uint64_t x)>;

/*
 * filter_run --
 *
 *	One pass from the log fnnm to the output newfnnm: removes a regular
 *	file (or a link to one) at newfnnm, creates newfnnm afresh, and only
 *	then opens fnnm and filters it. Anything else at newfnnm (a folder, a
 *	device, a link to either, or a link that leads nowhere) is left
 *	alone and the pass fails. A newfnnm that is the log itself, through
 *	a link or otherwise, fails the pass before anything is touched.
 *
 * Results:
 *	The number of lines read.
 *
 * Side effects:
 *	newfnnm holds the kept lines. On failure, std::system_error (a file
 *	operation) or std::range_error (bytes the encoding does not define)
 *	is thrown, its message naming the path and the reason; the files are
 *	closed, the input first, and the output holds whole lines only,
 *	unless it could not be cut back to them: the report then says so
 *	(filter_lines below).
 */
std::uint64_t filter_run(const std::filesystem::path &fnnm, const std::filesystem::path &newfnnm,
                         const progress &show);

/*
 * filter_lines --
 *
 *	The core of a pass on two open files: in is read to its end through a
 *	buffer of cap bytes (64 at least) and split into lines at LF, CR LF
 *	and lone CR; each line is decoded strictly in cs and, if it holds
 *	"failed", appended to out with platform::eol as its line end (a last
 *	line without one gets none). in is only read forward, so it may be a
 *	pipe; a line longer than the buffer is never held whole. Kept lines
 *	are gathered up to gather bytes between writes. inname and outname
 *	only name the files in reports.
 *
 * Results:
 *	The number of lines read; fewer when show asked to stop.
 *
 * Side effects:
 *	Throws as filter_run does. Whether it returns or throws, out then
 *	holds the kept lines among the lines before the one that failed,
 *	whole, and nothing else (when a write fails, the lines gathered for
 *	it are not there either); out is cut back if need be, so it must be
 *	a regular file that the pass created. Only when that cut fails too
 *	may out end in part of a line, bytes of the log in their order, and
 *	the report then says so (line_writer.h). A failure that ends the
 *	pass and one of leaving out whole after it are told in one report,
 *	the first first, of the first one's kind; when that report cannot be
 *	made (memory runs out), the first failure is told alone.
 */
std::uint64_t filter_lines(std::FILE *in, const std::string &inname, std::FILE *out,
                           const std::string &outname, const platform::codeset &cs, std::size_t cap,
                           const progress &show, std::size_t gather = config::write_size);

/*
 * filter_abandon --
 *
 *	For a process that must end at once from inside the progress callback
 *	of a running pass, without returning into it (its display is gone):
 *	closes the pass's input, writes the kept lines it has gathered, whole,
 *	and closes its output. Does nothing when no pass runs.
 *
 * Results:
 *	Empty, or the reason the gathered lines could not be written (the
 *	output then holds the whole lines written before, or as the reason
 *	says when it could not be cut back to them) or the output could not
 *	be closed.
 *
 * Side effects:
 *	The pass's files are closed under it: the caller must end the process
 *	and never return into the pass.
 */
std::string filter_abandon();

/* Whether the core was built with its asserts, as every build with tests is. */
bool filter_asserts();
