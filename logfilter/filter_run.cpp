/*
 * filter_run.cpp --
 *
 *	The filter pass, start reading at filter_run. A pass is three parts
 *	and a loop: the line reader (line_reader.cpp) hands out each line of
 *	the log, in pieces if it is longer than its buffer; the keep test
 *	(encoding.cpp) decodes it strictly and looks for "failed"; the line
 *	writer (line_writer.cpp) is the only one that writes the output.
 *	filter_lines is the loop between them: next line, test it, keep it or
 *	not, count it, show it.
 */

#include "filter_run.h"

#include "line_reader.h"
#include "line_writer.h"

#include <memory>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace
{

/* The pass that is running, for filter_abandon. */
struct running {
    std::FILE *in;
    linewriter *w;
};
running *current;

/* A path as UTF-8 text, for reports. */
std::string
shown(const fs::path &p)
{
    auto u = p.u8string();
    return std::string(u.begin(), u.end());
}

[[noreturn]] void
fail(int e, const char *what, const std::string &name)
{
    throw std::system_error(e, std::generic_category(), std::string(what) + " \"" + name + "\"");
}

/*
 * test --
 *
 *	The keep test of one piece: decodes it and carries the match k on. A
 *	line that lies whole in the buffer, in an encoding where every byte
 *	below 0x80 is a character, is only decoded: "failed" is looked for
 *	over the rest of the buffer at once, as grep does, and the place found
 *	serves the lines after it too.
 *
 * Results:
 *	The bytes used, as scanfn says; -1 for bytes that are no text.
 */
std::ptrdiff_t
test(const encoding &enc, const linereader &r, const piece &pc, keepsearch &ks, std::mbstate_t &ms,
     int &k)
{
    if (!(enc.bytewise && pc.first && pc.last))
        return keepscan(enc, pc.p, pc.n, pc.last, ms, k);
    std::ptrdiff_t used = enc.scan(enc, pc.p, pc.n, true, ms, k);
    k = keepahead(ks, pc.p, pc.n, pc.end, r.fill) ? keeplen : 0;
    return used;
}

} // namespace

std::uint64_t
filter_lines(std::FILE *in, const std::string &inname, std::FILE *out, const std::string &outname,
             const encoding &enc, std::size_t cap, const progress &show, std::size_t gather)
{
    linereader r = startreader(in, inname, cap);
    linewriter w = startwriter(out, outname, gather);
    running me{in, &w};
    std::unique_ptr<running *, void (*)(running **)> mark(&current,
                                                          [](running **c) { *c = nullptr; });
    current = &me;
    keepsearch ks;
    std::mbstate_t ms{};
    int k = 0;
    std::uint64_t x = 0;

    try {
        for (piece pc; nextpiece(r, pc);) {
            if (pc.first) {
                ms = std::mbstate_t{};
                k = 0;
            }
            std::ptrdiff_t used = test(enc, r, pc, ks, ms, k);
            if (used < 0) {
                throw std::range_error("cannot read line " + std::to_string(pc.line) + " of \"" +
                                       inname + "\": it is not valid " + enc.name + " text");
            }
            if (!pc.last) {
                /* A long line: its pieces go out as they come. */
                writepiece(w, pc.p, used);
                giveback(r, pc.n - used);
                continue;
            }
            x = pc.line;
            if (!pc.first) {
                writepiece(w, pc.p, pc.n);
                endpieces(w, k == keeplen, pc.eol);
            } else if (k == keeplen) {
                writeline(w, pc.p, pc.n, pc.eol);
            }
            if (!show(x))
                break;
        }
        endwriter(w, false);
    } catch (...) {
        endwriter(w, true); /* if this fails too, its report goes instead */
        throw;
    }
    return x;
}

std::uint64_t
filter_run(const fs::path &fnnm, const fs::path &newfnnm, const progress &show)
{
    std::error_code ec;

    if (fs::equivalent(fnnm, newfnnm, ec)) {
        throw std::system_error(std::make_error_code(std::errc::file_exists),
                                "will not replace \"" + shown(newfnnm) + "\", it is the log \"" +
                                    shown(fnnm) + "\" itself");
    }
    if (fs::is_regular_file(newfnnm, ec) && !fs::remove(newfnnm, ec) && ec)
        throw std::system_error(ec, "cannot remove \"" + shown(newfnnm) + "\"");

    platform::file out = platform::createoutput(newfnnm);
    if (!out)
        fail(errno, "cannot create", shown(newfnnm));
    platform::file in = platform::openinput(fnnm);
    if (!in)
        fail(errno, "cannot open", shown(fnnm));

    std::uint64_t x = filter_lines(in.get(), shown(fnnm), out.get(), shown(newfnnm),
                                   platform::narrow(), config::read_size, show);
    in.reset();
    if (std::fclose(out.release()) != 0)
        fail(errno, "cannot write to", shown(newfnnm));
    return x;
}

std::string
filter_abandon()
{
    running *p = current;
    if (!p)
        return {};
    current = nullptr;
    std::string why;
    std::fclose(p->in);
    try {
        endwriter(*p->w, true);
    } catch (const std::exception &e) {
        why = e.what();
    }
    std::fclose(p->w->out);
    return why;
}
