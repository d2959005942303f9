// Black-box helper: waits until a top-level window of the given name is
// mapped on $DISPLAY ("wait NAME"), and optionally asks it to close the way
// a window manager does, with a WM_DELETE_WINDOW message ("close NAME").
// Exit status 0 on success, 1 when no such window appeared within 20 s.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

static Window find_window(Display* d, Window root, const char* name) {
    Window parent_return, root_return, *children = NULL;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(d, root, &root_return, &parent_return, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; i++) {
        char* window_name = NULL;
        XWindowAttributes attributes;
        if (XFetchName(d, children[i], &window_name) && window_name) {
            if (strcmp(window_name, name) == 0 && XGetWindowAttributes(d, children[i], &attributes) &&
                attributes.map_state == IsViewable)
                found = children[i];
            XFree(window_name);
        }
    }
    if (children) XFree(children);
    return found;
}

int main(int argc, char** argv) {
    if (argc != 3 || (strcmp(argv[1], "wait") != 0 && strcmp(argv[1], "close") != 0)) {
        fprintf(stderr, "usage: x11_window_tool wait|close NAME\n");
        return 2;
    }
    Display* d = XOpenDisplay(NULL);
    if (!d) return 1;
    Window w = 0;
    for (int tries = 0; tries < 200 && !w; tries++) {
        w = find_window(d, DefaultRootWindow(d), argv[2]);
        if (!w) {
            const struct timespec pause = {0, 100000000};
            nanosleep(&pause, NULL);
        }
    }
    if (!w) return 1;
    if (strcmp(argv[1], "close") == 0) {
        XEvent event;
        memset(&event, 0, sizeof event);
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &event);
        XSync(d, False);
    }
    XCloseDisplay(d);
    return 0;
}
