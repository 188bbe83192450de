#include "sizes/labels.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "sizes/dir_node.h"
#include "sizes/drive_info.h"
#include "sizes/view_settings.h"

namespace {

struct RootWords {
    const char* used;
    const char* free;
    const char* total;
};
constexpr RootWords kRootWords[3] = {
    {" used:", " free:", " total:"},
    {" u:", " f:", " t:"},
    {" ", " /", " /"},
};

// printf into a string of any length.
template <typename... Args>
std::string Format(const char* format, Args... args)
{
    char small[256];
    int n = std::snprintf(small, sizeof small, format, args...);
    if (n < 0)
        return std::string();
    if (static_cast<std::size_t>(n) < sizeof small)
        return std::string(small, static_cast<std::size_t>(n));
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, args...);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// The fields are printed 64-bit wide, so drives beyond 2,147,483,647 units show their real
// figures; a quotient of a 64-bit byte count by 1000 always fits a signed 64-bit field.
long long Units(uint64_t bytes, uint64_t unit)
{
    return static_cast<long long>(bytes / unit);
}

// "% <width>lld" of a whole number, with tenth (0..9, or -1 for none) as "% <width>.1f" would
// print it after a point.
bool AppendSpaced(std::string& out, uint64_t whole, int tenth, int width)
{
    char digits[24];
    int n = 0;
    if (tenth >= 0) {
        digits[n++] = static_cast<char>('0' + tenth);
        digits[n++] = '.';
    }
    do {
        digits[n++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    for (int pad = width - 1 - n; pad > 0; --pad)
        out.push_back(' ');
    out.push_back(' ');
    while (n > 0)
        out.push_back(digits[--n]);
    return true;
}

// "% <width>.1f" of a value >= 0. False where rounding it needs printf's exact arithmetic:
// tenths far beyond a label's, or a product that lies exactly on a half (the real value
// may lie on either side of it). Elsewhere the rounded product rounds as the exact one.
bool AppendSpacedTenths(std::string& out, double value, int width)
{
    const double tenths = value * 10.0;
    if (!(tenths >= 0.0 && tenths < 4503599627370496.0))   // 2^52: the halves are exact
        return false;
    double whole = std::floor(tenths);
    const double rest = tenths - whole;
    if (rest == 0.5)
        return false;
    if (rest > 0.5)
        whole += 1.0;
    const uint64_t rounded = static_cast<uint64_t>(whole);
    return AppendSpaced(out, rounded / 10, static_cast<int>(rounded % 10), width);
}

}  // namespace

double PercentOfDrive(uint64_t bytes, uint64_t capacity)
{
    if (capacity == 0)
        return 0.0;
    return static_cast<double>(bytes) / static_cast<double>(capacity) * 100.0;
}

std::string CDirNode::FormatLabel() const
{
    const CDriveInfo* drive = GetDrive();
    const uint64_t capacity = drive ? drive->GetTotalBytes() : 0;
    const DisplayMode mode = GetDisplayMode();

    if (IsDrive()) {
        int format = GetRootFormat();
        if (format < 0 || format > 2)
            format = 0;
        const RootWords& w = kRootWords[format];
        const std::string d(Name().substr(0, 2));
        const uint64_t free = drive ? drive->GetFreeBytes() : 0;
        const uint64_t used = capacity - free;
        switch (mode) {
        case DisplayMode::Kilobytes:
            return Format("%s %s% 8lldk%s% 8lldk%s% 9lldk", d.c_str(), w.used, Units(used, 1000),
                          w.free, Units(free, 1000), w.total, Units(capacity, 1000));
        case DisplayMode::Percent:
            return Format("%s %s% 5.1f%%%s% 5.1f%%%s% 6lldM", d.c_str(), w.used,
                          PercentOfDrive(used, capacity), w.free, PercentOfDrive(free, capacity),
                          w.total, Units(capacity, 1000000));
        default:
            return Format("%s %s% 5lldM%s% 5lldM%s% 6lldM", d.c_str(), w.used,
                          Units(used, 1000000), w.free, Units(free, 1000000), w.total,
                          Units(capacity, 1000000));
        }
    }

    const uint64_t allocated = GetAllocatedBytes();
    // %s stops at a NUL byte.
    std::string_view name = Name();
    name = name.substr(0, name.find('\0'));
    const int nameLength = static_cast<int>(name.size());
    // Every directory gets a label when its scan ends: printed by hand where that gives
    // printf's exact text, by printf otherwise.
    std::string label;
    label.reserve(16 + name.size());
    bool printed;
    switch (mode) {
    case DisplayMode::Kilobytes:
        printed = AppendSpaced(label, static_cast<uint64_t>(Units(allocated, 1000)), -1, 8);
        label.push_back('K');
        break;
    case DisplayMode::Percent:
        printed = AppendSpacedTenths(label, PercentOfDrive(allocated, capacity), 5);
        label.push_back('%');
        break;
    default:
        printed = AppendSpacedTenths(label, static_cast<double>(allocated) * 0.000001, 5);
        label.push_back('M');
        break;
    }
    if (!printed) {
        switch (mode) {
        case DisplayMode::Kilobytes:
            return Format("% 8lldK %.*s", Units(allocated, 1000), nameLength, name.data());
        case DisplayMode::Percent:
            return Format("% 5.1f%% %.*s", PercentOfDrive(allocated, capacity), nameLength, name.data());
        default:
            return Format("% 5.1fM %.*s", static_cast<double>(allocated) * 0.000001, nameLength, name.data());
        }
    }
    label.push_back(' ');
    label.append(name);
    return label;
}

// An item whose node has been taken from it (on its way out) has no text.
std::string NodeNameText(LPARAM node)
{
    return node ? reinterpret_cast<const CDirNode*>(node)->GetName() : std::string();
}

std::string NodeLabelText(LPARAM node)
{
    return node ? reinterpret_cast<const CDirNode*>(node)->FormatLabel() : std::string();
}

void SetLabelText(TVITEMA& item, const CDirNode& node)
{
    item.mask |= TVIF_TEXT;
    if (node.IsDrive())
        item.pszText = node.FormatLabel();
    else
        item.pfnText = &NodeLabelText;
}
