/*
 * posix.cpp --
 *
 *	The core's platform layer on Linux and other POSIX systems. The
 *	narrow encoding is the codeset of the user's locale; the line end is
 *	LF.
 */

#include "platform.h"

#include <cassert>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

namespace platform
{

namespace
{

/* fd, if it is one, as an unbuffered stream; fd is closed if that fails. */
file
stream(int fd, const char *mode)
{
    std::FILE *f = fd < 0 ? nullptr : fdopen(fd, mode);
    if (!f) {
        int e = errno;
        if (fd >= 0)
            close(fd);
        errno = e;
        return {nullptr, std::fclose};
    }
    std::setvbuf(f, nullptr, _IONBF, 0);
    return {f, std::fclose};
}

} // namespace

void
start()
{
    std::setlocale(LC_ALL, "");
    std::signal(SIGPIPE, SIG_IGN);
    /* A write beyond the file-size limit fails with EFBIG, and the output is
       cut back to whole lines, instead of the process ending in mid-line. */
    std::signal(SIGXFSZ, SIG_IGN);
}

std::string
codesetname()
{
    return nl_langinfo(CODESET);
}

/*
 * currentcodeset --
 *
 *	UTF-8 and ASCII by name; any other codeset whose characters may take
 *	more than one byte (EUC-JP, Big5, GB18030, ...) is multibyte; a
 *	single-byte one has every byte tried through mbrtowc.
 */
codeset
currentcodeset()
{
    codeset cs{codekind::singlebyte, codesetname(), {}, 0};

    if (cs.name == "UTF-8") {
        cs.kind = codekind::utf8;
    } else if (cs.name == "ANSI_X3.4-1968") {
        cs.kind = codekind::ascii;
    } else if (MB_CUR_MAX > 1) {
        cs.kind = codekind::multibyte;
    } else {
        for (int b = 0; b < 256; b++) {
            char c = static_cast<char>(b);
            wchar_t wc;
            std::mbstate_t ms{};
            cs.defined[b] = std::mbrtowc(&wc, &c, 1, &ms) <= 1;
        }
    }
    assert(wellformed(cs));
    return cs;
}

/*
 * decodechar --
 *
 *	mbrtowc in the locale's codeset, whose wide characters give the ASCII
 *	letters their own codes. A NUL is a character of one byte.
 */
int
decodechar(const codeset &, const char *p, std::size_t n, std::mbstate_t &ms, long &c)
{
    wchar_t wc;
    std::mbstate_t before = ms;
    std::size_t r = std::mbrtowc(&wc, p, n, &ms);
    if (r == static_cast<std::size_t>(-1))
        return -1;
    if (r == static_cast<std::size_t>(-2)) {
        ms = before;
        return 0;
    }
    c = static_cast<long>(wc);
    return r == 0 ? 1 : static_cast<int>(r);
}

std::string
narrowpath(const std::filesystem::path &p)
{
    return p.native();
}

std::filesystem::path
longpath(const std::filesystem::path &p)
{
    return p;
}

bool
samefile(const std::filesystem::path &a, const std::filesystem::path &b)
{
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec);
}

std::error_code
removeregular(const std::filesystem::path &p)
{
    std::error_code ec;
    if (std::filesystem::is_regular_file(p, ec) && !std::filesystem::remove(p, ec) && ec)
        return ec;
    return {};
}

file
openinput(const std::filesystem::path &p)
{
    return stream(open(p.c_str(), O_RDONLY | O_CLOEXEC), "rb");
}

file
createoutput(const std::filesystem::path &p)
{
    return stream(
        open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666),
        "ab");
}

bool
truncateto(std::FILE *f, std::uint64_t size)
{
    return ftruncate(fileno(f), static_cast<off_t>(size)) == 0;
}

} // namespace platform
