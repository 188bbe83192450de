#include "platform/shell.h"
#include "platform/shell_internal.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <string_view>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/text.h"

extern char** environ;

namespace platform {

namespace {

std::mutex g_hookMutex;
std::function<bool(const std::string&)> g_openHook;

// A relative program path ("help\\index.htm") below the working directory; "." and ".."
// components are refused so the path stays below it.
std::optional<std::string> RelativeToWorkingDirectory(std::string_view program)
{
    char buf[PATH_MAX];
    if (program.empty() || !getcwd(buf, sizeof buf))
        return std::nullopt;
    std::string native = buf;
    std::size_t pos = 0;
    while (pos <= program.size()) {
        std::string_view part = NextProgramPart(program, pos, '\\');
        if (part.empty() || part == "." || part == "..")
            return std::nullopt;
        native += '/';
        native += ProgramNameToNative(part);
    }
    return native;
}

// Runs xdg-open in a grandchild, so it is neither waited for nor left as a zombie.
bool StartOpener(const std::string& nativePath)
{
    pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        setsid();
        pid_t grandchild = fork();
        if (grandchild != 0)
            _exit(grandchild < 0 ? 1 : 0);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        const char* argv[] = {"xdg-open", nativePath.c_str(), nullptr};
        execvp("xdg-open", const_cast<char* const*>(argv));
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

void SetShellOpenHookForTest(std::function<bool(const std::string& nativePath)> hook)
{
    std::lock_guard lock(g_hookMutex);
    g_openHook = std::move(hook);
}

bool ShellOpen(const std::string& relativeOrProgramPath)
{
    const std::string& program = relativeOrProgramPath;
    bool absolute = program.size() >= 2 && program[1] == ':';
    std::optional<std::string> native;
    if (absolute) {
        native = ResolveNativePath(program, true);
    } else {
        // Relative to the real working directory, which need not lie on any drive.
        native = RelativeToWorkingDirectory(program);
    }
    if (!native)
        return false;
    struct stat st{};
    if (stat(native->c_str(), &st) != 0)
        return false;  // the opener would report success for a missing file
    std::function<bool(const std::string&)> hook;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_openHook;
    }
    if (hook)
        return hook(*native);
    return StartOpener(*native);
}

std::string GetCurrentDirectoryA()
{
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf))
        return {};
    std::string program = ToProgramPath(buf);
    if (program.size() > 3 && program.back() == '\\')
        program.pop_back();
    return program;
}

}  // namespace platform
