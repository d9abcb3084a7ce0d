/*
 * staybrowser.c --
 *
 *	A browser that stays, for the window tests, copied in place of
 *	xdg-open into the bin folder of a test's own folder: notes how it was
 *	started (the signals it has blocked and ignored, where its standard
 *	input, output and error point, its arguments) in browser.<pid> in the
 *	test's folder, then waits until it is killed, as xdg-open does while
 *	a browser it runs in the foreground stays open. A program of its own:
 *	a shell or another interpreter changes its signals as it starts.
 */

#include <libgen.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

int
main(int argc, char **argv)
{
    char exe[PATH_MAX], tmp[PATH_MAX + 32], done[PATH_MAX + 32], line[256];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n < 0)
        return 2;
    exe[n] = '\0';
    const char *dir = dirname(dirname(exe)); /* <test folder>/bin/xdg-open */
    snprintf(tmp, sizeof tmp, "%s/browser.tmp.%d", dir, (int)getpid());
    snprintf(done, sizeof done, "%s/browser.%d", dir, (int)getpid());

    /* The streams first: the note is opened on the lowest free descriptor. */
    char fds[3][PATH_MAX];
    for (int fd = 0; fd < 3; fd++) {
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t m = readlink(link, fds[fd], sizeof fds[fd] - 1);
        fds[fd][m < 0 ? 0 : m] = '\0';
    }
    /* A start under a descriptor limit (a window test's) is noted too. */
    struct rlimit lim;
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    FILE *status = fopen("/proc/self/status", "r");
    FILE *note = fopen(tmp, "w");
    if (!status || !note)
        return 2;
    while (fgets(line, sizeof line, status)) {
        if (strncmp(line, "SigBlk:", 7) == 0 || strncmp(line, "SigIgn:", 7) == 0)
            fputs(line, note);
    }
    for (int fd = 0; fd < 3; fd++)
        fprintf(note, "fd%d: %s\n", fd, fds[fd]);
    fputs("args:", note);
    for (int i = 1; i < argc; i++)
        fprintf(note, " %s", argv[i]);
    fputs("\n", note);
    if (fclose(note) != 0 || rename(tmp, done) != 0)
        return 2;
    for (;;)
        pause();
}
