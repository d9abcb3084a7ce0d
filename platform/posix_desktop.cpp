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
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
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

/*
 * startbrowser --
 *
 *	In the grandchild that becomes the browser, every signal blocked:
 *	sets every signal to its default action (what the program ignores,
 *	SIGPIPE among them, would stay ignored across exec), unblocks them
 *	all, opens /dev/null as standard input, output and error, so the
 *	browser's chatter stays off the program's own output, and runs prog.
 *	It makes async-signal-safe calls only (what fork ran before it is
 *	said at openaddress).
 *
 * Results:
 *	None: it does not return. When /dev/null cannot be made the standard
 *	streams (no descriptor left), the browser is not started: it would
 *	write on the program's own output.
 */
[[noreturn]] void
startbrowser(const char *prog, char *const argv[])
{
    struct sigaction dfl {
    };
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    /* SIGKILL, SIGSTOP and the C library's own are refused: harmless */
    for (int sig = 1; sig < NSIG; sig++)
        sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    int fd = open("/dev/null", O_RDWR);
    if (fd < 0)
        _exit(127);
    for (int i = 0; i <= 2; i++) {
        if (dup2(fd, i) != i)
            _exit(127);
    }
    if (fd > 2)
        close(fd);
    execve(prog, argv, environ);
    _exit(127);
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
 *	handler is set. Every signal is blocked around the first fork (the
 *	program's own mask is back once it returns), so none reaches a
 *	handler of the program's in a child; the browser starts with every
 *	signal at its default action and none blocked (startbrowser).
 *	The process has other threads (Tcl's notifier), so between fork and
 *	exec the calls made here are async-signal-safe ones only. fork()
 *	itself runs more: the fork handlers that libtcl registers
 *	(pthread_atfork, in its notifier), in the child of each fork, the
 *	inner one too. They make the notifier's locks and condition variables
 *	afresh rather than take the old ones, close the child's copy of the
 *	pipe that wakes the notifier's thread, which does not exist there,
 *	and set the notifier up again (Tcl_InitNotifier), which takes one of
 *	the new locks and may allocate Tcl's data of the thread.
 */
void
openaddress(const char *url)
{
    std::string prog = findprogram("xdg-open");
    if (prog.empty())
        return;
    char name[] = "xdg-open";
    char *argv[] = {name, const_cast<char *>(url), nullptr};

    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t pid = fork();
    if (pid == 0) {
        if (fork() == 0)
            startbrowser(prog.c_str(), argv);
        _exit(0);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (pid > 0) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

} // namespace platform
