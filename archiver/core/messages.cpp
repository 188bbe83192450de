/*
 * Turns error numbers and failed operations on paths into Japanese messages in the system code
 * page. PathFailure joins a path and a verb with the reason from ErrorText, which has its fixed
 * wording converted by Text. No state is kept between calls.
 */
#include "archiver/core/messages.h"

#include <cerrno>
#include <cstring>

#include "platform/codepage.h"
#include "platform/name_case.h"

namespace lha {

std::string Text(std::u32string_view s) { return platform::FromUnicode(s); }

std::string ErrorText(int err)
{
    // Stays null for a number without wording of its own, which selects the fallback after the
    // switch.
    const char32_t* why = nullptr;
    switch (err) {
    case ENOENT: why = U"ファイルまたはディレクトリがありません"; break;
    case EACCES: why = U"アクセスが拒否されました"; break;
    case EPERM: why = U"操作が許可されていません"; break;
    case ENOSPC: why = U"ディスクの空きが足りません"; break;
    case EDQUOT: why = U"ディスクの使用量が上限を超えました"; break;
    case EROFS: why = U"読み取り専用です"; break;
    case ENOTDIR: why = U"ディレクトリではありません"; break;
    case EISDIR: why = U"ディレクトリです"; break;
    case ELOOP: why = U"シンボリックリンクはたどりません"; break;
    case EXDEV: why = U"別のファイルシステムには入りません"; break;
    case ENAMETOOLONG: why = U"名前が長すぎます"; break;
    case EIO: why = U"入出力エラーです"; break;
    case EMFILE:
    case ENFILE: why = U"開いているファイルが多すぎます"; break;
    case EBUSY: why = U"使用中です"; break;
    case ENOMEM: why = U"メモリが足りません"; break;
    case EFBIG: why = U"ファイルが大きすぎます"; break;
    case EEXIST: why = U"既にあります"; break;
    case ENXIO:
    case ENODEV: why = U"デバイスがありません"; break;
    // Shares the switch with the errno values, so its number must differ from every one listed
    // here, or the duplicate case label does not compile.
    case platform::kAmbiguousName: why = U"大文字と小文字だけが違う名前が複数あり、どれか決められません"; break;
    default: break;
    }
    if (why)
        return Text(why);
    // Rare causes keep the system's own words, with the number to look up.
    return Text(U"エラー ") + std::to_string(err) + " (" + std::strerror(err) + ")";
}

}  // namespace lha

namespace lha {

std::string PathFailure(const std::string& path, const std::string& verb, int err)
{
    // Longer than a name may be on most systems: the caller's buffer may cut what follows.
    constexpr std::size_t kLongPath = 255;
    // The length is counted in bytes: a path of 255 still comes first, one of 256 follows the
    // reason. The verb is appended directly, so it must bring its own leading space.
    if (err == ENAMETOOLONG || path.size() > kLongPath)
        return ErrorText(err) + ": " + path + verb;
    return path + verb + ": " + ErrorText(err);
}

}  // namespace lha
