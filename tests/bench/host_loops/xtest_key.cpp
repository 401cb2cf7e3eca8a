/* xtest_key.cpp - presses and releases one key through the X server's XTest
** extension, with the pointer moved to the screen's centre first, so the
** window under it (no window manager: the focus follows the pointer) gets it.
** Usage: xtest_key KEYSYM-NAME (for example F9). Exit 1 when it cannot. */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: xtest_key KEYSYM\n");
        return 1;
    }
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        fprintf(stderr, "xtest_key: cannot open the display\n");
        return 1;
    }
    const KeySym sym = XStringToKeysym(argv[1]);
    const KeyCode code = sym != NoSymbol ? XKeysymToKeycode(d, sym) : 0;
    if (code == 0) {
        fprintf(stderr, "xtest_key: no key for %s\n", argv[1]);
        XCloseDisplay(d);
        return 1;
    }
    const int screen = DefaultScreen(d);
    XTestFakeMotionEvent(d, screen, DisplayWidth(d, screen) / 2, DisplayHeight(d, screen) / 2, 0);
    XSync(d, False);
    usleep(100000);
    XTestFakeKeyEvent(d, code, True, 0);
    XSync(d, False);
    usleep(50000);
    XTestFakeKeyEvent(d, code, False, 0);
    XSync(d, False);
    XCloseDisplay(d);
    return 0;
}
