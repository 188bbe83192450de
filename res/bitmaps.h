#pragma once
// The program's pictures as XPM text images (23 x 14, at most 16 colours; icon 32 x 32).

namespace res {

// The size of every tree picture, in pixels: the image lists are made for it.
constexpr int kPictureWidth = 23;
constexpr int kPictureHeight = 14;

// The drive pictures, one a drive type.
constexpr int IDB_DRIVE_FIXED = 134;      // a hard disk
constexpr int IDB_DRIVE_REMOVABLE = 136;  // a floppy disk
constexpr int IDB_DRIVE_REMOTE = 137;     // a network drive
constexpr int IDB_DRIVE_CDROM = 138;
constexpr int IDB_DRIVE_RAMDISK = 139;    // a memory chip
constexpr int IDB_DRIVE_UNKNOWN = 140;    // a question mark

// The gauges: a directory's share of its drive, in tenths (the ids are not in bucket order).
constexpr int IDB_GAUGE_0 = 142;
constexpr int IDB_GAUGE_1 = 141;
constexpr int IDB_GAUGE_2 = 143;
constexpr int IDB_GAUGE_3 = 149;
constexpr int IDB_GAUGE_4 = 148;
constexpr int IDB_GAUGE_5 = 147;
constexpr int IDB_GAUGE_6 = 146;
constexpr int IDB_GAUGE_7 = 145;
constexpr int IDB_GAUGE_8 = 144;
constexpr int IDB_GAUGE_9 = 151;
constexpr int IDB_GAUGE_10 = 150;
// Bucket b's picture.
constexpr int kGaugeBitmaps[11] = {IDB_GAUGE_0, IDB_GAUGE_1, IDB_GAUGE_2, IDB_GAUGE_3,
                                   IDB_GAUGE_4, IDB_GAUGE_5, IDB_GAUGE_6, IDB_GAUGE_7,
                                   IDB_GAUGE_8, IDB_GAUGE_9, IDB_GAUGE_10};

// A directory whose scan has not reached it yet.
constexpr int IDB_PENDING = 152;

// The directory chooser's folders.
constexpr int IDB_FOLDER_CLOSED = 159;
constexpr int IDB_FOLDER_CLOSED_SELECTED = 160;
constexpr int IDB_FOLDER_OPEN = 161;
constexpr int IDB_FOLDER_OPEN_SELECTED = 162;

// The application icon.
constexpr int IDI_APP = 128;

// The picture of an IDB_ id above; nullptr for other ids.
const char* const* BitmapXpm(int resourceId);

// The picture of IDI_APP; nullptr for other ids.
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
