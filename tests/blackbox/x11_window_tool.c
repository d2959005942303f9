// Black-box helper: waits until a top-level window of the given name is
// mapped on $DISPLAY ("wait NAME"), and optionally asks it to close the way
// a window manager does, with a WM_DELETE_WINDOW message ("close NAME"),
// destroys it as another client may ("destroy NAME"), makes the server send
// it an Expose after clearing it ("expose NAME"), prints its size ("size
// NAME": "W H"), reads pixels of it back ("pixels NAME X,Y ...": one
// RRGGBB line per point, through the window's colormap), or sends it a
// press or a release of the left mouse button ("press NAME", "release
// NAME"), gives it the input focus ("focus NAME"), or prints the server's
// keyboard auto-repeat ("autorepeat": "on" or "off").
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
    if (argc == 2 && strcmp(argv[1], "autorepeat") == 0) {
        Display* d = XOpenDisplay(NULL);
        if (!d) return 1;
        XKeyboardState state;
        XGetKeyboardControl(d, &state);
        printf("%s\n", state.global_auto_repeat == AutoRepeatModeOn ? "on" : "off");
        XCloseDisplay(d);
        return 0;
    }
    const char* commands[] = {"wait",   "close", "destroy", "expose", "size",
                              "pixels", "press", "release", "focus"};
    int known = 0;
    for (size_t i = 0; argc >= 3 && i < sizeof commands / sizeof commands[0]; i++)
        if (strcmp(argv[1], commands[i]) == 0) known = 1;
    if (!known || (argc != 3 && strcmp(argv[1], "pixels") != 0)) {
        fprintf(
            stderr,
            "usage: x11_window_tool wait|close|destroy|expose|size|press|release|focus NAME, pixels NAME X,Y "
            "..., autorepeat\n");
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
    } else if (strcmp(argv[1], "destroy") == 0) {
        XDestroyWindow(d, w);
        XSync(d, False);
    } else if (strcmp(argv[1], "expose") == 0) {
        XClearArea(d, w, 0, 0, 0, 0, True);
        XSync(d, False);
    } else if (strcmp(argv[1], "press") == 0 || strcmp(argv[1], "release") == 0) {
        XEvent event;
        memset(&event, 0, sizeof event);
        const int press = strcmp(argv[1], "press") == 0;
        event.xbutton.type = press ? ButtonPress : ButtonRelease;
        event.xbutton.window = w;
        event.xbutton.root = DefaultRootWindow(d);
        event.xbutton.button = Button1;
        event.xbutton.same_screen = True;
        event.xbutton.x = event.xbutton.y = 10;
        XSendEvent(d, w, False, press ? ButtonPressMask : ButtonReleaseMask, &event);
        XSync(d, False);
    } else if (strcmp(argv[1], "focus") == 0) {
        XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
        XSync(d, False);
    } else if (strcmp(argv[1], "size") == 0) {
        XWindowAttributes a;
        XGetWindowAttributes(d, w, &a);
        printf("%d %d\n", a.width, a.height);
    } else if (strcmp(argv[1], "pixels") == 0) {
        XWindowAttributes a;
        XGetWindowAttributes(d, w, &a);
        XImage* image = XGetImage(d, w, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
        if (!image) return 1;
        for (int i = 3; i < argc; i++) {
            int x = -1, y = -1;
            if (sscanf(argv[i], "%d,%d", &x, &y) != 2 || x < 0 || y < 0 || x >= a.width || y >= a.height) {
                printf("outside\n");
                continue;
            }
            XColor c;
            c.pixel = XGetPixel(image, x, y);
            XQueryColor(d, a.colormap, &c);
            printf("%02X%02X%02X\n", c.red >> 8, c.green >> 8, c.blue >> 8);
        }
        XDestroyImage(image);
    }
    XCloseDisplay(d);
    return 0;
}
