/*
 * Converts between LOGFONTA descriptions and Qt fonts, and implements the CFont object that stores
 * one description without touching Qt. ToQFont builds a QFont field by field, and FromQFont goes
 * the other way, calling ToQFont first to see whether anything changed at all. Both pass face
 * names through GetFaceName and SetFaceName, which deal with the fixed-size name array. The
 * pitch-and-family byte is split and rebuilt by a pair of mapping helpers.
 */
#include "framework/font.h"
#include "framework/font_qt.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "framework/text_qt.h"
#include "platform/codepage.h"

void SetFaceName(LOGFONTA& lf, const std::string& face)
{
    // Advances by whole characters, so the cut falls on a character boundary. With sixteen
    // two-byte characters, end stops at 30, because 30 + 2 exceeds the 31 bytes available.
    std::size_t end = 0;
    while (end < face.size()) {
        std::size_t len = platform::CharLength(face, end);
        if (end + len > LF_FACESIZE - 1)
            break;
        end += len;
    }
    // Clearing the whole array supplies the terminator and leaves no bytes of a longer earlier
    // name, which the member-wise operator== would otherwise see as a difference.
    std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
    std::memcpy(lf.lfFaceName, face.data(), end);
}

std::string GetFaceName(const LOGFONTA& lf)
{
    // The bounded length keeps the read inside the array even when a caller filled all 32 bytes
    // without a NUL.
    return std::string(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
}

BOOL CFont::CreateFontIndirect(const LOGFONTA* lf)
{
    if (!lf)
        return FALSE;
    m_logFont = *lf;
    // The description comes from the caller and may lack a terminator, so the last byte is forced
    // to NUL.
    m_logFont.lfFaceName[LF_FACESIZE - 1] = '\0';
    m_created = true;
    return TRUE;
}

int CFont::GetLogFont(LOGFONTA* out) const
{
    if (!m_created || !out)
        return 0;
    *out = m_logFont;
    return static_cast<int>(sizeof(LOGFONTA));
}

BOOL CFont::DeleteObject()
{
    // TRUE is returned only if there was a font to delete; a second call gives FALSE. LogFont()
    // then yields the default description.
    BOOL was = m_created ? TRUE : FALSE;
    m_created = false;
    m_logFont = LOGFONTA{};
    return was;
}

namespace framework {

void InstallFontSubstitutions()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const QStringList gothic{"IPAGothic", "TakaoGothic", "VL Gothic", "Noto Sans Mono CJK JP"};
        const QStringList pgothic{"IPAPGothic", "TakaoPGothic", "VL PGothic", "Noto Sans CJK JP"};
        // Each list is registered under both the Japanese and the English spelling, since Qt looks
        // substitutes up by family name.
        QFont::insertSubstitutions(QString::fromUtf8("ＭＳ ゴシック"), gothic);
        QFont::insertSubstitutions(QString::fromUtf8("ＭＳ Ｐゴシック"), pgothic);
        QFont::insertSubstitutions("MS Gothic", gothic);
        QFont::insertSubstitutions("MS PGothic", pgothic);
    });
}

namespace {

int ScreenDpi()
{
    // The cast yields null when there is no application or it is not a GUI one; 96 is then used,
    // as it is without a screen.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QScreen* screen = app->primaryScreen())
            return std::max(1, static_cast<int>(std::lround(screen->logicalDotsPerInchY())));
    return 96;
}

QFont::StyleHint HintFor(BYTE pitchAndFamily)
{
    // The high four bits carry the family and the low bits the pitch, so the pitch is masked off
    // before comparing.
    switch (pitchAndFamily & 0xF0) {
    case FF_ROMAN: return QFont::Serif;
    case FF_SWISS: return QFont::SansSerif;
    case FF_MODERN: return QFont::Monospace;
    case FF_SCRIPT: return QFont::Cursive;
    case FF_DECORATIVE: return QFont::Decorative;
    default: return QFont::AnyStyle;
    }
}

BYTE FamilyFor(QFont::StyleHint hint)
{
    switch (hint) {
    case QFont::Serif: return FF_ROMAN;
    case QFont::SansSerif: return FF_SWISS;
    case QFont::Monospace:
    case QFont::TypeWriter: return FF_MODERN;
    case QFont::Cursive: return FF_SCRIPT;
    case QFont::Decorative: return FF_DECORATIVE;
    default: return FF_DONTCARE;
    }
}

int AverageCharWidth(const QFont& font)
{
    QFontMetrics metrics(font);
    // As Windows computes a dialog font's base unit: the alphabet's width / 52, rounded.
    int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Rounds width / 52 in integers: 390 / 26 = 15, and (15 + 1) / 2 = 8 for an exact 7.5. The
    // result is at least 1, so ToQFont can divide by it.
    return std::max(1, (width / 26 + 1) / 2);
}

} // namespace

