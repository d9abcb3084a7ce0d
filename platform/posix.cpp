/*
 * posix.cpp --
 *
 *	The platform layer on Linux and other POSIX systems. The narrow
 *	encoding is the codeset of the user's locale; the line end is LF;
 *	paths are the bytes the toolkit's system encoding gives; the browser
 *	is reached through xdg-open.
 */

#include "platform.h"

#include <tcl.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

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

/*
 * findprogram --
 *
 *	Looks for prog in the folders of PATH, as a shell would: the first
 *	regular file there that may be executed.
 *
 * Results:
 *	Its path, or empty if there is none.
 */
std::string
findprogram(const char *prog)
{
    const char *env = std::getenv("PATH");
    std::string_view path = env ? env : "/usr/bin:/bin";

    for (;;) {
        std::size_t colon = path.find(':');
        std::string dir(path.substr(0, colon));
        std::string p = (dir.empty() ? "." : dir) + "/" + prog;
        struct stat st;
        if (stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0)
            return p;
        if (colon == std::string_view::npos)
            return {};
        path.remove_prefix(colon + 1);
    }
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

std::string
tonarrow(std::string_view utf8)
{
    Tcl_DString ds;
    Tcl_UtfToExternalDString(nullptr, utf8.data(), static_cast<int>(utf8.size()), &ds);
    std::string s(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
    Tcl_DStringFree(&ds);
    return s;
}

std::filesystem::path
topath(std::string_view utf8)
{
    return tonarrow(utf8);
}

/*
 * openaddress --
 *
 *	Starts xdg-open in a grandchild: a child forks it and ends at once,
 *	and only that child is waited for here, so the browser is never
 *	waited for, and the grandchild, left without a parent, is collected
 *	by the system. No other child of the process is touched and no signal
 *	handler is set. The grandchild's standard input, output and error are
 *	/dev/null, so the browser's chatter stays off the program's own
 *	output. Between fork and exec only async-signal-safe calls are made:
 *	the process has other threads (Tcl's notifier).
 */
void
openaddress(const char *url)
{
    std::string prog = findprogram("xdg-open");
    if (prog.empty())
        return;
    char name[] = "xdg-open";
    char *argv[] = {name, const_cast<char *>(url), nullptr};

    pid_t pid = fork();
    if (pid == 0) {
        if (fork() == 0) {
            int fd = open("/dev/null", O_RDWR);
            for (int i = 0; i <= 2; i++)
                dup2(fd, i);
            if (fd > 2)
                close(fd);
            execve(prog.c_str(), argv, environ);
            _exit(127);
        }
        _exit(0);
    }
    if (pid > 0) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

} // namespace platform
