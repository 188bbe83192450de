// CImageList: pictures of a fixed size. Plain data (the images' text form) until a view
// uses them on the UI thread, where they become icons; any thread may build one.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "framework/win_types.h"

constexpr UINT ILC_COLOR = 0x0000;
constexpr UINT ILC_MASK = 0x0001;
constexpr UINT ILC_COLOR4 = 0x0004;
constexpr UINT ILC_COLOR8 = 0x0008;

class QIcon;

class CImageList {
public:
    CImageList();
    ~CImageList();
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    // ImageList_Create: images of cx x cy; initial and grow only size the store (it
    // grows as needed). FALSE if cx or cy is not positive.
    BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
    // ImageList_Add of bitmap resource bitmapId (res/bitmaps.h): the new image's index,
    // or -1 when there is no such bitmap or the list was not created.
    int Add(int bitmapId);
    // Adds a text image (XPM lines) directly; -1 if xpm is null.
    int AddXpm(const char* const* xpm);
    int GetImageCount() const;
    BOOL DeleteImageList();
    int Width() const { return m_cx; }
    int Height() const { return m_cy; }

    // UI thread: the image as an icon (null icon for a bad index).
    QIcon IconAt(int index) const;
    // The text image at index (nullptr for a bad index).
    const char* const* XpmAt(int index) const;

private:
    mutable std::mutex m_mutex;
    int m_cx = 0, m_cy = 0;
    bool m_created = false;
    std::vector<const char* const*> m_images;
    struct IconCache;
    std::unique_ptr<IconCache> m_icons;   // UI thread only
};