QFont ToQFont(const LOGFONTA& lf)
{
    InstallFontSubstitutions();
    QFont font;
    std::string face = GetFaceName(lf);
    if (!face.empty())
        font.setFamily(ToQString(face));
    font.setStyleHint(HintFor(lf.lfPitchAndFamily));
    if ((lf.lfPitchAndFamily & 0x03) == FIXED_PITCH)
        font.setFixedPitch(true);
    // Heights from a settings file can be anything; glyphs are rasterised at the size asked.
    constexpr int64_t kMaxPixels = 16384;
    // Widened to 64 bits before negation, because the lowest 32-bit value has no positive
    // counterpart. A height of 0 enters neither branch and leaves Qt's default size.
    if (lf.lfHeight < 0) {
        font.setPixelSize(static_cast<int>(std::min<int64_t>(-static_cast<int64_t>(lf.lfHeight), kMaxPixels)));
    } else if (lf.lfHeight > 0) {
        // A positive height is the cell height: scale the character height to fit.
        int64_t cellHeight = std::min<int64_t>(lf.lfHeight, kMaxPixels);
        // The font is first set to the cell height only to measure it. If size 20 gives a cell of
        // 25, the final size is 20 * 20 / 25 = 16.
        font.setPixelSize(static_cast<int>(cellHeight));
        int cell = QFontMetrics(font).height();
        if (cell > 0)
            font.setPixelSize(static_cast<int>(std::clamp<int64_t>(
                std::llround(static_cast<double>(cellHeight) * static_cast<double>(cellHeight) / cell), 1, kMaxPixels)));
    }
    // Zero means the default weight, so it becomes 400 rather than being clamped to 1.
    int weight = lf.lfWeight == 0 ? 400 : std::clamp<int>(lf.lfWeight, 1, 1000);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setItalic(lf.lfItalic != 0);
    font.setUnderline(lf.lfUnderline != 0);
    font.setStrikeOut(lf.lfStrikeOut != 0);
    if (lf.lfQuality == NONANTIALIASED_QUALITY)
        font.setStyleStrategy(QFont::NoAntialias);
    else if (lf.lfQuality >= ANTIALIASED_QUALITY)
        font.setStyleStrategy(QFont::PreferAntialias);
    // Must follow the size, weight and italic settings, because the natural width is measured from
    // the font built so far. A requested width of 6 against an average of 8 gives a stretch of 75
    // percent.
    if (lf.lfWidth > 0) {
        int average = AverageCharWidth(font);
        font.setStretch(static_cast<int>(std::clamp<int64_t>(100LL * lf.lfWidth / average, 1, 4000)));
    }
    return font;
}

LOGFONTA FromQFont(const QFont& font, const LOGFONTA* keep)
{
    // Compares as Qt fonts, so fields that ToQFont ignores cannot cause a mismatch.
    if (keep && ToQFont(*keep) == font)
        return *keep;   // nothing changed: give back every field as it was
    LOGFONTA lf{};
    // A QFont is sized in pixels or in points, and the unused one reads -1. Points are converted
    // by screen resolution: 9 points at 96 dpi is 9 * 96 / 72 = 12, stored as -12. The height is
    // negative because it is a character height.
    if (font.pixelSize() > 0)
        lf.lfHeight = -font.pixelSize();
    else if (font.pointSizeF() > 0)
        lf.lfHeight = -static_cast<LONG>(std::lround(font.pointSizeF() * ScreenDpi() / 72.0));
    else
        lf.lfHeight = -QFontInfo(font).pixelSize();
    lf.lfWeight = font.weight();
    lf.lfItalic = font.italic() ? 1 : 0;
    lf.lfUnderline = font.underline() ? 1 : 0;
    lf.lfStrikeOut = font.strikeOut() ? 1 : 0;
    if (font.stretch() != QFont::AnyStretch && font.stretch() != 100)
        lf.lfWidth = AverageCharWidth(font) * font.stretch() / 100;
    if (font.styleStrategy() & QFont::NoAntialias)
        lf.lfQuality = NONANTIALIASED_QUALITY;
    else if (font.styleStrategy() & QFont::PreferAntialias)
        lf.lfQuality = ANTIALIASED_QUALITY;
    std::string face = FromQString(font.family());
    SetFaceName(lf, face);
    if (keep) {
        // Qt has no place for these: they stay what the caller had.
        lf.lfEscapement = keep->lfEscapement;
        lf.lfOrientation = keep->lfOrientation;
        lf.lfCharSet = keep->lfCharSet;
        lf.lfOutPrecision = keep->lfOutPrecision;
        lf.lfClipPrecision = keep->lfClipPrecision;
        if (GetFaceName(*keep) == face) {
            // Dual-width faces report no fixed pitch; keep the caller's bits for the same face.
            lf.lfPitchAndFamily = keep->lfPitchAndFamily;
            return lf;
        }
    } else {
        lf.lfCharSet = DEFAULT_CHARSET;
    }
    // Reached for a new face or when there is no keep: family and pitch are rebuilt from the
    // font's own hint and fixed-pitch flag.
    lf.lfPitchAndFamily = static_cast<BYTE>(FamilyFor(font.styleHint()) |
                                            (font.fixedPitch() ? FIXED_PITCH : DEFAULT_PITCH));
    return lf;
}

} // namespace framework
