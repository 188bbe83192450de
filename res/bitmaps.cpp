// Written by res/draw_pictures.py from its picture grids; edit there.
#include "res/bitmaps.h"

namespace res {
namespace {

// bitmap 134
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

// bitmap 136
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

// bitmap 137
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

// bitmap 138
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

// bitmap 139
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

// bitmap 140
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

// bitmap 152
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

// bitmap 159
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

// bitmap 160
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

// bitmap 161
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

// bitmap 162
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

// bitmap 142: gauge bucket 0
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

// bitmap 141: gauge bucket 1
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

// bitmap 143: gauge bucket 2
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

// bitmap 149: gauge bucket 3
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

// bitmap 148: gauge bucket 4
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

// bitmap 147: gauge bucket 5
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

// bitmap 146: gauge bucket 6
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

// bitmap 145: gauge bucket 7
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

// bitmap 144: gauge bucket 8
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

// bitmap 151: gauge bucket 9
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

// bitmap 150: gauge bucket 10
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

// icon 128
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

struct Entry {
    int id;
    const char* const* xpm;
};

const Entry kBitmaps[] = {
    {134, kHardDisk},
    {136, kFloppy},
    {137, kNetwork},
    {138, kCdRom},
    {139, kMemoryChip},
    {140, kUnknownDrive},
    {141, kGauge1},
    {142, kGauge0},
    {143, kGauge2},
    {144, kGauge8},
    {145, kGauge7},
    {146, kGauge6},
    {147, kGauge5},
    {148, kGauge4},
    {149, kGauge3},
    {150, kGauge10},
    {151, kGauge9},
    {152, kPending},
    {159, kFolderClosed},
    {160, kFolderClosedSelected},
    {161, kFolderOpen},
    {162, kFolderOpenSelected},
};

}  // namespace

const char* const* BitmapXpm(int resourceId)
{
    for (const Entry& e : kBitmaps)
        if (e.id == resourceId)
            return e.xpm;
    return nullptr;
}

const char* const* IconXpm(int resourceId)
{
    return resourceId == 128 ? kAppIcon : nullptr;
}

}  // namespace res
