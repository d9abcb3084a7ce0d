/*
 * filter_run.cpp --
 *
 *	The filter pass; start reading at filter_run. filter_lines is the
 *	loop: the reader's next piece (line_reader), fed to the keep test
 *	(keep_test), written or ended by the writer (line_writer), the line
 *	counted and shown.
 */

#include "filter_run.h"

#include "keep_test.h"
#include "line_reader.h"
#include "line_writer.h"

#include <cerrno>
#include <exception>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace
{

/* The files of the pass that is running, for filter_abandon. */
struct openpass {
    std::FILE *in;
    linewriter *w;
};
openpass *thepass; /* null while no pass runs */

/*
 * Throws the failure e of what ("cannot open", ...) on the file path. e
 * is read from errno by the caller right after the call that failed:
 * making path may allocate, and an allocation may change errno.
 */
[[noreturn]] void
fileerror(int e, const char *what, const std::string &path)
{
    throw std::system_error(e, std::generic_category(), std::string(what) + " \"" + path + "\"");
}

/*
 * bothfailed --
 *
 *	The pass failed with first, then cutting the output back failed too:
 *	one report of both, first first, of first's kind (std::range_error,
 *	std::system_error with then's error, else std::runtime_error); null
 *	when it cannot be made (no memory): first is then told alone.
 */
std::exception_ptr
bothfailed(const std::exception &first, const std::system_error &then) noexcept
{
    try {
        /* then's text without the ": <reason>" that system_error adds */
        std::string t = then.what(), why = ": " + then.code().message();
        if (t.size() >= why.size() && t.compare(t.size() - why.size(), why.size(), why) == 0)
            t.resize(t.size() - why.size());
        std::string both = std::string(first.what()) + "; then " + then.what();
        if (dynamic_cast<const std::range_error *>(&first))
            return std::make_exception_ptr(std::range_error(both));
        if (dynamic_cast<const std::system_error *>(&first))
            return std::make_exception_ptr(
                std::system_error(then.code(), std::string(first.what()) + "; then " + t));
        return std::make_exception_ptr(std::runtime_error(both));
    } catch (...) {
        return nullptr;
    }
}

} // namespace

std::uint64_t
filter_lines(std::FILE *in, const std::string &inname, std::FILE *out, const std::string &outname,
             const platform::codeset &cs, std::size_t cap, const progress &show, std::size_t gather)
{
    linereader r = startreader(in, inname, cap);
    keeptest t = starttest(cs);
    linewriter w = startwriter(out, outname, gather);
    openpass me{in, &w};
    std::unique_ptr<openpass *, void (*)(openpass **)> mark(&thepass,
                                                            [](openpass **p) { *p = nullptr; });
    thepass = &me;
    std::uint64_t x = 0;

    try {
        for (piece pc; nextpiece(r, pc);) {
            fed f = feed(t, pc);
            if (f.used < 0) {
                throw std::range_error("cannot read line " + std::to_string(pc.line) + " of \"" +
                                       inname + "\": it is not valid " + cs.name + " text");
            }
            if (!pc.last) {
                /* A long line: its pieces go out as they come. */
                writepiece(w, pc.p, static_cast<std::size_t>(f.used));
                giveback(r, pc.n - static_cast<std::size_t>(f.used));
                continue;
            }
            if (!pc.first) {
                writepiece(w, pc.p, pc.n);
                endpieces(w, f.keep, pc.eol);
            } else if (f.keep) {
                writeline(w, pc.p, pc.n, pc.eol);
            }
            x = pc.line;
            if (!show(x))
                break;
        }
        endwriter(w, false);
    } catch (const std::exception &first) {
        std::exception_ptr both;
        try {
            endwriter(w, true);
        } catch (const std::system_error &then) {
            both = bothfailed(first, then);
        } catch (...) {
            /* Not a file's failure (memory ran out telling it): first is told alone. */
        }
        if (both)
            std::rethrow_exception(both);
        throw;
    } catch (...) {
        endwriter(w, true);
        throw;
    }
    return x;
}

std::uint64_t
filter_run(const fs::path &fnnm, const fs::path &newfnnm, const progress &show)
{
    if (platform::samefile(fnnm, newfnnm)) {
        throw std::system_error(std::make_error_code(std::errc::file_exists),
                                "will not replace \"" + platform::narrowpath(newfnnm) +
                                    "\", it is the log \"" + platform::narrowpath(fnnm) +
                                    "\" itself");
    }
    if (std::error_code ec = platform::removeregular(newfnnm))
        throw std::system_error(ec, "cannot remove \"" + platform::narrowpath(newfnnm) + "\"");

    platform::file out = platform::createoutput(newfnnm);
    if (!out) {
        int e = errno; /* before the path is made, which may allocate */
        fileerror(e, "cannot create", platform::narrowpath(newfnnm));
    }
    platform::file in = platform::openinput(fnnm);
    if (!in) {
        int e = errno;
        fileerror(e, "cannot open", platform::narrowpath(fnnm));
    }

    std::uint64_t x =
        filter_lines(in.get(), platform::narrowpath(fnnm), out.get(), platform::narrowpath(newfnnm),
                     platform::currentcodeset(), config::read_size, show);
    in.reset();
    if (std::fclose(out.release()) != 0) {
        int e = errno;
        fileerror(e, "cannot write to", platform::narrowpath(newfnnm));
    }
    return x;
}

std::string
filter_abandon()
{
    openpass *p = thepass;
    if (!p)
        return {};
    thepass = nullptr;
    std::string why;
    std::fclose(p->in); /* only read: its close loses nothing */
    try {
        endwriter(*p->w, true);
    } catch (const std::exception &e) {
        why = e.what();
    }
    if (std::fclose(p->w->out) != 0) {
        int e = errno;
        if (why.empty())
            why = std::system_error(e, std::generic_category(),
                                    "cannot write to \"" + p->w->name + "\"")
                      .what();
    }
    return why;
}

bool
filter_asserts()
{
#ifdef NDEBUG
    return false;
#else
    return true;
#endif
}
