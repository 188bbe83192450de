#pragma once
// One path component between its native form (any bytes but '/' and NUL) and its program form
// (text of the system code page without a backslash): the bytes the code page cannot show, and
// the backslash, are escaped into characters of their own.
#include <string>
#include <string_view>

namespace platform {

// Reversible: ProgramNameToNative(NativeNameToProgram(x)) == x for every byte string x without
// '/' and NUL.
std::string NativeNameToProgram(std::string_view nativeName);
std::string ProgramNameToNative(std::string_view programName);

// Quick test whether a native name's program form differs from it.
bool NativeNameNeedsEscape(std::string_view name);
// NativeNameToProgram into a buffer the caller reuses.
void AppendNativeNameToProgram(std::string& out, std::string_view name);

}  // namespace platform
