/*
 * Maps DLL names to shared object names and loads them with dlopen. A load builds its list of
 * folders first, tries each in turn, and leaves the bare name to the system's search last. The
 * test override replaces only the executable's folder and is the one piece of shared state,
 * guarded by the mutex.
 */
#include "platform/library.h"
#include "platform/library_internal.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <optional>
#include <unistd.h>

#include "platform/text.h"

namespace platform {

namespace {

std::mutex g_mutex;
std::optional<std::vector<std::string>> g_testDirs;

std::string ExecutableDir()
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink writes no terminator, so the string is built from the returned length. On failure
    // the result is empty, and LoadLibraryA skips empty folders.
    if (n <= 0)
        return {};
    std::string path(buf, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/'));
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace

// Drops the folder, lowers A to Z only, cuts ".dll" and adds "lib" unless it is there:
// "BIN\UNLHA32.DLL" becomes "libunlha32.so", and "LIBFOO.DLL" becomes "libfoo.so".
std::string SharedObjectName(const std::string& dllName)
{
    std::string base = dllName.substr(dllName.find_last_of("\\/") == std::string::npos ? 0 : dllName.find_last_of("\\/") + 1);
    std::string lower;
    for (char c : base)
        lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".dll") == 0)
        lower.resize(lower.size() - 4);
    if (lower.compare(0, 3, "lib") != 0)
        lower = "lib" + lower;
    return lower + ".so";
}

ModuleHandle LoadLibraryA(const std::string& dllName)
{
    std::string so = SharedObjectName(dllName);
    // Six characters are just "lib.so", what an empty name turns into.
    if (so.size() <= 6)
        return nullptr;
    std::vector<std::string> dirs;
    {
        // The folders are copied under the lock, so it is not held while dlopen runs a library's
        // initializers.
        std::lock_guard lock(g_mutex);
        if (g_testDirs)
            dirs = *g_testDirs;
        else
            dirs.push_back(ExecutableDir());
    }
    // secure_getenv: a program given capabilities must not load code named by its caller.
    if (const char* extra = secure_getenv("TARNWELL_LIBRARY_PATH")) {
        std::string_view list = extra;
        std::size_t pos = 0;
        while (pos <= list.size()) {
            std::string_view dir = NextPart(list, pos, ':');
            if (!dir.empty())
                dirs.emplace_back(dir);
        }
    }
    // A file that exists but does not load does not end the search; the next folder is tried.
    for (const auto& dir : dirs) {
        if (dir.empty())
            continue;
        std::string path = dir + "/" + so;
        if (Exists(path))
            if (void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
                return h;
    }
    // The system's library path; a bare name, so the current directory is never searched.
    return dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* GetProcAddress(ModuleHandle module, const std::string& name)
{
    if (!module)
        return nullptr;
    return dlsym(module, name.c_str());
}

void FreeLibrary(ModuleHandle module)
{
    if (module)
        dlclose(module);
}

void SetLibrarySearchDirsForTest(std::vector<std::string> dirs)
{
    std::lock_guard lock(g_mutex);
    // An empty list still counts as set: the executable's folder is then left out, while the
    // environment's folders and the system path are searched as before.
    g_testDirs = std::move(dirs);
}

}  // namespace platform
