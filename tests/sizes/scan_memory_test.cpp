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

// Once the memory keeps nothing free, what is still allocated stays as written, and new
// allocations, large ones too, still work, in blocks freed before as well.
TEST(ScanMemory, KeepingNothingFreeLeavesWhatIsAllocated)
{
    CScanMemory memory;
    auto text = [](int i) { return "a name long enough to leave the string's own room " + std::to_string(i); };
    std::vector<std::pmr::string> strings;
    for (int i = 0; i < 20000; ++i)
        strings.emplace_back(text(i), &memory);
    std::vector<std::pmr::vector<int>> lists;
    for (int size : {2000, 20000, 2000})
        lists.emplace_back(size, size, &memory);
    for (std::size_t i = 0; i < 15000; ++i)
        strings[i] = std::pmr::string(&memory);   // the first blocks free
    lists.erase(lists.begin());                   // a kept large one
    memory.KeepNothingFree();
    for (int i = 0; i < 20000; ++i)
        strings.emplace_back(text(i + 20000), &memory);
    lists.emplace_back(2000, 7, &memory);
    for (std::size_t i = 15000; i < strings.size(); ++i)
        ASSERT_EQ(std::string_view(strings[i]), text(static_cast<int>(i))) << i;
    EXPECT_EQ(lists[0][19999], 20000);
    EXPECT_EQ(lists[1][1999], 2000);
    EXPECT_EQ(lists[2][1999], 7);
}

}  // namespace
