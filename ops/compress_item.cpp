/*
 * Carries one compress recipe between its fields and its section of the settings file. The four
 * flags travel as one integer, packed on saving and unpacked on loading with the same bit
 * constants.
 */
#include "ops/compress_item.h"

#include <string>

#include "framework/app.h"

CCompressItem::CCompressItem(const std::string& description_, const std::string& destination_,
                             int itemType)
    : description(description_), destination(destination_), source(".")
{
    UnpackItemType(itemType);
}

CCompressItem::CCompressItem() = default;

int CCompressItem::PackItemType() const
{
    // Example: moveAfterCompress and includeDirName together give 0x1 | 0x4 = 5, and
    // UnpackItemType(5) sets those two and clears the others.
    int value = 0;
    if (moveAfterCompress)
        value |= kMoveAfterCompress;
    if (noCompress)
        value |= kNoCompress;
    if (includeDirName)
        value |= kIncludeDirName;
    if (hideFromMenu)
        value |= kHideFromMenu;
    return value;
}

void CCompressItem::UnpackItemType(int value)
{
    moveAfterCompress = (value & kMoveAfterCompress) ? 1 : 0;
    noCompress = (value & kNoCompress) ? 1 : 0;
    includeDirName = (value & kIncludeDirName) ? 1 : 0;
    hideFromMenu = (value & kHideFromMenu) ? 1 : 0;
}

static std::string SectionName(int n)
{
    return "CompItem" + std::to_string(n);
}

void CCompressItem::LoadFromProfile(int n)
{
    CWinApp& app = *AfxGetApp();
    const std::string section = SectionName(n);
    description = app.GetProfileString(section, "Description", "ERR");
    // SaveToProfile writes under this same spelling; a key changed in one place only would make
    // saved destinations read back as "ERR".
    destination = app.GetProfileString(section, "Distination", "ERR");
    source = app.GetProfileString(section, "Source", "ERR");
    // The default -1 has every bit set, so a section without ItemType loads with all four flags
    // on, hideFromMenu among them.
    UnpackItemType(app.GetProfileInt(section, "ItemType", -1));
}

void CCompressItem::SaveToProfile(int n) const
{
    CWinApp& app = *AfxGetApp();
    const std::string section = SectionName(n);
    app.WriteProfileString(section, "Description", description);
    app.WriteProfileString(section, "Distination", destination);
    app.WriteProfileString(section, "Source", source);
    app.WriteProfileInt(section, "ItemType", PackItemType());
}
