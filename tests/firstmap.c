/*
 * firstmap.c --
 *
 *	Tells what a user sees the moment a window first shows. Until then it
 *	is the display's window manager: the requests to map or configure a
 *	top-level window come to it (SubstructureRedirect on the root), and
 *	it carries each out as asked. When the top-level window titled TITLE
 *	asks to be mapped, it holds the X server first, so that the program
 *	can change nothing from then on, maps the window, and prints how many
 *	windows inside it are viewable, then each of them, one a line, as
 *	"ID WIDTHxHEIGHT+X+Y" (X and Y on the root; ID in hexadecimal), before
 *	it lets the server go. So what it prints is what the window shows the
 *	moment it first shows, whatever the program does at the same time,
 *	and however slowly.
 *	Usage: firstmap TITLE. It prints "ready" once it watches, so the
 *	program can be started after it. Status 2 when it cannot watch (no
 *	display, another window manager), 0 once it has printed.
 */

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>

static int refused; /* the server refused a request: another window manager */

/* Records a refusal instead of ending the program as Xlib's own would. */
static int
onerror(Display *d, XErrorEvent *e)
{
    (void)d;
    if (e->error_code == BadAccess)
        refused = 1;
    return 0;
}

/* The viewable windows below w, counted down the tree; with print, each
   is printed as it is found, parents first. */
static int
viewable(Display *d, Window w, int print)
{
    Window root, parent, *kids = NULL;
    unsigned n = 0;
    int c = 0;

    if (!XQueryTree(d, w, &root, &parent, &kids, &n))
        return 0;
    for (unsigned i = 0; i < n; i++) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable)
            continue;
        if (print) {
            int x = 0, y = 0;
            Window child;
            XTranslateCoordinates(d, kids[i], root, 0, 0, &x, &y, &child);
            printf("0x%lx %dx%d%+d%+d\n", kids[i], a.width, a.height, x, y);
        }
        c += 1 + viewable(d, kids[i], print);
    }
    if (kids)
        XFree(kids);
    return c;
}

/* Carries out a request to configure a window as the program asked it. */
static void
configure(Display *d, const XConfigureRequestEvent *r)
{
    XWindowChanges c;
    c.x = r->x;
    c.y = r->y;
    c.width = r->width;
    c.height = r->height;
    c.border_width = r->border_width;
    c.sibling = r->above;
    c.stack_mode = r->detail;
    XConfigureWindow(d, r->window, (unsigned)r->value_mask, &c);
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
    XSetErrorHandler(onerror);
    XSelectInput(d, DefaultRootWindow(d), SubstructureRedirectMask);
    XSync(d, False);
    if (refused) {
        fprintf(stderr, "firstmap: another window manager runs on the display\n");
        return 2;
    }
    printf("ready\n");
    fflush(stdout);
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == ConfigureRequest) {
            configure(d, &e.xconfigurerequest);
            continue;
        }
        if (e.type != MapRequest)
            continue;
        Window w = e.xmaprequest.window;
        XGrabServer(d);
        char *name = NULL;
        int ours = XFetchName(d, w, &name) && name && strcmp(name, argv[1]) == 0;
        if (name)
            XFree(name);
        XMapWindow(d, w);
        XSync(d, False);
        if (ours) {
            printf("%d\n", viewable(d, w, 0));
            viewable(d, w, 1);
            fflush(stdout);
            XUngrabServer(d);
            XCloseDisplay(d);
            return 0;
        }
        XUngrabServer(d);
    }
}
