#pragma once
// CRC-16 as LHA uses it for file data and level-2 headers (polynomial 0x8005, reflected, init 0).
#include <cstddef>
#include <cstdint>

namespace lha {

class Crc16 {
public:
    void Update(const uint8_t* data, std::size_t size);
    uint16_t Value() const { return m_crc; }

    static uint16_t Of(const uint8_t* data, std::size_t size);

private:
    uint16_t m_crc = 0;
};

}  // namespace lha
