#pragma once
// The report as the caller's buffer takes it.
#include <cstdint>
#include <string_view>

// Copies as much of the report as fits, cut at a character boundary, always zero-terminated;
// writes nothing when size is 0.
void CopyReport(std::string_view report, char* out, uint32_t size);
