// Written by res/draw_pictures.py from its picture grids; edit there.
#include "res/bitmaps.h"

namespace res {
namespace {

// IDB_DRIVE_FIXED
const char* const kHardDisk[] = {
    "23 14 6 1",
    ". c None",
    "G c #00FF00",
    "d c #808080",
    "g c #C0C0C0",
    "k c #000000",
    "w c #FFFFFF",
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
    "......................."};

// IDB_DRIVE_REMOVABLE
const char* const kFloppy[] = {
    "23 14 5 1",
    ". c None",
    "d c #808080",
    "g c #C0C0C0",
    "k c #000000",
    "w c #FFFFFF",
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
    "......................."};

// IDB_DRIVE_REMOTE
const char* const kNetwork[] = {
    "23 14 7 1",
    ". c None",
    "C c #008080",
    "G c #00FF00",
    "d c #808080",
    "g c #C0C0C0",
    "k c #000000",
    "w c #FFFFFF",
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
    "......................."};

// IDB_DRIVE_CDROM
const char* const kCdRom[] = {
    "23 14 7 1",
    ". c None",
    "G c #00FF00",
    "c c #00FFFF",
    "d c #808080",
    "g c #C0C0C0",
    "k c #000000",
    "w c #FFFFFF",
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
    "......................."};

// IDB_DRIVE_RAMDISK
const char* const kMemoryChip[] = {
    "23 14 5 1",
    ". c None",
    "d c #808080",
    "g c #C0C0C0",
    "k c #000000",
    "w c #FFFFFF",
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
    "......................."};

// IDB_DRIVE_UNKNOWN
const char* const kUnknownDrive[] = {
    "23 14 7 1",
    ". c None",
    "G c #00FF00",
    "b c #0000FF",
    "d c #808080",
    "g c #C0C0C0",
    "k c #000000",
    "w c #FFFFFF",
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
    "......................."};

// IDB_PENDING
const char* const kPending[] = {
    "23 14 6 1",
    ". c None",
    "d c #808080",
    "g c #C0C0C0",
    "k c #000000",
    "r c #FF0000",
    "y c #FFFF00",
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
    "......................."};

// IDB_FOLDER_CLOSED
const char* const kFolderClosed[] = {
    "23 14 5 1",
    ". c None",
    "d c #808080",
    "g c #C0C0C0",
    "k c #000000",
    "w c #FFFFFF",
    ".......................",
    ".......................",
    "...kkkkk...............",
    "..kwwwwwk..............",
    ".kwwwwwwwkkkkkkkk......",
    ".kwgggggggggggggwk.....",
    ".kwgggggggggggggdk.....",
    ".kwgggggggggggggdk.....",
    ".kwgggggggggggggdk.....",
    ".kwgggggggggggggdk.....",
    ".kwgggggggggggggdk.....",
    ".kdddddddddddddddk.....",
    "..kkkkkkkkkkkkkkk......",
    "......................."};

// IDB_FOLDER_CLOSED_SELECTED
const char* const kFolderClosedSelected[] = {
    "23 14 5 1",
    ". c None",
    "Y c #808000",
    "k c #000000",
    "w c #FFFFFF",
    "y c #FFFF00",
    ".......................",
    ".......................",
    "...kkkkk...............",
    "..kwwwwwk..............",
    ".kwwwwwwwkkkkkkkk......",
    ".kwyyyyyyyyyyyyywk.....",
    ".kwyyyyyyyyyyyyyYk.....",
    ".kwyyyyyyyyyyyyyYk.....",
    ".kwyyyyyyyyyyyyyYk.....",
    ".kwyyyyyyyyyyyyyYk.....",
    ".kwyyyyyyyyyyyyyYk.....",
    ".kYYYYYYYYYYYYYYYk.....",
    "..kkkkkkkkkkkkkkk......",
    "......................."};

// IDB_FOLDER_OPEN
const char* const kFolderOpen[] = {
    "23 14 5 1",
    ". c None",
    "d c #808080",
    "g c #C0C0C0",
    "k c #000000",
    "w c #FFFFFF",
    ".......................",
    ".......................",
    "...kkkkk...............",
    "..kwwwwwk..............",
    ".kwggggggkkkkkkk.......",
    ".kwgkkkkkkkkkkkkkkkk...",
    ".kwkwwwwwwwwwwwwwwwk...",
    ".kwkwgggggggggggggk....",
    ".kkwgggggggggggggdk....",
    ".kkwgggggggggggggk.....",
    ".kwgggggggggggggdk.....",
    ".kwggggggggggggdk......",
    "..kkkkkkkkkkkkkk.......",
    "......................."};

// IDB_FOLDER_OPEN_SELECTED
const char* const kFolderOpenSelected[] = {
    "23 14 5 1",
    ". c None",
    "Y c #808000",
    "k c #000000",
    "w c #FFFFFF",
    "y c #FFFF00",
    ".......................",
    ".......................",
    "...kkkkk...............",
    "..kwwwwwk..............",
    ".kwyyyyyykkkkkkk.......",
    ".kwykkkkkkkkkkkkkkkk...",
    ".kwkwwwwwwwwwwwwwwwk...",
    ".kwkwyyyyyyyyyyyyyk....",
    ".kkwyyyyyyyyyyyyyYk....",
    ".kkwyyyyyyyyyyyyyk.....",
    ".kwyyyyyyyyyyyyyYk.....",
    ".kwyyyyyyyyyyyyYk......",
    "..kkkkkkkkkkkkkk.......",
    "......................."};

// IDB_GAUGE_0
const char* const kGauge0[] = {
    "23 14 4 1",
    ". c None",
    "g c #C0C0C0",
    "k c #000000",
    "w c #FFFFFF",
    ".......................",
    ".......................",
    ".......................",
    "kkkkkkkkkkkkkkkkkkkkkkk",
    "kgggggggggggggggggggggk",
    "kwwwwwwwwwwwwwwwwwwwwwk",
    "kwwwwwwwwwwwwwwwwwwwwwk",
    "kwwwwwwwwwwwwwwwwwwwwwk",
    "kwwwwwwwwwwwwwwwwwwwwwk",
    "kwwwwwwwwwwwwwwwwwwwwwk",
    "kkkkkkkkkkkkkkkkkkkkkkk",
    ".......................",
    ".......................",
    "......................."};

// IDB_GAUGE_1
const char* const kGauge1[] = {
    "23 14 5 1",
    ". c None",
    "b c #0000FF",
    "g c #C0C0C0",
    "k c #000000",
    "w c #FFFFFF",
    ".......................",
    ".......................",
    ".......................",
    "kkkkkkkkkkkkkkkkkkkkkkk",
    "kwbgggggggggggggggggggk",
    "kbbwwwwwwwwwwwwwwwwwwwk",
    "kbbwwwwwwwwwwwwwwwwwwwk",
    "kbbwwwwwwwwwwwwwwwwwwwk",
    "kbbwwwwwwwwwwwwwwwwwwwk",
    "kbbwwwwwwwwwwwwwwwwwwwk",
    "kkkkkkkkkkkkkkkkkkkkkkk",
    ".......................",
    ".......................",
    "......................."};

// IDB_GAUGE_2
const char* const kGauge2[] = {
    "23 14 5 1",
    ". c None",
    "b c #0000FF",
    "g c #C0C0C0",
    "k c #000000",
    "w c #FFFFFF",
    ".......................",
    ".......................",
    ".......................",
    "kkkkkkkkkkkkkkkkkkkkkkk",
    "kwwwbgggggggggggggggggk",
    "kbbbbwwwwwwwwwwwwwwwwwk",
    "kbbbbwwwwwwwwwwwwwwwwwk",
    "kbbbbwwwwwwwwwwwwwwwwwk",
    "kbbbbwwwwwwwwwwwwwwwwwk",
    "kbbbbwwwwwwwwwwwwwwwwwk",
    "kkkkkkkkkkkkkkkkkkkkkkk",
    ".......................",
    ".......................",
    "......................."};

// IDB_GAUGE_3
const char* const kGauge3[] = {
    "23 14 5 1",
    ". c None",
    "c c #00FFFF",
    "g c #C0C0C0",
    "k c #000000",
    "w c #FFFFFF",
    ".......................",
    ".......................",
    ".......................",
    "kkkkkkkkkkkkkkkkkkkkkkk",
    "kwwwwwcgggggggggggggggk",
    "kccccccwwwwwwwwwwwwwwwk",
    "kccccccwwwwwwwwwwwwwwwk",
    "kccccccwwwwwwwwwwwwwwwk",
    "kccccccwwwwwwwwwwwwwwwk",
    "kccccccwwwwwwwwwwwwwwwk",
    "kkkkkkkkkkkkkkkkkkkkkkk",
    ".......................",
    ".......................",
    "......................."};

// IDB_GAUGE_4
const char* const kGauge4[] = {
    "23 14 5 1",
    ". c None",
    "c c #00FFFF",
    "g c #C0C0C0",
    "k c #000000",
    "w c #FFFFFF",
    ".......................",
    ".......................",
    ".......................",
    "kkkkkkkkkkkkkkkkkkkkkkk",
    "kwwwwwwwcgggggggggggggk",
    "kccccccccwwwwwwwwwwwwwk",
    "kccccccccwwwwwwwwwwwwwk",
    "kccccccccwwwwwwwwwwwwwk",
    "kccccccccwwwwwwwwwwwwwk",
    "kccccccccwwwwwwwwwwwwwk",
    "kkkkkkkkkkkkkkkkkkkkkkk",
    ".......................",
    ".......................",
    "......................."};

// IDB_GAUGE_5
const char* const kGauge5[] = {
    "23 14 5 1",
    ". c None",
    "G c #00FF00",
    "g c #C0C0C0",
    "k c #000000",
    "w c #FFFFFF",
    ".......................",
    ".......................",
    ".......................",
    "kkkkkkkkkkkkkkkkkkkkkkk",
    "kwwwwwwwwwGgggggggggggk",
    "kGGGGGGGGGGwwwwwwwwwwwk",
    "kGGGGGGGGGGwwwwwwwwwwwk",
    "kGGGGGGGGGGwwwwwwwwwwwk",
    "kGGGGGGGGGGwwwwwwwwwwwk",
    "kGGGGGGGGGGwwwwwwwwwwwk",
    "kkkkkkkkkkkkkkkkkkkkkkk",
    ".......................",
    ".......................",
    "......................."};

// IDB_GAUGE_6
const char* const kGauge6[] = {
    "23 14 5 1",
    ". c None",
    "G c #00FF00",
    "g c #C0C0C0",
    "k c #000000",
    "w c #FFFFFF",
    ".......................",
    ".......................",
    ".......................",
    "kkkkkkkkkkkkkkkkkkkkkkk",
    "kwwwwwwwwwwwGgggggggggk",
    "kGGGGGGGGGGGGwwwwwwwwwk",
    "kGGGGGGGGGGGGwwwwwwwwwk",
    "kGGGGGGGGGGGGwwwwwwwwwk",
    "kGGGGGGGGGGGGwwwwwwwwwk",
    "kGGGGGGGGGGGGwwwwwwwwwk",
    "kkkkkkkkkkkkkkkkkkkkkkk",
    ".......................",
    ".......................",
    "......................."};

// IDB_GAUGE_7
const char* const kGauge7[] = {
    "23 14 5 1",
    ". c None",
    "g c #C0C0C0",
    "k c #000000",
    "w c #FFFFFF",
    "y c #FFFF00",
    ".......................",
    ".......................",
    ".......................",
    "kkkkkkkkkkkkkkkkkkkkkkk",
    "kwwwwwwwwwwwwwygggggggk",
    "kyyyyyyyyyyyyyywwwwwwwk",
    "kyyyyyyyyyyyyyywwwwwwwk",
    "kyyyyyyyyyyyyyywwwwwwwk",
    "kyyyyyyyyyyyyyywwwwwwwk",
    "kyyyyyyyyyyyyyywwwwwwwk",
    "kkkkkkkkkkkkkkkkkkkkkkk",
    ".......................",
    ".......................",
    "......................."};

// IDB_GAUGE_8
const char* const kGauge8[] = {
    "23 14 5 1",
    ". c None",
    "g c #C0C0C0",
    "k c #000000",
    "w c #FFFFFF",
    "y c #FFFF00",
    ".......................",
    ".......................",
    ".......................",
    "kkkkkkkkkkkkkkkkkkkkkkk",
    "kwwwwwwwwwwwwwwwygggggk",
    "kyyyyyyyyyyyyyyyywwwwwk",
    "kyyyyyyyyyyyyyyyywwwwwk",
    "kyyyyyyyyyyyyyyyywwwwwk",
    "kyyyyyyyyyyyyyyyywwwwwk",
    "kyyyyyyyyyyyyyyyywwwwwk",
    "kkkkkkkkkkkkkkkkkkkkkkk",
    ".......................",
    ".......................",
    "......................."};

// IDB_GAUGE_9
const char* const kGauge9[] = {
    "23 14 5 1",
    ". c None",
    "g c #C0C0C0",
    "k c #000000",
    "r c #FF0000",
    "w c #FFFFFF",
    ".......................",
    ".......................",
    ".......................",
    "kkkkkkkkkkkkkkkkkkkkkkk",
    "kwwwwwwwwwwwwwwwwwrgggk",
    "krrrrrrrrrrrrrrrrrrwwwk",
    "krrrrrrrrrrrrrrrrrrwwwk",
    "krrrrrrrrrrrrrrrrrrwwwk",
    "krrrrrrrrrrrrrrrrrrwwwk",
    "krrrrrrrrrrrrrrrrrrwwwk",
    "kkkkkkkkkkkkkkkkkkkkkkk",
    ".......................",
    ".......................",
    "......................."};

// IDB_GAUGE_10
const char* const kGauge10[] = {
    "23 14 5 1",
    ". c None",
    "g c #C0C0C0",
    "k c #000000",
    "r c #FF0000",
    "w c #FFFFFF",
    ".......................",
    ".......................",
    ".......................",
    "kkkkkkkkkkkkkkkkkkkkkkk",
    "kwwwwwwwwwwwwwwwwwwwrgk",
    "krrrrrrrrrrrrrrrrrrrrwk",
    "krrrrrrrrrrrrrrrrrrrrwk",
    "krrrrrrrrrrrrrrrrrrrrwk",
    "krrrrrrrrrrrrrrrrrrrrwk",
    "krrrrrrrrrrrrrrrrrrrrwk",
    "kkkkkkkkkkkkkkkkkkkkkkk",
    ".......................",
    ".......................",
    "......................."};

// IDI_APP
const char* const kAppIcon[] = {
    "32 32 8 1",
    ". c None",
    "G c #00FF00",
    "d c #808080",
    "g c #C0C0C0",
    "k c #000000",
    "r c #FF0000",
    "w c #FFFFFF",
    "y c #FFFF00",
    "................................",
    "................................",
    ".kkkkkkkkkkkkkkkkkkkkkkkkkkkkkk.",
    ".kGGGGGGGGyyyyyyrrrrrwwwwwwwwwk.",
    ".kwwwwwwwwwwwwwwwwwwwwwwwwwwwwk.",
    ".kGGGGGGGGyyyyyyrrrrrwwwwwwwwwk.",
    ".kGGGGGGGGyyyyyyrrrrrwwwwwwwwwk.",
    ".kGGGGGGGGyyyyyyrrrrrwwwwwwwwwk.",
    ".kGGGGGGGGyyyyyyrrrrrwwwwwwwwwk.",
    ".kGGGGGGGGyyyyyyrrrrrwwwwwwwwwk.",
    ".kGGGGGGGGyyyyyyrrrrrwwwwwwwwwk.",
    ".kkkkkkkkkkkkkkkkkkkkkkkkkkkkkk.",
    "................................",
    "................................",
    "................................",
    "................................",
    "...kkkkkkkkkkkkkkkkkkkkkkkkkk...",
    "..kwwwwwwwwwwwwwwwwwwwwwwwwwwk..",
    ".kwggggggggggggggggggggggggggdk.",
    ".kgggggggggggggggggggggggggggdk.",
    ".kgggggggggggggggggggggggggggdk.",
    ".kkkkkkkkkkkkkkkkkkkkkkkkkkkkdk.",
    ".kwggggggggggggggggggggggggggdk.",
    ".kwggggggggggggggggggggggggggdk.",
    ".kwggddddddddddddggggggggGGggdk.",
    ".kwggggggggggggggggggggggggggdk.",
    ".kwggggggggggggggggggggggggggdk.",
    ".kddddddddddddddddddddddddddddk.",
    ".kkkkkkkkkkkkkkkkkkkkkkkkkkkkkk.",
    "..kkkkkkkkkkkkkkkkkkkkkkkkkkkk..",
    "................................",
    "................................"};

// Ties a resource id to one of the pictures above. Both members are plain values and the strings
// are literals with static storage, so the table owns nothing and needs no setup or cleanup.
struct Entry {
    // Ids have gaps (140 is followed by 141, but 152 by 159) and the gauges are out of order
    // (gauge 0 is 142, gauge 1 is 141), so an entry is found by comparing ids and not by indexing
    // with them.
    int id;
    // Points at the first string of an XPM image. That string holds width, height, colour count
    // and characters per pixel; the colour lines and then the pixel rows follow. The pointer
    // carries no length, so readers must derive it from the header: "23 14 6 1" for the hard disk
    // means 1 + 6 + 14 = 21 strings. A header that disagrees with its rows would send a reader
    // past the end of the array or cut the picture short.
    const char* const* xpm;
};

// Holds one entry for each IDB_ id in the header; an id without an entry would give nullptr at run
// time and no error at build time. The order of the entries does not affect the result as long as
// ids are unique, since the first match wins. The gauges fill two pixel columns a tenth inside a
// 21-column frame, so gauge 5 has 10 filled columns and gauge 10 has 20, leaving one free. Their
// colour goes from blue (1 and 2) through cyan, green and yellow to red (9 and 10), and gauge 0
// has no filled part.
const Entry kBitmaps[] = {
    {IDB_DRIVE_FIXED, kHardDisk},
    {IDB_DRIVE_REMOVABLE, kFloppy},
    {IDB_DRIVE_REMOTE, kNetwork},
    {IDB_DRIVE_CDROM, kCdRom},
    {IDB_DRIVE_RAMDISK, kMemoryChip},
    {IDB_DRIVE_UNKNOWN, kUnknownDrive},
    {IDB_PENDING, kPending},
    {IDB_FOLDER_CLOSED, kFolderClosed},
    {IDB_FOLDER_CLOSED_SELECTED, kFolderClosedSelected},
    {IDB_FOLDER_OPEN, kFolderOpen},
    {IDB_FOLDER_OPEN_SELECTED, kFolderOpenSelected},
    {IDB_GAUGE_0, kGauge0},
    {IDB_GAUGE_1, kGauge1},
    {IDB_GAUGE_2, kGauge2},
    {IDB_GAUGE_3, kGauge3},
    {IDB_GAUGE_4, kGauge4},
    {IDB_GAUGE_5, kGauge5},
    {IDB_GAUGE_6, kGauge6},
    {IDB_GAUGE_7, kGauge7},
    {IDB_GAUGE_8, kGauge8},
    {IDB_GAUGE_9, kGauge9},
    {IDB_GAUGE_10, kGauge10},
};

}  // namespace

// Searches the table for the id and hands out the stored pointer without copying, so the caller
// must not free it and may keep it for the whole run. For id 141 the result is kGauge1, whose
// header "23 14 5 1" makes XpmLineCount() return 1 + 5 + 14 = 20. The icon's id is not in the
// table, so IDI_APP gives nullptr here and has to go through IconXpm().
const char* const* BitmapXpm(int resourceId)
{
    // A linear scan is enough for so short a table. Id 142, for example, passes the six drives,
    // the pending picture and the four folders before it matches the twelfth entry.
    for (const Entry& e : kBitmaps)
        if (e.id == resourceId)
            return e.xpm;
    // Callers must test for this before reading the header string; XpmLineCount() accepts it and
    // returns 0.
    return nullptr;
}

// Kept apart from the table because the icon has its own size and its own id. Its header "32 32 8
// 1" describes 1 + 8 + 32 = 41 strings, while the bitmaps are all 23 x 14, so code that assumes
// the bitmap size must not be given this picture.
const char* const* IconXpm(int resourceId)
{
    // With a single icon a comparison replaces the search; a second icon would need another case
    // here. The result points to static strings, as with the bitmaps.
    return resourceId == IDI_APP ? kAppIcon : nullptr;
}

}  // namespace res
