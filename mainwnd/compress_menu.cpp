// The compress item table of the main window and the 圧縮 ＞ popup built from it.
#include "mainwnd/main_dialog.h"

#include <string>

#include "framework/app.h"
#include "ops/compress_item.h"
#include "platform/codepage.h"

namespace {
constexpr UINT kFirstCompressId = 4096;
constexpr UINT kCompressIdStep = 16;

UINT CompressCommandId(int slot)
{
    return kFirstCompressId + kCompressIdStep * static_cast<UINT>(slot);
}
}  // namespace

void CMainDialog::LoadCompressItems()
{
    int count = AfxGetApp()->GetProfileInt("Compression", "CountOfItem", 0);
    m_compressMenu.CreatePopupMenu();
    if (count == 0) {
        // Nothing stored: the two start-up defaults, written only at the next save.
        m_compressItems[0] = new CCompressItem(platform::FromUtf8("圧縮>>カレント"), ".",
                                               CCompressItem::kNoCompress);
        m_compressItems[1] = new CCompressItem(platform::FromUtf8("圧縮>>A:\\[FD]"), "A:\\",
                                               CCompressItem::kNoCompress);
        m_compressMenu.AppendMenu(MF_STRING, CompressCommandId(0), m_compressItems[0]->GetDescription());
        m_compressMenu.AppendMenu(MF_STRING, CompressCommandId(1), m_compressItems[1]->GetDescription());
        return;
    }
    // A larger stored count than the table has slots loads the first ones.
    if (count > kCompressItemCount)
        count = kCompressItemCount;
    for (int i = 0; i < count; ++i) {
        auto* item = new CCompressItem();
        item->LoadFromProfile(i);
        m_compressItems[i] = item;
        if (!item->hideFromMenu)
            m_compressMenu.AppendMenu(MF_STRING, CompressCommandId(i), item->GetDescription());
    }
    // A count below 0 leaves the table and the popup empty.
}

void CMainDialog::BuildCompressPopup()
{
    m_compressMenu.DestroyMenu();
    m_compressMenu.CreatePopupMenu();
    for (int k = 0; k < kCompressItemCount; ++k) {
        const CCompressItem* item = m_compressItems[k];
        if (item && !item->hideFromMenu)
            m_compressMenu.AppendMenu(MF_STRING, CompressCommandId(k), item->GetDescription());
    }
}

void CMainDialog::SaveCompressItems()
{
    // Sections beyond the new count stay in the file untouched; nothing reads past the count.
    int n = 0;
    for (int k = 0; k < kCompressItemCount; ++k) {
        if (m_compressItems[k]) {
            m_compressItems[k]->SaveToProfile(n);
            ++n;
        }
    }
    AfxGetApp()->WriteProfileInt("Compression", "CountOfItem", n);
}
