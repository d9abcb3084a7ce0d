/*
 * posix_access.cpp --
 *
 *	What a screen reader finds of the window on X11 (window.h's
 *	namewindow, followfocus and announce): Tk 8.6 puts nothing on the
 *	accessibility bus, so the window is given an ATK tree of its own (the
 *	application, the window as a frame, its buttons, a notification for
 *	the end of a pass) and ATK's bridge to AT-SPI (atk_bridge_adaptor_init)
 *	puts it there. The bridge's D-Bus connection lives in GLib's default
 *	main context, which Tcl's event loop serves: a file handler on each
 *	descriptor the context polls and a timer for its next timeout, so the
 *	program waits in Tcl's notifier alone and the bus wakes it only when
 *	something comes.
 */

#include "window.h"

#include "config.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <atk-bridge.h>
#include <atk/atk.h>
#include <dbus/dbus.h>
#include <glib-object.h>
#include <glib.h>
#include <poll.h>
#include <tcl.h>
#include <tk.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform
{

namespace
{

/* The one ATK class of the program: each instance stands for one node. */
struct node {
    AtkObject base;
    int index; /* into nodes */
};
struct nodeclass {
    AtkObjectClass base;
};

enum class kind { application, frame, button, notice };

struct entry {
    kind k;
    std::string path;        /* the Tk path; empty for the application and the notice */
    Tk_Window win = nullptr; /* looked up when the tree is made */
    AtkObject *acc = nullptr;
    std::string name; /* what get_name last returned, owned here as ATK asks */
    bool on = false;  /* focused (button), active (frame), shown (notice) */
};

Tcl_Interp *interp;
std::vector<entry> nodes; /* the application, the frame, the buttons in order, the notice */
bool bridged;             /* the bridge was started */
int focused = -1;         /* the button that has the toolkit's focus */

/* GLib's default context as Tcl serves it. */
std::vector<GPollFD> fds;
std::vector<int> watched; /* the descriptors with a Tcl file handler */
Tcl_TimerToken gtimer;
bool serving;

constexpr int app = 0, frame = 1;
constexpr int busanswer = 500; /* ms the session bus has for each answer before start */

int
noticeindex()
{
    return static_cast<int>(nodes.size()) - 1;
}

/* Runs words in interp, keeping its result and error state as they were; the result. */
std::string
ask(std::initializer_list<const char *> words)
{
    Tcl_InterpState st = Tcl_SaveInterpState(interp, TCL_OK);
    std::vector<Tcl_Obj *> objv;
    for (const char *w : words) {
        objv.push_back(Tcl_NewStringObj(w, -1));
        Tcl_IncrRefCount(objv.back());
    }
    std::string r;
    if (Tcl_EvalObjv(interp, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL) == TCL_OK)
        r = Tcl_GetStringResult(interp);
    for (Tcl_Obj *o : objv)
        Tcl_DecrRefCount(o);
    Tcl_RestoreInterpState(interp, st);
    return r;
}

entry &
of(AtkObject *o)
{
    return nodes[reinterpret_cast<node *>(o)->index];
}

/* e's widget while it exists: a pass goes on serving the bus once Exit has destroyed it. */
Tk_Window
widget(const entry &e)
{
    return Tk_GetNumMainWindows() > 0 ? e.win : nullptr;
}

/* AtkObject: the tree. The frame holds the buttons; the application the frame and the notice. */
const gchar *
getname(AtkObject *o)
{
    entry &e = of(o);
    switch (e.k) {
    case kind::application:
        e.name = config::program;
        break;
    case kind::frame:
        e.name = ask({"wm", "title", e.path.c_str()});
        break;
    case kind::button:
        e.name = ask({e.path.c_str(), "cget", "-text"});
        break;
    case kind::notice:
        break; /* announce sets it */
    }
    return e.name.c_str();
}

gint
nchildren(AtkObject *o)
{
    switch (of(o).k) {
    case kind::application:
        return 2;
    case kind::frame:
        return static_cast<gint>(nodes.size()) - 3;
    default:
        return 0;
    }
}

AtkObject *
refchild(AtkObject *o, gint i)
{
    int n = nchildren(o);
    if (i < 0 || i >= n)
        return nullptr;
    int at = of(o).k == kind::frame ? 2 + i : (i == 0 ? frame : noticeindex());
    return ATK_OBJECT(g_object_ref(nodes[at].acc));
}

gint
indexinparent(AtkObject *o)
{
    int i = reinterpret_cast<node *>(o)->index;
    if (i == app)
        return -1;
    if (i == frame)
        return 0;
    return i == noticeindex() ? 1 : i - 2;
}

AtkStateSet *
refstates(AtkObject *o)
{
    AtkStateSet *s = atk_state_set_new();
    entry &e = of(o);
    bool shown = widget(e) && Tk_IsMapped(e.win);
    switch (e.k) {
    case kind::application:
        break;
    case kind::frame:
        atk_state_set_add_state(s, ATK_STATE_ENABLED);
        atk_state_set_add_state(s, ATK_STATE_SENSITIVE);
        atk_state_set_add_state(s, ATK_STATE_RESIZABLE);
        if (e.on)
            atk_state_set_add_state(s, ATK_STATE_ACTIVE);
        break;
    case kind::button:
        atk_state_set_add_state(s, ATK_STATE_ENABLED);
        atk_state_set_add_state(s, ATK_STATE_SENSITIVE);
        atk_state_set_add_state(s, ATK_STATE_FOCUSABLE);
        if (e.on)
            atk_state_set_add_state(s, ATK_STATE_FOCUSED);
        /* Count's name changes without an event, once a line: no client may cache it. */
        if (e.path == config::btn_cnt)
            atk_state_set_add_state(s, ATK_STATE_TRANSIENT);
        break;
    case kind::notice:
        shown = e.on;
        /* Named anew each pass without an event: as Count, never cached. */
        atk_state_set_add_state(s, ATK_STATE_TRANSIENT);
        break;
    }
    if (shown) {
        atk_state_set_add_state(s, ATK_STATE_VISIBLE);
        atk_state_set_add_state(s, ATK_STATE_SHOWING);
    }
    return s;
}

/* AtkComponent: where the toolkit draws the widget, on the screen. */
void
extents(AtkComponent *c, gint *x, gint *y, gint *w, gint *h, AtkCoordType type)
{
    entry &e = of(ATK_OBJECT(c));
    *x = *y = *w = *h = 0;
    if (!widget(e))
        return;
    Tk_GetRootCoords(e.win, x, y);
    *w = Tk_Width(e.win);
    *h = Tk_Height(e.win);
    Tk_Window rel = type == ATK_XY_WINDOW   ? nodes[frame].win
                    : type == ATK_XY_PARENT ? (e.k == kind::button ? nodes[frame].win : nullptr)
                                            : nullptr;
    if (rel) {
        int rx, ry;
        Tk_GetRootCoords(rel, &rx, &ry);
        *x -= rx;
        *y -= ry;
    }
}

/* AtkAction: a button's one action, "click", is what its space bar does. */
gint
nactions(AtkAction *a)
{
    return of(ATK_OBJECT(a)).k == kind::button ? 1 : 0;
}

const gchar *
actionname(AtkAction *a, gint i)
{
    return i == 0 && nactions(a) == 1 ? "click" : nullptr;
}

/* Runs Tk's own space-bar handling of the button from the event loop. */
void
invoke(ClientData cd)
{
    int i = static_cast<int>(reinterpret_cast<std::intptr_t>(cd));
    if (Tk_GetNumMainWindows() == 0)
        return;
    std::string cmd = "tk::ButtonInvoke " + nodes[i].path;
    if (Tcl_EvalEx(interp, cmd.c_str(), -1, TCL_EVAL_GLOBAL) != TCL_OK)
        Tcl_BackgroundException(interp, TCL_ERROR);
}

/* Called inside a D-Bus call: an action (Start's dialog) would nest a loop in it. */
gboolean
doaction(AtkAction *a, gint i)
{
    if (i != 0 || nactions(a) != 1)
        return FALSE;
    Tcl_CreateTimerHandler(0, invoke,
                           reinterpret_cast<ClientData>(
                               static_cast<std::intptr_t>(reinterpret_cast<node *>(a)->index)));
    return TRUE;
}

void
classinit(gpointer k, gpointer)
{
    auto *c = static_cast<AtkObjectClass *>(k);
    c->get_name = getname;
    c->get_n_children = nchildren;
    c->ref_child = refchild;
    c->get_index_in_parent = indexinparent;
    c->ref_state_set = refstates;
}

void
componentinit(gpointer i, gpointer)
{
    static_cast<AtkComponentIface *>(i)->get_extents = extents;
}

void
actioninit(gpointer i, gpointer)
{
    auto *a = static_cast<AtkActionIface *>(i);
    a->get_n_actions = nactions;
    a->get_name = actionname;
    a->do_action = doaction;
}

GType
nodetype()
{
    static GType t;
    if (!t) {
        t = g_type_register_static_simple(ATK_TYPE_OBJECT, "KestovNode", sizeof(nodeclass),
                                          classinit, sizeof(node), nullptr, GTypeFlags(0));
        const GInterfaceInfo component{componentinit, nullptr, nullptr};
        const GInterfaceInfo action{actioninit, nullptr, nullptr};
        g_type_add_interface_static(t, ATK_TYPE_COMPONENT, &component);
        g_type_add_interface_static(t, ATK_TYPE_ACTION, &action);
    }
    return t;
}

/*
 * AtkUtil: ATK leaves the root and the global event listeners to the
 * toolkit. A listener's type is "Toolkit:Type:signal": an emission hook
 * on that signal of that ATK type, which is how the bridge sees the
 * tree's signals.
 */
AtkObject *
getroot()
{
    return nodes[app].acc;
}

const gchar *
toolkitname()
{
    return "Tk";
}

const gchar *
toolkitversion()
{
    return TK_PATCH_LEVEL;
}

struct hook {
    guint signal;
    gulong id;
};
std::vector<hook> hooks; /* listener id n is hooks[n - 1] */

guint
addlistener(GSignalEmissionHook fn, const gchar *type)
{
    gchar **part = g_strsplit(type, ":", 3);
    guint id = 0;
    if (g_strv_length(part) == 3) {
        GType t = g_type_from_name(part[1]);
        guint sig = t ? g_signal_lookup(part[2], t) : 0;
        if (sig) {
            hooks.push_back({sig, g_signal_add_emission_hook(sig, 0, fn, nullptr, nullptr)});
            id = static_cast<guint>(hooks.size());
        }
    }
    g_strfreev(part);
    return id;
}

void
removelistener(guint id)
{
    if (id == 0 || id > hooks.size() || hooks[id - 1].id == 0)
        return;
    g_signal_remove_emission_hook(hooks[id - 1].signal, hooks[id - 1].id);
    hooks[id - 1].id = 0;
}

/*
 * serveglib --
 *
 *	One pass of GLib's default context without waiting (prepare, query,
 *	poll with no timeout, check, dispatch) until no source is ready; then
 *	a Tcl file handler on each descriptor the last query named and a Tcl
 *	timer for its timeout, which call it again.
 */
void servefd(ClientData, int);
void servetimer(ClientData);

void
serveglib()
{
    GMainContext *c = g_main_context_default();
    if (serving || !g_main_context_acquire(c))
        return;
    serving = true;
    gint timeout = -1;
    for (int round = 0; round < 64; round++) {
        gint prio = 0;
        g_main_context_prepare(c, &prio);
        fds.resize(std::max<std::size_t>(fds.size(), 4));
        gint n;
        while ((n = g_main_context_query(c, prio, &timeout, fds.data(),
                                         static_cast<gint>(fds.size()))) >
               static_cast<gint>(fds.size()))
            fds.resize(n);
        fds.resize(n);
        poll(reinterpret_cast<pollfd *>(fds.data()), fds.size(), 0);
        if (!g_main_context_check(c, prio, fds.data(), n))
            break;
        g_main_context_dispatch(c);
    }
    g_main_context_release(c);

    std::vector<int> now;
    for (const GPollFD &f : fds) {
        int mask = (f.events & G_IO_IN ? TCL_READABLE : 0) |
                   (f.events & G_IO_OUT ? TCL_WRITABLE : 0) |
                   (f.events & G_IO_PRI ? TCL_EXCEPTION : 0);
        Tcl_CreateFileHandler(f.fd, mask, servefd, nullptr);
        now.push_back(f.fd);
    }
    for (int fd : watched)
        if (std::find(now.begin(), now.end(), fd) == now.end())
            Tcl_DeleteFileHandler(fd);
    watched = now;
    Tcl_DeleteTimerHandler(gtimer);
    gtimer = timeout >= 0 ? Tcl_CreateTimerHandler(timeout, servetimer, nullptr) : nullptr;
    serving = false;
}

void
servefd(ClientData, int)
{
    serveglib();
}

void
servetimer(ClientData)
{
    gtimer = nullptr;
    serveglib();
}

/* True if the X root window names an accessibility bus (at-spi-bus-launcher sets it). */
bool
rootnamesbus()
{
    Display *d = Tk_Display(nodes[frame].win);
    Atom a = XInternAtom(d, "AT_SPI_BUS", True);
    if (a == None)
        return false;
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char *data = nullptr;
    bool found = XGetWindowProperty(d, RootWindow(d, DefaultScreen(d)), a, 0, 1024, False,
                                    XA_STRING, &type, &format, &n, &after, &data) == Success &&
                 data && n > 0;
    if (data)
        XFree(data);
    return found;
}

/* The bus driver's reply to method(arg), waited for busanswer ms at most; nullptr if none. */
DBusMessage *
calldriver(DBusConnection *c, const char *method, const char *arg)
{
    DBusMessage *m = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                  DBUS_INTERFACE_DBUS, method);
    if (!m)
        return nullptr;
    if (arg)
        dbus_message_append_args(m, DBUS_TYPE_STRING, &arg, DBUS_TYPE_INVALID);
    DBusMessage *r = dbus_connection_send_with_reply_and_block(c, m, busanswer, nullptr);
    dbus_message_unref(m);
    return r;
}

/*
 * True if the session bus answers and has or can start the accessibility
 * bus (org.a11y.Bus). Only a bus whose address is known is asked (libdbus
 * would otherwise launch one through X11), on a connection of its own
 * with a bound on each answer: the bridge's own lookup waits 25 s and
 * warns on standard error.
 */
bool
sessionhasbus()
{
    std::string address;
    if (const char *a = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        address = a;
    } else if (const char *rt = std::getenv("XDG_RUNTIME_DIR")) {
        struct stat st;
        std::string p = std::string(rt) + "/bus";
        if (stat(p.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            address = "unix:path=" + p;
    }
    if (address.empty())
        return false;
    DBusConnection *c = dbus_connection_open_private(address.c_str(), nullptr);
    if (!c)
        return false;
    bool found = false;
    if (DBusMessage *hello = calldriver(c, "Hello", nullptr)) {
        dbus_message_unref(hello);
        DBusMessage *r = calldriver(c, "NameHasOwner", "org.a11y.Bus");
        dbus_bool_t owned = FALSE;
        found = r &&
                dbus_message_get_args(r, nullptr, DBUS_TYPE_BOOLEAN, &owned, DBUS_TYPE_INVALID) &&
                owned;
        if (r)
            dbus_message_unref(r);
        r = nullptr;
        char **names = nullptr;
        int n = 0;
        if (!found && (r = calldriver(c, "ListActivatableNames", nullptr)) &&
            dbus_message_get_args(r, nullptr, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &names, &n,
                                  DBUS_TYPE_INVALID)) {
            for (int i = 0; i < n && !found; i++)
                found = std::strcmp(names[i], "org.a11y.Bus") == 0;
            dbus_free_string_array(names);
        }
        if (r)
            dbus_message_unref(r);
    }
    dbus_connection_close(c);
    dbus_connection_unref(c);
    return found;
}

/* Makes the tree and starts the bridge, once the window shows, if a bus is there. */
void
startbridge(ClientData)
{
    if (Tk_GetNumMainWindows() == 0)
        return;
    const char *off = std::getenv("NO_AT_BRIDGE");
    if ((off && std::atoi(off) == 1) ||
        (!std::getenv("AT_SPI_BUS_ADDRESS") && !rootnamesbus() && !sessionhasbus()))
        return;
    for (std::size_t i = 0; i < nodes.size(); i++) {
        entry &e = nodes[i];
        AtkObject *o = ATK_OBJECT(g_object_new(nodetype(), nullptr));
        reinterpret_cast<node *>(o)->index = static_cast<int>(i);
        e.acc = o;
        atk_object_set_role(o, e.k == kind::application ? ATK_ROLE_APPLICATION
                               : e.k == kind::frame     ? ATK_ROLE_FRAME
                               : e.k == kind::button    ? ATK_ROLE_PUSH_BUTTON
                                                        : ATK_ROLE_NOTIFICATION);
    }
    for (std::size_t i = 1; i < nodes.size(); i++)
        atk_object_set_parent(nodes[i].acc, nodes[nodes[i].k == kind::button ? frame : app].acc);
    auto *u = static_cast<AtkUtilClass *>(g_type_class_ref(ATK_TYPE_UTIL));
    u->get_root = getroot;
    u->get_toolkit_name = toolkitname;
    u->get_toolkit_version = toolkitversion;
    u->add_global_event_listener = addlistener;
    u->remove_global_event_listener = removelistener;
    bridged = atk_bridge_adaptor_init(nullptr, nullptr) == 0;
    if (bridged)
        serveglib();
}

/* Tells the bridge that node i's state s is now on, if the bridge runs. */
void
tell(int i, AtkStateType s, bool on)
{
    nodes[i].on = on;
    if (bridged)
        atk_object_notify_state_change(nodes[i].acc, s, on);
}

/*
 * The toolkit's focus events: the frame is active while the window has the
 * focus, a button focused while it has it. The toolkit sends the window a
 * FocusIn or FocusOut of detail NotifyInferior when the focus moves between
 * it and a widget inside, where the window keeps the focus.
 */
void
onfocus(ClientData cd, XEvent *ev)
{
    int i = static_cast<int>(reinterpret_cast<std::intptr_t>(cd));
    int detail = ev->xfocus.detail;
    if ((ev->type != FocusIn && ev->type != FocusOut) || detail == NotifyPointer ||
        (i == frame && detail == NotifyInferior))
        return;
    bool in = ev->type == FocusIn;
    if (i == frame) {
        if (nodes[frame].on != in)
            tell(frame, ATK_STATE_ACTIVE, in);
        return;
    }
    if (in && focused != i) {
        if (focused >= 0)
            tell(focused, ATK_STATE_FOCUSED, false);
        focused = i;
        tell(i, ATK_STATE_FOCUSED, true);
    } else if (!in && focused == i) {
        focused = -1;
        tell(i, ATK_STATE_FOCUSED, false);
    }
}

entry
made(kind k, const char *path, Tk_Window w)
{
    entry e;
    e.k = k;
    e.path = path;
    e.win = w;
    return e;
}

/* The index of path's node, made on first sight (the tree's frame and notice with the first). */
int
nodeof(Tcl_Interp *ip, const char *path)
{
    if (nodes.empty()) {
        interp = ip;
        Tk_Window top = Tk_MainWindow(ip);
        nodes.push_back(made(kind::application, "", nullptr));
        nodes.push_back(made(kind::frame, Tk_PathName(top), top));
        nodes.push_back(made(kind::notice, "", nullptr));
        Tk_CreateEventHandler(top, FocusChangeMask, onfocus,
                              reinterpret_cast<ClientData>(static_cast<std::intptr_t>(frame)));
        Tcl_CreateTimerHandler(0, startbridge, nullptr);
    }
    for (std::size_t i = 2; i < nodes.size(); i++)
        if (nodes[i].path == path)
            return static_cast<int>(i);
    Tk_Window w = Tk_NameToWindow(ip, path, Tk_MainWindow(ip));
    if (!w) {
        Tcl_ResetResult(ip);
        return -1;
    }
    int i = noticeindex();
    nodes.insert(nodes.begin() + i, made(kind::button, path, w));
    return i;
}

} // namespace

void
namewindow(Tcl_Interp *ip, const char *path)
{
    [[maybe_unused]] int i = nodeof(ip, path);
    assert(i >= 0);   /* path names a widget */
    assert(!bridged); /* the tree is made once, before the bridge starts */
}

void
followfocus(Tcl_Interp *ip, const char *path)
{
    int i = nodeof(ip, path);
    assert(i >= 0); /* path names a widget */
    if (i >= 0)
        Tk_CreateEventHandler(nodes[i].win, FocusChangeMask, onfocus,
                              reinterpret_cast<ClientData>(static_cast<std::intptr_t>(i)));
}

void
announce(Tcl_Interp *, const char *, std::string_view text)
{
    if (!bridged)
        return;
    entry &e = nodes[noticeindex()];
    e.name.assign(text);
    tell(noticeindex(), ATK_STATE_SHOWING, true);
}

} // namespace platform
