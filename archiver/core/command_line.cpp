/*
 * Turns one command line into an ArchiveCommand, or into an error text and false. The line is
 * first split into tokens; the first must be the command, and the rest are sorted into switch
 * groups, applied as they are met, and paths, collected in order. The paths are then read by
 * position: archive, base directory, then patterns, which are checked one by one. Parsing stops at
 * the first error, and the command may then be partly filled, so its contents count only when the
 * result is true.
 */
#include "archiver/core/command_line.h"

#include <cctype>

#include "archiver/core/messages.h"
#include "platform/codepage.h"
#include "platform/text.h"

namespace lha {
namespace {

struct Token {
    std::string text;
    // Kept because the quotes are stripped from the text: a quoted "-r1" is a path, not a switch.
    bool quoted = false;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// There is no escape for a quote inside quotes. A quoted token may be empty, an unquoted one has
// at least one character.
bool Tokenize(std::string_view line, std::vector<Token>& out, std::string& error)
{
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        if (i == line.size())
            return true;
        Token t;
        if (line[i] == '"') {
            // '"' and blanks never occur as the second byte of a double-byte character.
            std::size_t close = line.find('"', i + 1);
            if (close == std::string_view::npos) {
                error = Text(U"コマンド行の引用符が閉じていません");
                return false;
            }
            t.text = std::string(line.substr(i + 1, close - i - 1));
            t.quoted = true;
            i = close + 1;
            if (i < line.size() && !IsBlank(line[i])) {
                error = Text(U"引用符で囲んだ引数の後に空白がありません");
                return false;
            }
        } else {
            std::size_t stop = i;
            while (stop < line.size() && !IsBlank(line[stop]))
                ++stop;
            t.text = std::string(line.substr(i, stop - i));
            if (t.text.find('"') != std::string::npos) {
                error = Text(U"引数の途中に引用符があります: ") + t.text;
                return false;
            }
            i = stop;
        }
        out.push_back(std::move(t));
    }
}

// Reads letter and digit pairs after the dash, so -r2x1 sets recurse to 2 and paths to 1. A letter
// given twice keeps its last value.
bool ParseSwitchGroup(const std::string& group, ArchiveCommand& cmd, std::string& error)
{
    if (group.size() < 2) {
        error = Text(U"スイッチ \"-\" に文字がありません");
        return false;
    }
    for (std::size_t i = 1; i < group.size();) {
        const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(group[i])));
        int* target = nullptr;
        int maxValue = 0;
        switch (letter) {
        case 'r': target = &cmd.recurse; maxValue = 2; break;
        case 'x': target = &cmd.paths; maxValue = 1; break;
        case 'a': target = &cmd.attributes; maxValue = 2; break;
        default:
            error = Text(U"不明なスイッチです: -") + group[i] + " (" + group + ")";
            return false;
        }
        ++i;
        if (i == group.size() || !std::isdigit(static_cast<unsigned char>(group[i]))) {
            error = Text(U"スイッチ -") + letter + Text(U" には 0 から ") + std::to_string(maxValue) + Text(U" の値が必要です: ") + group;
            return false;
        }
        const int value = group[i] - '0';
        ++i;
        // The digit after the value is checked too, so -r10 is reported as out of range, not read
        // as -r1 followed by an unknown switch 0.
        if (value > maxValue || (i < group.size() && std::isdigit(static_cast<unsigned char>(group[i])))) {
            error = Text(U"スイッチ -") + letter + Text(U" の値は 0 から ") + std::to_string(maxValue) + Text(U" です: ") + group;
            return false;
        }
        *target = value;
    }
    return true;
}

bool CheckPattern(const std::string& pattern, std::string& error)
{
    if (pattern.empty() || pattern.front() == '\\' || pattern.find(':') != std::string::npos) {
        error = Text(U"ファイルの指定は基準ディレクトリからの相対パスにしてください: \"") + pattern + "\"";
        return false;
    }
    std::size_t start = 0;
    while (start <= pattern.size()) {
        std::string_view part = platform::NextProgramPart(pattern, start, '\\');
        const bool last = start > pattern.size();
        if (part == "." || part == ".." || (part.empty() && !last)) {
            error = Text(U"ファイルの指定に \".\"、\"..\"、空の部分は使えません: \"") + pattern + "\"";
            return false;
        }
    }
    return true;
}

}  // namespace

bool ParseCommandLine(std::string_view line, ArchiveCommand& out, std::string& error)
{
    out = ArchiveCommand{};
    std::vector<Token> tokens;
    if (!Tokenize(line, tokens, error))
        return false;
    if (tokens.empty()) {
        error = Text(U"コマンド行が空です");
        return false;
    }
    if (tokens[0].quoted || (tokens[0].text != "a" && tokens[0].text != "A")) {
        error = Text(U"不明なコマンドです: \"") + tokens[0].text + Text(U"\" (使えるのは \"a\" だけです)");
        return false;
    }
    std::vector<std::string> paths;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        // Switches may stand anywhere after the command, even between paths. Reading text[0]
        // relies on unquoted tokens never being empty.
        if (!tokens[i].quoted && tokens[i].text[0] == '-') {
            if (!ParseSwitchGroup(tokens[i].text, out, error))
                return false;
        } else {
            paths.push_back(tokens[i].text);
        }
    }
    if (paths.empty() || paths[0].empty()) {
        error = Text(U"書庫のパスがありません");
        return false;
    }
    // The empty check must come before the next test, where size() - 1 would wrap around.
    if (paths.size() < 2 || paths[1].empty()) {
        error = Text(U"基準ディレクトリがありません");
        return false;
    }
    // The last byte may be the second half of a double-byte character.
    if (platform::FindLastChar(paths[1], '\\') != paths[1].size() - 1) {
        error = Text(U"基準ディレクトリの末尾に \\ がありません: \"") + paths[1] + "\"";
        return false;
    }
    out.archive = paths[0];
    out.baseDir = paths[1];
    // With no patterns given, the list stays empty and parsing still succeeds.
    for (std::size_t i = 2; i < paths.size(); ++i) {
        if (!CheckPattern(paths[i], error))
            return false;
        out.patterns.push_back(paths[i]);
    }
    return true;
}

}  // namespace lha
