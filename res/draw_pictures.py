#!/usr/bin/env python3
"""Draws the program's pictures and writes them as XPM text images into res/bitmaps.cpp.

The hand-drawn pictures are the character grids below (one character per pixel, colours from
PALETTE); the gauges are computed. Run it after changing a picture:
    python3 res/draw_pictures.py > res/bitmaps.cpp
"""

PALETTE = {
    '.': 'None',
    'k': '#000000', 'w': '#FFFFFF', 'g': '#C0C0C0', 'd': '#808080',
    'r': '#FF0000', 'R': '#800000', 'y': '#FFFF00', 'Y': '#808000',
    'G': '#00FF00', 'e': '#008000', 'c': '#00FFFF', 'C': '#008080',
    'b': '#0000FF', 'B': '#000080',
}

W, H = 23, 14

HARD_DISK = [
    ".......................",
    ".......................",
    ".......................",
    "...kkkkkkkkkkkkkkkkk...",
    "..kwwwwwwwwwwwwwwwwgk..",
    ".kwgggggggggggggggggdk.",
    ".kkkkkkkkkkkkkkkkkkkkk.",
    ".kwgggggggggggggggggdk.",
    ".kwggdddddddddggggGgdk.",
    ".kwgggggggggggggggggdk.",
    ".kdddddddddddddddddddk.",
    "..kkkkkkkkkkkkkkkkkkk..",
    ".......................",
    ".......................",
]

FLOPPY = [
    ".......................",
    ".......................",
    ".kkkkkkkkkkkkkkkkkkkkk.",
    ".kwwwwwwwwwwwwwwwwwwgk.",
    ".kwgggggggggggggggggdk.",
    ".kwggkkkkkkkkkkkkkggdk.",
    ".kwggddddddddddddwggdk.",
    ".kwgggggggggggggggggdk.",
    ".kwgggggggggggggggggdk.",
    ".kwggggggggggggkkkggdk.",
    ".kwggggggggggggkwdggdk.",
    ".kdddddddddddddddddddk.",
    ".kkkkkkkkkkkkkkkkkkkkk.",
    ".......................",
]

NETWORK = [
    "...kkkkkkkkkkkkkkkkk...",
    "..kwwwwwwwwwwwwwwwwgk..",
    ".kwgggggggggggggggggdk.",
    ".kkkkkkkkkkkkkkkkkkkkk.",
    ".kwggdddddddddggggGgdk.",
    ".kdddddddddddddddddddk.",
    "..kkkkkkkkkkkkkkkkkkk..",
    "..........kCk..........",
    "..........kCk..........",
    "..........kCk..........",
    "kkkkkkkkkkkCkkkkkkkkkkk",
    "CCCCCCCCCCCCCCCCCCCCCCC",
    "kkkkkkkkkkkkkkkkkkkkkkk",
    ".......................",
]

CDROM = [
    "........kkkkkkk........",
    "......kkwwgcgwwkk......",
    ".....kwwwgcggwwwgk.....",
    "....kwwwwgcgwwwwggk....",
    "....kwwwwkkkkwwwggk....",
    "...kwwwwwkdwkwwwggdk...",
    ".kkkkkkkkkkkkkkkkkkkkk.",
    ".kwwwwwwwwwwwwwwwwwwgk.",
    ".kwgggggggggggggggggdk.",
    ".kwgkkkkkkkkkkkkkkkgdk.",
    ".kwgggggggggggggggGgdk.",
    ".kdddddddddddddddddddk.",
    ".kkkkkkkkkkkkkkkkkkkkk.",
    ".......................",
]

MEMORY_CHIP = [
    ".......................",
    ".......................",
    "..g.g.g.g.g.g.g.g.g....",
    "..g.g.g.g.g.g.g.g.g....",
    ".kkkkkkkkkkkkkkkkkkkk..",
    ".kddddddddddddddddddk..",
    ".kdkkkkdddddddddddddk..",
    ".kdkwkkdddgdgdgdgdddk..",
    ".kddddddddddddddddddk..",
    ".kddddddddddddddddddk..",
    ".kkkkkkkkkkkkkkkkkkkk..",
    "..g.g.g.g.g.g.g.g.g....",
    "..g.g.g.g.g.g.g.g.g....",
    ".......................",
]

