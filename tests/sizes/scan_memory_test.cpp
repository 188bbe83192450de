// A scan's listing memory: shared by threads, reused once freed by any of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory_resource>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sizes/scan_memory.h"

namespace {

std::uintptr_t BlockOf(const void* p) { return reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t(0x3FFF); }

// Helpers fill strings and lists, the walker frees them: the next round of the same work
// lands in the blocks the first round left, whichever thread freed them.
TEST(ScanMemory, WhatOneThreadFreesAnotherThreadReuses)
{
    CScanMemory memory;
    auto round = [&](std::set<std::uintptr_t>& blocks) {
        std::vector<std::vector<std::pmr::string>> made(4);
        std::vector<std::thread> helpers;
        for (auto& strings : made)
            helpers.emplace_back([&memory, &strings] {
                for (int i = 0; i < 20000; ++i)
                    strings.emplace_back("C:\\a rather long directory name to leave the string\\" + std::to_string(i),
                                         &memory);
            });
        for (std::thread& t : helpers)
            t.join();
        std::pmr::vector<int> big(100000, 7, &memory);   // pages of its own
        EXPECT_EQ(big[99999], 7);
        for (auto& strings : made) {
            for (std::size_t i = 0; i < strings.size(); i += 997)
                EXPECT_EQ(std::string_view(strings[i]).substr(strings[i].rfind('\\') + 1), std::to_string(i));
            for (const std::pmr::string& s : strings)
                blocks.insert(BlockOf(s.data()));
        }
    };   // all freed here, on this thread
    std::set<std::uintptr_t> first, second;
    round(first);
    round(second);
    std::size_t reused = 0;
    for (std::uintptr_t b : second)
        reused += first.count(b);
    // Each thread's last block of the first round stays with it until it takes another.
    EXPECT_GE(reused + 8, second.size());
    EXPECT_GT(first.size(), 8u);
}

}  // namespace
