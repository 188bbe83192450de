/*
 * Adds whole characters while they fit in size - 1 bytes: with size 4, two two-byte characters
 * leave one, then the zero.
 */
#include "archiver/report_text.h"

#include <cstring>

#include "platform/codepage.h"

void CopyReport(std::string_view report, char* out, uint32_t size)
{
    if (!out || size == 0)
        return;
    std::size_t n = 0;
    while (n < report.size()) {
        const std::size_t len = platform::CharLength(report, n);
        if (n + len > size - 1)
            break;
        n += len;
    }
    std::memcpy(out, report.data(), n);
    out[n] = '\0';
}
