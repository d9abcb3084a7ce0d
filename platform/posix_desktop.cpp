/*
 * posix_desktop.cpp --
 *
 *	The window's side of the platform layer on Linux and other POSIX
 *	systems: paths are the bytes the toolkit's system encoding gives; the
 *	browser is reached through xdg-open.
 */

#include "desktop.h"

#include <tcl.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace platform
{

namespace
{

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
