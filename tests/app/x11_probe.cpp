// Reads what an X11 window shows, fast enough to watch a test that lasts a second or two:
// the colour of single pixels, and whether a rectangle holds anything but black.
// Usage: x11_probe WINDOW_ID ITEM... with ITEM either X,Y (prints r,g,b from 0 to 255) or
// X,Y,W,H (prints "blank" when every pixel in it is black, else "ink"); the answers go on one
// line, separated by spaces. With "-" in place of the items it reads lines of items from its
// input and answers each at once, for a caller that asks many times in a row. The display from
// DISPLAY.

#include "x11_helper.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct TRgb {
    unsigned Red, Green, Blue;
};

// One channel of a pixel value scaled to 0 ... 255, from the visual's mask.
unsigned Channel(unsigned long Pixel, unsigned long Mask) {
    if (Mask == 0)
        return 0;
    int shift = 0;
    while (((Mask >> shift) & 1) == 0)
        ++shift;
    const unsigned long max = Mask >> shift;
    return static_cast<unsigned>(((Pixel & Mask) >> shift) * 255 / max);
}

TRgb Rgb(const XImage* Image, unsigned long Pixel) {
    return {Channel(Pixel, Image->red_mask), Channel(Pixel, Image->green_mask),
            Channel(Pixel, Image->blue_mask)};
}

// The answers to one line's items, or false for an item that is not X,Y or X,Y,W,H.
bool Answer(Display* Display, unsigned long Window, const std::vector<std::string>& Items,
            std::string& Answer) {
    Answer.clear();
    for (const std::string& item : Items) {
        int x = 0, y = 0, w = 1, h = 1;
        const int n = std::sscanf(item.c_str(), "%d,%d,%d,%d", &x, &y, &w, &h);
        if ((n != 2 && n != 4) || w < 1 || h < 1) {
            std::fprintf(stderr, "not X,Y or X,Y,W,H: %s\n", item.c_str());
            return false;
        }
        // A rectangle outside the window makes the server answer with an error, which ends the
        // program here.
        XImage* image = XGetImage(Display, Window, x, y, static_cast<unsigned>(w),
                                  static_cast<unsigned>(h), AllPlanes, ZPixmap);
        if (image == nullptr) {
            std::fprintf(stderr, "cannot read %s\n", item.c_str());
            return false;
        }
        if (!Answer.empty())
            Answer += ' ';
        if (n == 2) {
            const TRgb c = Rgb(image, XGetPixel(image, 0, 0));
            Answer += std::to_string(c.Red) + "," + std::to_string(c.Green) + "," +
                      std::to_string(c.Blue);
        } else {
            bool blank = true;
            for (int py = 0; py < h && blank; ++py)
                for (int px = 0; px < w && blank; ++px) {
                    const TRgb c = Rgb(image, XGetPixel(image, px, py));
                    blank = c.Red == 0 && c.Green == 0 && c.Blue == 0;
                }
            Answer += blank ? "blank" : "ink";
        }
        XDestroyImage(image);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Display* display = nullptr;
    unsigned long window = 0;
    if (const int status =
            OpenTarget(argc >= 3, argv, "WINDOW_ID X,Y|X,Y,W,H...|-", display, window))
        return status;
    std::string answer;
    int status = 0;
    if (std::string(argv[2]) == "-") {
        std::string line;
        while (status == 0 && std::getline(std::cin, line)) {
            std::istringstream words(line);
            std::vector<std::string> items;
            for (std::string item; words >> item;)
                items.push_back(item);
            if (Answer(display, window, items, answer))
                std::cout << answer << std::endl;
            else
                status = 2;
        }
    } else if (Answer(display, window, std::vector<std::string>(argv + 2, argv + argc), answer)) {
        std::printf("%s\n", answer.c_str());
    } else {
        status = 2;
    }
    XCloseDisplay(display);
    return status;
}
