// Fuzz target for the filter core, with failing reads and writes. The
// input starts with nine bytes that set up the run, the rest is the log:
//   0, 1  the read size (64 and up); the top bit of 1 asks for a buffered
//         log stream
//   2     the line at which the progress callback asks to stop (0: never)
//   3     bit 0: the log comes through a pipe, not a file in memory;
//         bit 1: a read fails at the offset in 4, 5;
//         bit 2: the output cannot grow beyond the size in 6, 7 (a
//         file-size limit, so the write fails in the kernel)
//   4, 5  where the read fails, taken modulo the log's size + 1
//   6, 7  the output's size limit
//   8     how many bytes of kept lines are gathered between writes
// filter_lines, with the UTF-8 scanner, must give what the plain filter
// (tests/plain_filter.h, with the failures below) gives for the same
// bytes: the same kept lines, the same line count, the progress numbers
// 1, 2, 3, ... and the right report. A read that fails leaves the kept
// lines among those read whole before it; a write that fails leaves whole
// kept lines from the start and no more than the limit.

#include "failing_read.h"
#include "logfilter/encoding.h"
#include "logfilter/filter_run.h"
#include "plain_filter.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

[[noreturn]] void
broken(const char *what)
{
    std::fprintf(stderr, "filter_lines: %s\n", what);
    std::abort();
}

/*
 * validutf8 --
 *
 *	Decodes s code point by code point and says whether it is UTF-8 as
 *	RFC 3629 has it: shortest form only, no surrogates, nothing above
 *	U+10FFFF.
 */
