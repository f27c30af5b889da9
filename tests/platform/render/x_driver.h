// The window tests' hands and eyes on the X server: Xlib and the XTest extension, opened at
// run time so the tests link neither, to find the game's window, read its pixels and send it
// real pointer and key events.
#pragma once

#include <dlfcn.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace sky::test {

struct X {
    void* xlib = dlopen("libX11.so.6", RTLD_NOW);
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    template <class F>
    F fn(void* lib, const char* name) {
        return lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
    }
    decltype(&XOpenDisplay) open = fn<decltype(&XOpenDisplay)>(xlib, "XOpenDisplay");
    decltype(&XCloseDisplay) close = fn<decltype(&XCloseDisplay)>(xlib, "XCloseDisplay");
    decltype(&XQueryTree) tree = fn<decltype(&XQueryTree)>(xlib, "XQueryTree");
    decltype(&XFetchName) name = fn<decltype(&XFetchName)>(xlib, "XFetchName");
    decltype(&XFree) free = fn<decltype(&XFree)>(xlib, "XFree");
    decltype(&XGetImage) image = fn<decltype(&XGetImage)>(xlib, "XGetImage");
    decltype(&XTranslateCoordinates) translate = fn<decltype(&XTranslateCoordinates)>(xlib, "XTranslateCoordinates");
    decltype(&XKeysymToKeycode) keycode = fn<decltype(&XKeysymToKeycode)>(xlib, "XKeysymToKeycode");
    decltype(&XFlush) flush = fn<decltype(&XFlush)>(xlib, "XFlush");
    decltype(&XSync) sync = fn<decltype(&XSync)>(xlib, "XSync");
    using FakeMotion = int (*)(Display*, int screen, int x, int y, unsigned long delay);
    using FakeButton = int (*)(Display*, unsigned button, Bool press, unsigned long delay);
    using FakeKey = int (*)(Display*, unsigned keycode, Bool press, unsigned long delay);
    FakeMotion motion = fn<FakeMotion>(xtst, "XTestFakeMotionEvent");
    FakeButton button = fn<FakeButton>(xtst, "XTestFakeButtonEvent");
    FakeKey key = fn<FakeKey>(xtst, "XTestFakeKeyEvent");

    bool ready() const {
        return open && close && tree && name && free && image && translate && keycode && flush && sync && motion &&
               button && key;
    }

    // The top-level window named `title`, or 0.
    Window find(Display* d, const char* title) {
        Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (!tree(d, root, &root, &parent, &children, &count)) return 0;
        for (unsigned i = 0; i < count && !found; ++i) {
            char* n = nullptr;
            if (name(d, children[i], &n) && n) {
                if (std::string(n) == title) found = children[i];
                free(n);
            }
        }
        if (children) free(children);
        return found;
    }

    // The colour at a point of a window, 0xRRGGBB; -1 when it cannot be read (not yet mapped).
    long pixel(Display* d, Window w, int x, int y) {
        XImage* img = image(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!img) return -1;
        long p = long(XGetPixel(img, 0, 0));
        XDestroyImage(img);
        return p;
    }

    // The colours of a rect of a window, 0xRRGGBB row by row; empty when it cannot be read.
    std::vector<unsigned long> pixels(Display* d, Window w, int x, int y, int width, int height) {
        std::vector<unsigned long> out;
        XImage* img = image(d, w, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (!img) return out;
        for (int j = 0; j < height; ++j)
            for (int i = 0; i < width; ++i) out.push_back(XGetPixel(img, i, j));
        XDestroyImage(img);
        return out;
    }

    void press(Display* d, KeySym sym, bool down) {
        key(d, keycode(d, sym), down ? True : False, 0);
        flush(d);
    }

    // A click as a mouse gives it: the pointer moves there, then the button goes down and up.
    void click(Display* d, Window w, int x, int y) {
        int rootX = 0, rootY = 0;
        Window child = 0;
        translate(d, w, DefaultRootWindow(d), x, y, &rootX, &rootY, &child);
        motion(d, -1, rootX, rootY, 0);
        sync(d, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        button(d, 1, True, 0);
        flush(d);
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        button(d, 1, False, 0);
        flush(d);
    }
};

}  // namespace sky::test
