// Fuzz target for the line reader and the filter core. The input's first
// two bytes give the read size (64 and up; the top bit asks for a buffered
// log stream), the third the line at which the progress callback asks to
// stop (0: never); the rest is the log.
// filter_lines, with the UTF-8 scanner, must give what the plain filter
// below gives for the same bytes: the same kept lines, the same line
// count, the progress numbers 1, 2, 3, ... and, for bytes that are not
// UTF-8, a report naming the first bad line after every kept line before
// it.

#include "logfilter/filter_run.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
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
    std::string out;       // the kept lines, line end as the platform writes it
    std::uint64_t x = 0;   // lines handled
    std::uint64_t bad = 0; // the first line that is not UTF-8, 0 if none
};

/*
 * plainfilter --
 *
 *	The filter as the program's description gives it: a line ends at LF,
 *	CR LF or a lone CR; a line is kept if it holds "failed"; a line that
 *	is not valid UTF-8 ends the pass before it; the pass also ends after
 *	line stop when stop is not 0.
 */
expected
plainfilter(const std::string &log, std::uint64_t stop)
{
    expected e;
    std::size_t i = 0;
    while (i < log.size()) {
        std::size_t end = i;
        while (end < log.size() && log[end] != '\n' && log[end] != '\r')
            end++;
        std::string line = log.substr(i, end - i);
        if (!validutf8(line)) {
            e.bad = e.x + 1;
            return e;
        }
        e.x++;
        if (line.find("failed") != std::string::npos) {
            e.out += line;
            if (end < log.size())
                e.out += platform::eol;
        }
        if (end == log.size() || e.x == stop)
            return e;
        i = end + 1;
        if (log[end] == '\r' && i < log.size() && log[i] == '\n')
            i++;
    }
    return e;
}

/* An anonymous file in memory holding s, open as a stream. */
std::FILE *
memfile(const std::string &s, const char *mode)
{
    int fd = memfd_create("fuzz", 0);
    if (fd < 0)
        broken("no memfd");
    if (!s.empty() && write(fd, s.data(), s.size()) != static_cast<ssize_t>(s.size()))
        broken("cannot fill the memfd");
    lseek(fd, 0, SEEK_SET);
    std::FILE *f = fdopen(fd, mode);
    if (!f)
        broken("no stream on the memfd");
    return f;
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
LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    std::size_t cap = 64 + (data[0] | data[1] << 8) % 2048;
    std::uint64_t stop = data[2];
    const std::string log(reinterpret_cast<const char *>(data + 3), size - 3);
    const expected want = plainfilter(log, stop);

    std::FILE *in = memfile(log, "rb");
    if (!(data[1] & 0x80))
        std::setvbuf(in, nullptr, _IONBF, 0); /* as the program opens a log */
    std::FILE *out = memfile("", "ab");
    std::setvbuf(out, nullptr, _IONBF, 0);
    std::vector<std::uint64_t> shown;
    std::uint64_t x = 0;
    std::string report;
    try {
        x = filter_lines(in, "in", out, "out", utf8enc, cap, [&](std::uint64_t n) {
            shown.push_back(n);
            return n != stop;
        });
    } catch (const std::range_error &e) {
        report = e.what();
    }
    std::string got = contents(out);
    std::fclose(in);
    std::fclose(out);

    if (got != want.out)
        broken("the output differs from the plain filter's");
    if (want.bad) {
        if (report.rfind("cannot read line " + std::to_string(want.bad) + " ", 0) != 0)
            broken("no report, or not of the first bad line");
    } else {
        if (!report.empty())
            broken("a report for valid text");
        if (x != want.x)
            broken("the line count differs");
    }
    if (shown.size() != want.x)
        broken("progress was not called once per line");
    for (std::size_t i = 0; i < shown.size(); i++) {
        if (shown[i] != i + 1)
            broken("progress numbers out of order");
    }
    return 0;
}