bool
validutf8(const std::string &s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = s[i];
        std::size_t len;
        std::uint32_t cp;
        if (c < 0x80) {
            len = 1;
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > s.size())
            return false;
        for (std::size_t j = 1; j < len; j++) {
            unsigned char d = s[i + j];
            if ((d & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (d & 0x3F);
        }
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

struct expected {
    std::vector<std::string> kept; // the kept lines, in order
    std::uint64_t x = 0;           // lines handled
    std::string report;            // how the report starts, "" for none
    std::string other;             // another report that is right too, or ""
};

/*
 * plainfilter --
 *
 *	What a pass over log must do: it stops after line stop (when not 0),
 *	at the first line that is not UTF-8 (reported), or where a read fails
 *	(at byte failat, unless it is npos): every line whose end was read
 *	before it is handled, and the failure is reported. A line that is not
 *	UTF-8 and was not read whole may be reported as either.
 */
expected
plainfilter(const std::string &log, std::uint64_t stop, std::size_t failat)
{
    expected e;
    for (const plain_line &l : plain_lines(log)) {
        const bool valid = validutf8(l.text);
        if (failat != std::string::npos && l.known > failat) {
            e.report = "cannot read \"in\"";
            if (!valid)
                e.other = "cannot read line " + std::to_string(e.x + 1) + " ";
            return e;
        }
        if (!valid) {
            e.report = "cannot read line " + std::to_string(e.x + 1) + " ";
            return e;
        }
        e.x++;
        if (plain_keeps(l.text))
            e.kept.push_back(plain_written(l));
        if (e.x == stop)
            return e;
    }
    if (failat != std::string::npos)
        e.report = "cannot read \"in\""; /* the end of the log is never seen */
    return e;
}

/* An anonymous file in memory holding s. */
int
memfd(const std::string &s)
{
    int fd = memory_file(s);
    if (fd < 0)
        broken("no memfd");
    return fd;
}

std::string
contents(std::FILE *f)
{
    std::fflush(f);
    std::string s;
    char buf[4096];
    off_t off = 0;
    for (ssize_t n; (n = pread(fileno(f), buf, sizeof buf, off)) > 0; off += n)
        s.append(buf, n);
    return s;
}

} // namespace

extern "C" int
LLVMFuzzerInitialize(int *, char ***)
{
    std::signal(SIGPIPE, SIG_IGN); /* the feeder of a pipe that is closed early */
    if (!filter_asserts())
        broken("the core was built with NDEBUG: its asserts would not run");
    return 0;
}

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 9)
        return 0;
    const std::size_t cap = 64 + (data[0] | data[1] << 8) % 2048;
    const bool buffered = data[1] & 0x80;
    const std::uint64_t stop = data[2];
    const bool piped = data[3] & 1;
    const std::string log(reinterpret_cast<const char *>(data + 9), size - 9);
    const std::size_t failat =
        data[3] & 2 ? (data[4] | data[5] << 8) % (log.size() + 1) : std::string::npos;
    const bool limited = data[3] & 4;
    const std::size_t limit = data[6] | data[7] << 8;
    const std::size_t gather = 1 + data[8] * 8u;
    const expected want = plainfilter(log, stop, failat);

    /* The log: a file in memory or a pipe fed by a thread. */
    int fd;
    std::thread feeder;
    if (piped) {
        int p[2];
        if (pipe(p) != 0)
            broken("no pipe");
        feeder = std::thread([log, w = p[1]] {
            for (std::size_t i = 0; i < log.size();) {
                ssize_t n = write(w, log.data() + i, std::min<std::size_t>(log.size() - i, 777));
                if (n <= 0)
                    break; /* the reader has gone */
                i += static_cast<std::size_t>(n);
            }
            close(w);
        });
        fd = p[0];
    } else {
        fd = memfd(log);
    }
    std::FILE *in;
    if (failat != std::string::npos)
        in = failing_stream(fd, failat);
    else
        in = fdopen(fd, "rb");
    if (!in)
        broken("no stream for the log");
    if (!buffered)
        std::setvbuf(in, nullptr, _IONBF, 0); /* as the program opens a log */
    std::FILE *out = fdopen(memfd(""), "ab");
    if (!out)
        broken("no stream for the output");
    std::setvbuf(out, nullptr, _IONBF, 0);

    /* libFuzzer takes SIGXFSZ for a crash: here a write beyond the limit must just fail. */
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    auto xfsz = std::signal(SIGXFSZ, SIG_IGN);
    if (limited) {
        rlimit small = before;
        small.rlim_cur = limit;
        if (setrlimit(RLIMIT_FSIZE, &small) != 0)
            broken("cannot set a file-size limit");
    }
    std::vector<std::uint64_t> shown;
    std::uint64_t x = 0;
    std::string report;
    try {
        x = filter_lines(
            in, "in", out, "out", utf8set, cap,
            [&](std::uint64_t n) {
                shown.push_back(n);
                return n != stop;
            },
            gather);
    } catch (const std::range_error &e) {
        report = e.what();
    } catch (const std::system_error &e) {
        report = e.what();
    }
    if (limited)
        setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, xfsz);
    std::string got = contents(out);
    std::fclose(in);
    std::fclose(out);
    if (feeder.joinable())
        feeder.join();

    for (std::size_t i = 0; i < shown.size(); i++) {
        if (shown[i] != i + 1)
            broken("progress numbers out of order");
    }
    std::string all;
    for (const auto &l : want.kept)
        all += l;
    if (limited && all.size() > limit) {
        /*
         * The output cannot hold the kept lines: whole ones from the start.
         * The report tells of the write, alone or after the failure that
         * ended the pass before it (a bad byte, a failing read).
         */
        if (report.rfind("cannot write to \"out\"", 0) != 0 &&
            report.find("; then cannot write to \"out\"") == std::string::npos)
            broken("no report of the write that failed");
        if (got.size() > limit)
            broken("the output is larger than the limit");
        std::string whole;
        for (std::size_t i = 0; i < want.kept.size() && whole.size() < got.size(); i++)
            whole += want.kept[i];
        if (got != whole)
            broken("the output is not whole kept lines from the start");
        if (shown.size() > want.x)
            broken("progress went past the lines handled");
        return 0;
    }
    if (got != all)
        broken("the output differs from the plain filter's");
    if (want.report.empty() && !report.empty())
        broken("a report where there was no failure");
    if (!want.report.empty() && report.rfind(want.report, 0) != 0 &&
        (want.other.empty() || report.rfind(want.other, 0) != 0))
        broken("no report, or not the right one");
    if (want.report.empty() && x != want.x)
        broken("the line count differs");
    if (shown.size() != want.x)
        broken("progress was not called once per line");
    return 0;
}
