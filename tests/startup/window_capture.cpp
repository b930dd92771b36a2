// Test helper: finds the top-level X window with a given title, waits for
// the emulator to draw, and writes what the window shows as a binary PPM,
// and the window's icon property (_NET_WM_ICON) as width, height and ARGB
// words, 32 bits little-endian each.
//   window_capture TITLE PICTURE.ppm ICON.bin [SETTLE_MS]
// Exit status 0 on success, 1 when no such window appeared within ten
// seconds, 2 on other X errors.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

Window findByTitle(Display* x, Window under, const char* title)
{
    char* name = nullptr;
    if (XFetchName(x, under, &name) && name != nullptr) {
        const bool match = std::strcmp(name, title) == 0;
        XFree(name);
        if (match) return under;
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, under, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) found = findByTitle(x, children[i], title);
    if (children != nullptr) XFree(children);
    return found;
}

void put32(FILE* out, unsigned long value)
{
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16),
                                    static_cast<unsigned char>(value >> 24)};
    std::fwrite(bytes, 1, 4, out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: window_capture TITLE PICTURE.ppm ICON.bin [SETTLE_MS]\n");
        return 2;
    }
    const int settleMs = argc > 4 ? std::atoi(argv[4]) : 1500;
    Display* x = nullptr;
    for (int tries = 0; tries < 100 && x == nullptr; ++tries) {
        x = XOpenDisplay(nullptr);
        if (x == nullptr) usleep(100000);
    }
    if (x == nullptr) return 2;
    Window window = 0;
    for (int tries = 0; tries < 100 && window == 0; ++tries) {
        window = findByTitle(x, DefaultRootWindow(x), argv[1]);
        if (window == 0) usleep(100000);
    }
    if (window == 0) return 1;
    usleep(static_cast<useconds_t>(settleMs) * 1000);

    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x, window, &attributes)) return 2;
    XImage* image = XGetImage(x, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) return 2;
    FILE* picture = std::fopen(argv[2], "wb");
    if (picture == nullptr) return 2;
    std::fprintf(picture, "P6\n%d %d\n255\n", attributes.width, attributes.height);
    for (int y = 0; y < attributes.height; ++y) {
        for (int px = 0; px < attributes.width; ++px) {
            const unsigned long pixel = XGetPixel(image, px, y);
            const unsigned char rgb[3] = {static_cast<unsigned char>((pixel & image->red_mask) >> 16),
                                          static_cast<unsigned char>((pixel & image->green_mask) >> 8),
                                          static_cast<unsigned char>(pixel & image->blue_mask)};
            std::fwrite(rgb, 1, 3, picture);
        }
    }
    std::fclose(picture);
    XDestroyImage(image);

    FILE* icon = std::fopen(argv[3], "wb");
    if (icon == nullptr) return 2;
    const Atom iconAtom = XInternAtom(x, "_NET_WM_ICON", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, window, iconAtom, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data != nullptr && format == 32) {
        // Format-32 properties come back as an array of C longs.
        const auto* words = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < items; ++i) put32(icon, words[i]);
    }
    if (data != nullptr) XFree(data);
    std::fclose(icon);
    XCloseDisplay(x);
    return 0;
}
