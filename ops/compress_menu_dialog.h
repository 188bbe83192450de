#pragma once
// The compress menu editor: edits the main window's compress item table in place.
#include <string>

#include "framework/dialog.h"
#include "framework/list_box.h"
#include "ops/compress_item.h"

class CCompressMenuDialog : public CDialog {
public:
    // items: the table's slots (slotCount of them), edited in place; the caller rebuilds
    // its menu and saves after either button.
    CCompressMenuDialog(CCompressItem** items, int slotCount, CWnd* parent = nullptr);

    static constexpr int kList = 1011;
    static constexpr int kAddButton = 1002;
    static constexpr int kDeleteButton = 1001;
    static constexpr int kUpButton = 1019;
    static constexpr int kDownButton = 1018;
    static constexpr int kDescriptionEdit = 1017;
    static constexpr int kDefaultButton = 1023;
    static constexpr int kSourceEdit = 1021;
    static constexpr int kBrowseSourceButton = 1022;
    static constexpr int kConditionEdit = 1020;
    static constexpr int kDestinationEdit = 1016;
    static constexpr int kBrowseDestinationButton = 1015;
    static constexpr int kMoveCheck = 1012;
    static constexpr int kIncludeDirNameCheck = 1013;
    static constexpr int kNoCompressCheck = 1014;
    static constexpr int kHideFromMenuCheck = 1024;

    static constexpr const char* kAddedDescription = "圧縮>>保存先:Floppy Disk (ご自由に変更下さい)";
    static constexpr const char* kExampleDescription = "圧縮: '.'[選択ﾃﾞｨﾚｸﾄﾘ]=>D:\\[MO] 例えば";
    static constexpr const char* kUndefinedCondition = "未定義";

    CListBox m_list;
    std::string m_description;
    std::string m_destination;
    std::string m_source;
    std::string m_condition;
    int m_move = 0;
    int m_noCompress = 0;
    int m_hideFromMenu = 0;
    int m_includeDirName = 0;
    int m_current = -1;
    int m_slotCount;
    CCompressItem** m_items;
    std::string m_startDir;

    void OnSelChange();
    void OnDescriptionChange();
    void OnAdd();
    void OnDelete();
    void OnUp();
    void OnDown();
    // Moves count entries from from to to by swapping neighbours: -1 out of range, 1 no
    // move, 2 count cut to the end, else 0.
    int MoveEntries(int from, int to, int count);
    void SwapEntries(int a, int b);
    void OnDefault();
    void OnBrowseSource();
    void OnBrowseDestination();

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(CDataExchange* pDX) override;

private:
    CCompressItem* ItemOfEntry(int k) const;
    void StoreEntry(int k);
    void LoadEntry(int k);
    // Sets entry k's text, keeping its link.
    void SetEntryText(int k, const std::string& text);
    // The chooser's result, or nothing when it never had a selection.
    std::string BrowseDirectory(const std::string& caption, const std::string& current);
};