QUESTION = [
    ".......................",
    ".........bbbbb.........",
    "........bb...bb........",
    "........bb...bb........",
    ".............bb........",
    "...kkkkkkkkkbbkkkkkk...",
    "..kwwwwwwwwbbwwwwwwgk..",
    ".kwgggggggbbggggggggdk.",
    ".kkkkkkkkkbbkkkkkkkkkk.",
    ".kwgggggggggggggggggdk.",
    ".kwgggggggbbggggggGgdk.",
    ".kdddddddddddddddddddk.",
    "..kkkkkkkkkkkkkkkkkkk..",
    ".......................",
]

PENDING = [
    ".......................",
    ".......................",
    "...................y...",
    "...............r..y....",
    "................ry..y..",
    ".kkkkkkkkkkkkkk.ryyyr..",
    "kgggggggggggggdkryyyyyr",
    "kdddddddddddddd.ryyyr..",
    ".kkkkkkkkkkkkkk.ry..r..",
    "...............r..y....",
    "..................r....",
    ".......................",
    ".......................",
    ".......................",
]

FOLDER_CLOSED = [
    ".......................",
    ".......................",
    "...kkkkk...............",
    "..kLLLLLk..............",
    ".kLLLLLLLkkkkkkkk......",
    ".kLSSSSSSSSSSSSSLk.....",
    ".kLSSSSSSSSSSSSSDk.....",
    ".kLSSSSSSSSSSSSSDk.....",
    ".kLSSSSSSSSSSSSSDk.....",
    ".kLSSSSSSSSSSSSSDk.....",
    ".kLSSSSSSSSSSSSSDk.....",
    ".kDDDDDDDDDDDDDDDk.....",
    "..kkkkkkkkkkkkkkk......",
    ".......................",
]

FOLDER_OPEN = [
    ".......................",
    ".......................",
    "...kkkkk...............",
    "..kLLLLLk..............",
    ".kLSSSSSSkkkkkkk.......",
    ".kLSkkkkkkkkkkkkkkkk...",
    ".kLkLLLLLLLLLLLLLLLk...",
    ".kLkLSSSSSSSSSSSSSk....",
    ".kkLSSSSSSSSSSSSSDk....",
    ".kkLSSSSSSSSSSSSSk.....",
    ".kLSSSSSSSSSSSSSDk.....",
    ".kLSSSSSSSSSSSSDk......",
    "..kkkkkkkkkkkkkk.......",
    ".......................",
]


def recolour(grid, light, face, dark):
    table = {'L': light, 'S': face, 'D': dark}
    return ["".join(table.get(c, c) for c in row) for row in grid]


GREY_FOLDER = ('w', 'g', 'd')
YELLOW_FOLDER = ('w', 'y', 'Y')


def gauge(bucket):
    """Frame with a bar filled from the left: bucket 0 empty, bucket 10 almost full."""
    colours = ['b', 'b', 'b', 'c', 'c', 'G', 'G', 'y', 'y', 'r', 'r']
    inner = W - 2  # 21 columns inside the frame
    filled = 2 * bucket
    grid = []
    for y in range(H):
        if y < 3 or y > 10:
            grid.append('.' * W)
        elif y in (3, 10):
            grid.append('k' * W)
        else:
            row = 'k'
            for x in range(inner):
                if x < filled:
                    row += 'w' if y == 4 and x < filled - 1 else colours[bucket]
                else:
                    row += 'g' if y == 4 else 'w'
            grid.append(row + 'k')
    return grid


