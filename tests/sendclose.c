/*
 * sendclose.c --
 *
 *	Does what a window manager does when the close box of a window is
 *	clicked: sends it WM_DELETE_WINDOW (closebox.c). Usage: sendclose
 *	WINDOW-ID
 */

#include "closebox.h"

#include <stdio.h>
#include <stdlib.h>

int
main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: sendclose WINDOW-ID\n");
        return 2;
    }
    Display *d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "sendclose: cannot open display\n");
        return 1;
    }
    sendclose(d, (Window)strtoul(argv[1], NULL, 0));
    XCloseDisplay(d);
    return 0;
}
