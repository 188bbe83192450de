#pragma once
// One recipe of the compress menu: what to archive, where the archive goes, and how.
#include <string>

// The slots of the compress item table: the compress menu holds up to this many entries.
constexpr int kCompressItemCount = 30;

class CCompressItem {
public:
    // Item-type bits as stored in the settings file.
    static constexpr int kMoveAfterCompress = 0x1;
    static constexpr int kNoCompress = 0x2;
    static constexpr int kIncludeDirName = 0x4;
    static constexpr int kHideFromMenu = 0x10000;

    // source becomes ".", the flags come from itemType.
    CCompressItem(const std::string& description, const std::string& destination, int itemType);
    // Only right before LoadFromProfile, which sets every field.
    CCompressItem();

    std::string GetDescription() const { return description; }
    std::string GetDestination() const { return destination; }
    std::string GetSource() const { return source; }
    void SetDescription(const std::string& value) { description = value; }
    void SetDestination(const std::string& value) { destination = value; }
    void SetSource(const std::string& value) { source = value; }

    // Exactly the four flag bits; every other bit is ignored on the way in.
    int PackItemType() const;
    void UnpackItemType(int value);

    // Section "CompItem" + n of the settings file.
    void LoadFromProfile(int n);
    void SaveToProfile(int n) const;

    std::string description;
    std::string destination;
    std::string source;
    int moveAfterCompress = 0;
    int noCompress = 0;
    int includeDirName = 0;
    int hideFromMenu = 0;
};
