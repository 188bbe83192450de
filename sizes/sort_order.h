#pragma once
// The two sort orders of sibling directories, as comparisons over two items' data (CDirNode
// pointers) in the tree's callback form.
#include <cstdint>
#include <string_view>

// By name, ascending, ignoring case, as strings of the system code page.
int CompareByName(intptr_t first, intptr_t second, intptr_t unused);
// The same order over two names.
int CompareDirectoryNames(std::string_view a, std::string_view b);
// Larger totals first; never 0.
int CompareBySize(intptr_t first, intptr_t second, intptr_t unused);
