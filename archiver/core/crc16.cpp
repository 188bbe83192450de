/*
 * Keeps a running CRC-16 in m_crc, so data fed in pieces gives the same value as in one call.
 */
#include "archiver/core/crc16.h"

#include <array>

namespace lha {
namespace {

// Eight tables, so the hot loop consumes eight bytes per step ("slicing by eight").
struct CrcTables {
    std::array<std::array<uint16_t, 256>, 8> t{};
    CrcTables()
    {
        for (unsigned i = 0; i < 256; ++i) {
            unsigned r = i;
            for (int k = 0; k < 8; ++k)
                r = (r & 1) ? (r >> 1) ^ 0xA001u : (r >> 1);
            t[0][i] = static_cast<uint16_t>(r);
        }
        // t[k][i] is the CRC of byte i followed by k zero bytes, each table derived from the one
        // before it.
        for (unsigned i = 0; i < 256; ++i)
            for (int k = 1; k < 8; ++k)
                t[k][i] = static_cast<uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
    }
};

const CrcTables& Tables()
{
    static const CrcTables tables;
    return tables;
}

}  // namespace

void Crc16::Update(const uint8_t* data, std::size_t size)
{
    const auto& t = Tables().t;
    unsigned crc = m_crc;
    while (size >= 8) {
        // The 16-bit state overlaps only the first two bytes; the other six index their tables
        // directly. Byte 0 uses t[7] because seven bytes follow it.
        crc ^= data[0] | (data[1] << 8);
        crc = t[7][crc & 0xFF] ^ t[6][crc >> 8] ^ t[5][data[2]] ^ t[4][data[3]] ^ t[3][data[4]] ^
              t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
        data += 8;
        size -= 8;
    }
    while (size--)
        crc = t[0][(crc ^ *data++) & 0xFF] ^ (crc >> 8);
    m_crc = static_cast<uint16_t>(crc);
}

uint16_t Crc16::Of(const uint8_t* data, std::size_t size)
{
    Crc16 crc;
    crc.Update(data, size);
    return crc.Value();
}

}  // namespace lha
