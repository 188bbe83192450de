/*
 * Stores pointers to XPM images under a mutex and turns one into a QIcon when it is first asked
 * for. Create must succeed before images can be added, and DeleteImageList closes the list again.
 * The pixel data is not copied, so the arrays must outlive their use here.
 */
#include "framework/image_list.h"

#include <QIcon>
#include <QPixmap>

#include <unordered_map>

#include "res/bitmaps.h"

struct CImageList::IconCache {
    std::unordered_map<int, QIcon> icons;
};

CImageList::CImageList() : m_icons(std::make_unique<IconCache>()) {}

// Defined here because unique_ptr needs the complete IconCache type to destroy it.
CImageList::~CImageList() = default;

BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow)
{
    (void)flags;
    (void)grow;
    if (cx <= 0 || cy <= 0)
        return FALSE;
    std::lock_guard lock(m_mutex);
    m_cx = cx;
    m_cy = cy;
    m_created = true;
    m_images.clear();
    m_images.reserve(static_cast<std::size_t>(std::max(initial, 0)));
    return TRUE;
}

int CImageList::Add(int bitmapId)
{
    return AddXpm(res::BitmapXpm(bitmapId));
}

int CImageList::AddXpm(const char* const* xpm)
{
    // Also covers Add, which passes its lookup result straight on.
    if (!xpm)
        return -1;
    std::lock_guard lock(m_mutex);
    if (!m_created)
        return -1;
    m_images.push_back(xpm);
    return static_cast<int>(m_images.size()) - 1;
}

int CImageList::GetImageCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_images.size());
}

BOOL CImageList::DeleteImageList()
{
    std::lock_guard lock(m_mutex);
    BOOL was = m_created ? TRUE : FALSE;
    m_created = false;
    m_images.clear();
    return was;
}

const char* const* CImageList::XpmAt(int index) const
{
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= static_cast<int>(m_images.size()))
        return nullptr;
    return m_images[static_cast<std::size_t>(index)];
}

QIcon CImageList::IconAt(int index) const
{
    // XpmAt locks the non-recursive mutex itself, so it must not be held here.
    const char* const* xpm = XpmAt(index);
    if (!xpm)
        return QIcon();
    auto found = m_icons->icons.find(index);
    if (found != m_icons->icons.end())
        return found->second;
    QPixmap pixmap(xpm);
    // Scaling ignores the aspect ratio: a 32x16 picture in a 16x16 list is squeezed horizontally.
    if (pixmap.width() != m_cx || pixmap.height() != m_cy)
        pixmap = pixmap.scaled(m_cx, m_cy);
    QIcon icon(pixmap);
    m_icons->icons.emplace(index, icon);
    return icon;
}
