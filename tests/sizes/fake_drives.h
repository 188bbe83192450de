#pragma once
// Drive records with chosen numbers: the free-space query answered from a table.
#include <cstdint>

#include "platform/disk_space.h"

namespace sizes_test {

// Answers the query for a letter with these numbers (cluster = sectors x bytes per sector);
// a letter without numbers fails the query.
void SetFakeDrive(char letter, uint64_t clusterBytes, uint64_t freeClusters, uint64_t totalClusters);
void ClearFakeDrives();
// Installs the fake query and builds the table for mask; the real query again when done.
void UseFakeDrives(uint32_t mask);
void UseRealDrives();

}  // namespace sizes_test
