#pragma once
// Asks for the name of a directory to create; the caller creates it.
#include <string>

#include "framework/dialog.h"

class CNewDirDialog : public CDialog {
public:
    explicit CNewDirDialog(CWnd* parent = nullptr);

    // The name as typed (no trimming, no checks); meaningful after IDOK only.
    std::string m_name;

    static constexpr int kNameEdit = 1005;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
};
