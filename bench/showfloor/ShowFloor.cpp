// The floor of a show on this display, to set the program's figures beside: a client that does
// nothing but what a show must. At each press of the key it is given, it grabs the desktop under
// it through shared memory, maps an override-redirect window over the whole screen and puts one
// prepared full-screen image on it (the last frame of a show); the next press unmaps it. No
// drawing, no toolkit, no animation: what is left is the server's and the observer's share.
//
// Usage: corvanta_showfloor KEYSYM   (runs until killed)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct ShmImage {
    XImage* image = nullptr;
    XShmSegmentInfo info{};
};

bool makeShmImage(Display* display, int width, int height, ShmImage& out)
{
    const int screen = DefaultScreen(display);
    out.image = XShmCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)), ZPixmap, nullptr,
                                &out.info, unsigned(width), unsigned(height));
    if (!out.image)
        return false;
    out.info.shmid = shmget(IPC_PRIVATE, size_t(out.image->bytes_per_line) * size_t(height), IPC_CREAT | 0600);
    if (out.info.shmid < 0)
        return false;
    out.info.shmaddr = out.image->data = static_cast<char*>(shmat(out.info.shmid, nullptr, 0));
    out.info.readOnly = False;
    const bool attached = XShmAttach(display, &out.info);
    XSync(display, False);
    shmctl(out.info.shmid, IPC_RMID, nullptr); // gone once both sides detach
    return attached;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: corvanta_showfloor KEYSYM\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display || !XShmQueryExtension(display)) {
        std::fprintf(stderr, "no display with MIT-SHM\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
    ShmImage frame, still;
    if (!makeShmImage(display, width, height, frame) || !makeShmImage(display, width, height, still)) {
        std::fprintf(stderr, "no shared memory\n");
        return 1;
    }
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<unsigned*>(frame.image->data + size_t(y) * size_t(frame.image->bytes_per_line));
        for (int x = 0; x < width; ++x)
            row[x] = 0xff000000u | unsigned((x * 255 / width) << 16) | unsigned((y * 255 / height) << 8) | 0x60u;
    }

    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixmap = None;
    const Window window = XCreateWindow(display, root, 0, 0, unsigned(width), unsigned(height), 0, CopyFromParent, InputOutput,
                                        CopyFromParent, CWOverrideRedirect | CWBackPixmap, &attributes);
    const GC gc = XCreateGC(display, window, 0, nullptr);
    const KeyCode key = XKeysymToKeycode(display, XStringToKeysym(argv[1]));
    XGrabKey(display, key, AnyModifier, root, True, GrabModeAsync, GrabModeAsync);
    XSelectInput(display, window, ExposureMask);
    XSync(display, False);

    bool shown = false;
    while (true) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == KeyPress && event.xkey.keycode == key) {
            if (shown) {
                XUnmapWindow(display, window);
            } else {
                // What a show does before its first frame: the still of the desktop beneath.
                XShmGetImage(display, root, still.image, 0, 0, AllPlanes);
                XMapRaised(display, window);
                XShmPutImage(display, window, gc, frame.image, 0, 0, 0, 0, unsigned(width), unsigned(height), False);
            }
            shown = !shown;
            XFlush(display);
        } else if (event.type == Expose && shown && event.xexpose.count == 0) {
            XShmPutImage(display, window, gc, frame.image, 0, 0, 0, 0, unsigned(width), unsigned(height), False);
            XFlush(display);
        }
    }
}
