#pragma once
// The compressing methods of the writer and their parameters.
#include <string_view>

namespace lha {

enum class Method { Lh5, Lh6, Lh7 };

struct MethodParams {
    std::string_view id;  // the 5-byte method id, e.g. "-lh5-"
    int dicBits;          // window = 2^dicBits
    int np;               // number of position symbols
    int pbit;             // width of the position table's count field
};

constexpr MethodParams ParamsOf(Method m)
{
    switch (m) {
    case Method::Lh5: return {"-lh5-", 13, 14, 4};
    case Method::Lh6: return {"-lh6-", 15, 16, 5};
    case Method::Lh7: break;
    }
    return {"-lh7-", 16, 17, 5};
}

}  // namespace lha
