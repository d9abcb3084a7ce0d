/*
 * firstmap.c --
 *
 *	Tells what a user sees the moment a window first shows: waits for the
 *	top-level window titled TITLE to be mapped and, with the server held
 *	so that the program can change nothing meanwhile, prints how many
 *	windows inside it are viewable then. Usage: firstmap TITLE. It prints
 *	"ready" once it watches, so the program can be started after it.
 */

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>

/* The viewable windows below w, counted down the tree. */
static int
viewable(Display *d, Window w)
{
    Window root, parent, *kids = NULL;
    unsigned n = 0;
    int c = 0;

    if (!XQueryTree(d, w, &root, &parent, &kids, &n))
        return 0;
    for (unsigned i = 0; i < n; i++) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable)
            c += 1 + viewable(d, kids[i]);
    }
    if (kids)
        XFree(kids);
    return c;
}

int
main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: firstmap TITLE\n");
        return 2;
    }
    Display *d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "firstmap: cannot open the display\n");
        return 2;
    }
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);
    printf("ready\n");
    fflush(stdout);
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != MapNotify)
            continue;
        XGrabServer(d);
        char *name = NULL;
        int ours = XFetchName(d, e.xmap.window, &name) && name && strcmp(name, argv[1]) == 0;
        if (name)
            XFree(name);
        if (ours) {
            printf("%d\n", viewable(d, e.xmap.window));
            XUngrabServer(d);
            XCloseDisplay(d);
            return 0;
        }
        XUngrabServer(d);
    }
}
