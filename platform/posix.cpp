/*
 * posix.cpp --
 *
 *	The platform layer on Linux and other POSIX systems. The narrow
 *	encoding is the codeset of the user's locale; the line end is LF;
 *	paths are the bytes the toolkit's system encoding gives; the browser
 *	is reached through xdg-open.
 */

#include "platform.h"

#include "config.h"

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

/*
 * mbscan --
 *
 *	Any other codeset of the C library (EUC-JP, Big5, GB18030, ...),
 *	decoded character by character with mbrtowc, so that "failed" is
 *	matched on characters: in some of these codesets a letter's byte can
 *	be the second half of another character.
 */
std::ptrdiff_t
mbscan(const encoding &, const char *p, std::size_t n, bool last, std::mbstate_t &ms, int &k)
{
    std::size_t i = 0;

    while (i < n) {
        wchar_t wc;
        std::mbstate_t before = ms;
        std::size_t r = std::mbrtowc(&wc, p + i, n - i, &ms);
        if (r == static_cast<std::size_t>(-1))
            return -1;
        if (r == static_cast<std::size_t>(-2)) {
            if (last)
                return -1;
            ms = before;
            break;
        }
        if (r == 0)
            r = 1;                              /* a NUL character */
        k = keepchar(k, static_cast<long>(wc)); /* letters below 0x80 are their own codes */
        i += r;
    }
    return static_cast<std::ptrdiff_t>(i);
}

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
}

std::string
narrowname()
{
    return nl_langinfo(CODESET);
}

encoding
narrow()
{
    std::string cs = narrowname();

    if (cs == utf8enc.name)
        return utf8enc;
    if (cs == asciienc.name)
        return asciienc;
    if (MB_CUR_MAX > 1)
        return {mbscan, false, cs, {}, 0};
    encoding e{tablescan, true, cs, {}, 0};
    for (int b = 0; b < 256; b++) {
        char c = static_cast<char>(b);
        wchar_t wc;
        std::mbstate_t ms{};
        e.valid[b] = std::mbrtowc(&wc, &c, 1, &ms) <= 1;
    }
    return e;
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
