// Test helper: finds the top-level X window with a given title and records
// what it shows for a while, as fast as the X server hands the picture out,
// so that every frame the emulator presents (each stays up for 20 ms) is
// caught. Each picture that differs from the one before is written as a
// binary PPM named PREFIX-NNN.ppm (NNN from 000); the number of pictures
// written is printed on standard output.
//   window_frames TITLE PREFIX MILLISECONDS
// MILLISECONDS 0 takes a single picture. Exit status 0 on success, 1 when
// no such window appeared within ten seconds, 2 on other errors.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kConnectTries = 100;       // X server start-up: tries 100 ms apart
constexpr int kFindTries = 100;          // window mapping: tries 100 ms apart
constexpr useconds_t kRetryMicroseconds = 100000;
constexpr useconds_t kPollMicroseconds = 2000;  // between two pictures, well under a frame

long long nowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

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

// The window's picture as packed RGB bytes; false on an X error.
bool grab(Display* x, Window window, int& width, int& height, std::vector<unsigned char>& rgb)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x, window, &attributes)) return false;
    width = attributes.width;
    height = attributes.height;
    XImage* image = XGetImage(x, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    rgb.resize(static_cast<size_t>(width) * height * 3);
    size_t at = 0;
    for (int y = 0; y < height; ++y) {
        for (int px = 0; px < width; ++px) {
            const unsigned long pixel = XGetPixel(image, px, y);
            rgb[at++] = static_cast<unsigned char>((pixel & image->red_mask) >> 16);
            rgb[at++] = static_cast<unsigned char>((pixel & image->green_mask) >> 8);
            rgb[at++] = static_cast<unsigned char>(pixel & image->blue_mask);
        }
    }
    XDestroyImage(image);
    return true;
}

bool writePpm(const std::string& path, int width, int height, const std::vector<unsigned char>& rgb)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    std::fprintf(file, "P6\n%d %d\n255\n", width, height);
    const bool written = std::fwrite(rgb.data(), 1, rgb.size(), file) == rgb.size();
    return std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: window_frames TITLE PREFIX MILLISECONDS\n");
        return 2;
    }
    const long long duration = std::atoll(argv[3]);
    Display* x = nullptr;
    for (int tries = 0; tries < kConnectTries && x == nullptr; ++tries) {
        x = XOpenDisplay(nullptr);
        if (x == nullptr) usleep(kRetryMicroseconds);
    }
    if (x == nullptr) return 2;
    Window window = 0;
    for (int tries = 0; tries < kFindTries && window == 0; ++tries) {
        window = findByTitle(x, DefaultRootWindow(x), argv[1]);
        if (window == 0) usleep(kRetryMicroseconds);
    }
    if (window == 0) return 1;

    const long long end = nowMs() + duration;
    std::vector<unsigned char> previous, current;
    int width = 0, height = 0, written = 0;
    do {
        if (!grab(x, window, width, height, current)) return 2;
        if (current != previous) {
            char name[16];
            std::snprintf(name, sizeof name, "-%03d.ppm", written);
            if (!writePpm(argv[2] + std::string(name), width, height, current)) return 2;
            ++written;
            previous.swap(current);
        }
        if (duration > 0) usleep(kPollMicroseconds);
    } while (nowMs() < end);
    XCloseDisplay(x);
    std::printf("%d\n", written);
    return 0;
}