def icon():
    """32 x 32: a hard disk with a bar gauge above it."""
    n = 32
    g = [['.'] * n for _ in range(n)]

    def rect(x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                g[y][x] = c

    # gauge: frame, about 70 % filled, green to red
    rect(1, 2, 30, 11, 'k')
    rect(2, 3, 29, 10, 'w')
    for x in range(2, 21):
        c = 'G' if x < 10 else ('y' if x < 16 else 'r')
        rect(x, 3, x, 10, c)
        g[4][x] = 'w'
    # disk: top face, front, slot, LED
    rect(3, 16, 28, 16, 'k')
    rect(2, 17, 29, 17, 'k')
    rect(3, 17, 28, 17, 'w')
    rect(1, 18, 30, 28, 'k')
    rect(2, 18, 29, 20, 'g')
    g[18][2] = 'w'
    rect(1, 21, 30, 21, 'k')
    rect(2, 22, 29, 27, 'g')
    rect(2, 22, 2, 27, 'w')
    rect(29, 18, 29, 27, 'd')
    rect(2, 27, 29, 27, 'd')
    rect(5, 24, 16, 24, 'd')
    rect(25, 24, 26, 24, 'G')
    rect(2, 29, 29, 29, 'k')
    return ["".join(r) for r in g]


def xpm(name, grid, width, height):
    for row in grid:
        assert len(row) == width, (name, row, len(row))
    assert len(grid) == height, name
    used = sorted({c for row in grid for c in row})
    assert len(used) <= 16, name
    lines = ['"%d %d %d 1",' % (width, height, len(used))]
    lines += ['"%s c %s",' % (c, PALETTE[c]) for c in used]
    lines += ['"%s",' % row for row in grid]
    lines[-1] = lines[-1].rstrip(',')
    return "const char* const %s[] = {\n    %s};\n" % (name, "\n    ".join(lines))


# The ids are named in res/bitmaps.h.
PICTURES = [
    ('IDB_DRIVE_FIXED', 'kHardDisk', HARD_DISK),
    ('IDB_DRIVE_REMOVABLE', 'kFloppy', FLOPPY),
    ('IDB_DRIVE_REMOTE', 'kNetwork', NETWORK),
    ('IDB_DRIVE_CDROM', 'kCdRom', CDROM),
    ('IDB_DRIVE_RAMDISK', 'kMemoryChip', MEMORY_CHIP),
    ('IDB_DRIVE_UNKNOWN', 'kUnknownDrive', QUESTION),
    ('IDB_PENDING', 'kPending', PENDING),
    ('IDB_FOLDER_CLOSED', 'kFolderClosed', recolour(FOLDER_CLOSED, *GREY_FOLDER)),
    ('IDB_FOLDER_CLOSED_SELECTED', 'kFolderClosedSelected', recolour(FOLDER_CLOSED, *YELLOW_FOLDER)),
    ('IDB_FOLDER_OPEN', 'kFolderOpen', recolour(FOLDER_OPEN, *GREY_FOLDER)),
    ('IDB_FOLDER_OPEN_SELECTED', 'kFolderOpenSelected', recolour(FOLDER_OPEN, *YELLOW_FOLDER)),
]
GAUGE_BUCKETS = 11  # IDB_GAUGE_0 .. IDB_GAUGE_10


def main():
    out = ['// Written by res/draw_pictures.py from its picture grids; edit there.',
           '#include "res/bitmaps.h"', '', 'namespace res {', 'namespace {', '']
    table = []
    for rid, name, grid in PICTURES:
        out.append('// %s' % rid)
        out.append(xpm(name, grid, W, H))
        table.append((rid, name))
    for bucket in range(GAUGE_BUCKETS):
        rid, name = 'IDB_GAUGE_%d' % bucket, 'kGauge%d' % bucket
        out.append('// %s' % rid)
        out.append(xpm(name, gauge(bucket), W, H))
        table.append((rid, name))
    out.append('// IDI_APP')
    out.append(xpm('kAppIcon', icon(), 32, 32))
    out.append('struct Entry {\n    int id;\n    const char* const* xpm;\n};\n')
    out.append('const Entry kBitmaps[] = {')
    for rid, name in table:
        out.append('    {%s, %s},' % (rid, name))
    out.append('};\n')
    out.append('}  // namespace\n')
    out.append('''const char* const* BitmapXpm(int resourceId)
{
    for (const Entry& e : kBitmaps)
        if (e.id == resourceId)
            return e.xpm;
    return nullptr;
}

const char* const* IconXpm(int resourceId)
{
    return resourceId == IDI_APP ? kAppIcon : nullptr;
}

}  // namespace res''')
    print("\n".join(out))


if __name__ == '__main__':
    main()
