#pragma once
// The program's pictures as XPM text images (23 x 14, at most 16 colours; icon 32 x 32).

namespace res {

// Bitmaps 134-152 (drives, gauges, pending scan) and 159-162 (folders); nullptr for other ids.
const char* const* BitmapXpm(int resourceId);

// Icon 128; nullptr for other ids.
const char* const* IconXpm(int resourceId);

// Row count of an XPM image: header line + colours + pixel rows.
inline int XpmLineCount(const char* const* xpm)
{
    int w = 0, h = 0, colours = 0, cpp = 0;
    if (!xpm)
        return 0;
    const char* p = xpm[0];
    int* fields[] = {&w, &h, &colours, &cpp};
    for (int* f : fields) {
        while (*p == ' ')
            ++p;
        while (*p >= '0' && *p <= '9')
            *f = *f * 10 + (*p++ - '0');
    }
    return 1 + colours + h;
}

}  // namespace res
