// Writes the program's pictures as PNG files: the drive, gauge and pending images for the help
// page, and the application icon in the sizes the desktop's icon theme wants.
//   tarnwell_export_images <help images folder> <icon folder>
#include <QImage>
#include <QString>

#include <cstdio>

#include "res/bitmaps.h"

namespace {

bool Save(const QImage& image, const QString& path)
{
    if (image.isNull() || !image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

bool SaveBitmap(int id, const QString& path)
{
    const char* const* xpm = res::BitmapXpm(id);
    if (!xpm) {
        std::fprintf(stderr, "no bitmap %d\n", id);
        return false;
    }
    return Save(QImage(xpm), path);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <help images folder> <icon folder>\n", argv[0]);
        return 2;
    }
    const QString help = QString::fromLocal8Bit(argv[1]);
    const QString icons = QString::fromLocal8Bit(argv[2]);
    bool ok = true;

    struct Named { int id; const char* name; };
    const Named drives[] = {{res::IDB_DRIVE_UNKNOWN, "drive_unknown"},
                            {res::IDB_DRIVE_CDROM, "drive_cdrom"},
                            {res::IDB_DRIVE_REMOVABLE, "drive_removable"},
                            {res::IDB_DRIVE_FIXED, "drive_fixed"},
                            {res::IDB_DRIVE_REMOTE, "drive_remote"},
                            {res::IDB_DRIVE_RAMDISK, "drive_ramdisk"},
                            {res::IDB_PENDING, "pending"}};
    for (const Named& d : drives)
        ok = SaveBitmap(d.id, help + "/" + d.name + ".png") && ok;

    for (int bucket = 0; bucket <= 10; ++bucket)
        ok = SaveBitmap(res::kGaugeBitmaps[bucket], help + QString::asprintf("/gauge_%02d.png", bucket)) && ok;

    const QImage icon(res::IconXpm(res::IDI_APP));
    ok = Save(icon, help + "/icon.png") && ok;
    // Whole-pixel enlargements keep the drawing sharp.
    for (int scale : {1, 2, 4}) {
        const int size = icon.width() * scale;
        ok = Save(icon.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation),
                  icons + QString::asprintf("/tarnwell-%d.png", size)) && ok;
    }
    return ok ? 0 : 1;
}
