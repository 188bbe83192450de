// Font descriptions (LOGFONTA) and font objects, with the faithful mapping to Qt fonts.
#pragma once

#include <cstdint>
#include <string>

#include "framework/win_types.h"

using BYTE = uint8_t;

constexpr int LF_FACESIZE = 32;

struct LOGFONTA {
    LONG lfHeight = 0;          // < 0: character height in pixels; > 0: cell height; 0: default
    LONG lfWidth = 0;           // average character width, 0 = default
    LONG lfEscapement = 0;
    LONG lfOrientation = 0;
    LONG lfWeight = 0;          // 0 = default (400), 400 normal, 700 bold
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = 0;
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    char lfFaceName[LF_FACESIZE] = {}; // system code page, NUL-terminated

    bool operator==(const LOGFONTA&) const = default;
};

// Copies a face name into lfFaceName, truncated to 31 bytes without splitting a character.
void SetFaceName(LOGFONTA& lf, const std::string& face);
std::string GetFaceName(const LOGFONTA& lf);

constexpr LONG FW_DONTCARE = 0;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE SHIFTJIS_CHARSET = 128;
constexpr BYTE DEFAULT_PITCH = 0, FIXED_PITCH = 1, VARIABLE_PITCH = 2;
constexpr BYTE FF_DONTCARE = 0x00, FF_ROMAN = 0x10, FF_SWISS = 0x20, FF_MODERN = 0x30,
               FF_SCRIPT = 0x40, FF_DECORATIVE = 0x50;
constexpr BYTE NONANTIALIASED_QUALITY = 3, ANTIALIASED_QUALITY = 4;

// A font object (HFONT stand-in). Plain data: any thread may create one; the Qt font is
// made on the UI thread when a window uses it.
class CFont {
public:
    CFont() = default;
    // CreateFontIndirectA. Fails (FALSE) only for a null description.
    BOOL CreateFontIndirect(const LOGFONTA* lf);
    // GetObjectA on the font: the description it was created from. 0 when not created.
    int GetLogFont(LOGFONTA* out) const;
    BOOL DeleteObject();
    bool IsCreated() const { return m_created; }
    const LOGFONTA& LogFont() const { return m_logFont; }

private:
    LOGFONTA m_logFont{};
    bool m_created = false;
};

class CWnd;

// ChooseFontA: the font dialog (the toolkit's own, not the desktop's), initialised from
// inOut; on OK, inOut receives the chosen font and the result is TRUE. Goes through the
// UI seam (framework/seam.h), so tests answer it. UI thread, or any thread (it waits).
BOOL ChooseFont(CWnd* owner, LOGFONTA& inOut);

// CFontDialog-like wrapper: construct with the initial font, DoModal, read m_lf.
class CFontDialog {
public:
    explicit CFontDialog(const LOGFONTA* initial = nullptr, CWnd* parent = nullptr);
    INT_PTR DoModal();   // IDOK or IDCANCEL
    void GetCurrentFont(LOGFONTA* out) const { *out = m_lf; }
    LOGFONTA m_lf{};

private:
    CWnd* m_parent;
};
