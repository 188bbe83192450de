/*
 * Builds one folder tree per process under the system's temporary directory and points environment
 * variables into it. InitProcess must come first, because the paths handed out later derive from
 * the root it stores. CleanupProcess removes the tree, fixtures included.
 */
#include "tests/support/sandbox.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tarnwell::test {

namespace {
fs::path g_root;
int g_counter = 0;
}

void Sandbox::InitProcess()
{
    std::string tmpl = (fs::temp_directory_path() / "tarnwell-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so tmpl holds the real path afterwards.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot create the sandbox folder");
    g_root = tmpl;
    fs::create_directories(g_root / "config");
    fs::create_directories(g_root / "run");
    fs::create_directories(g_root / "drives" / "C");
    fs::permissions(g_root / "run", fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_CONFIG_HOME", (g_root / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (g_root / "run").c_str(), 1);
    setenv("TARNWELL_DRIVES", ("C=" + (g_root / "drives" / "C").string()).c_str(), 1);
}

void Sandbox::CleanupProcess()
{
    std::error_code ec;
    // Fixtures may have taken write bits away; give them back so the folder can go.
    for (auto it = fs::recursive_directory_iterator(g_root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Changing permissions follows symlinks, so links are skipped to leave their targets
        // alone. The bits are added before increment descends into the directory, which needs
        // them.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(g_root, ec);
}

fs::path Sandbox::Root() { return g_root; }
fs::path Sandbox::ConfigDir() { return g_root / "config"; }

fs::path Sandbox::MakeDir(const std::string& name)
{
    // The counter keeps repeated names apart: if the first two calls both pass "a", they give a-1
    // and a-2.
    fs::path p = g_root / "fixtures" / (name + "-" + std::to_string(++g_counter));
    fs::create_directories(p);
    return p;
}

void WriteFile(const fs::path& path, std::size_t size, char fill)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    // Size 150000 goes out as 65536, 65536 and 18928 bytes; size 0 skips the loop and leaves an
    // empty file.
    std::string chunk(std::min<std::size_t>(size, 65536), fill);
    while (size > 0) {
        std::size_t n = std::min(size, chunk.size());
        out.write(chunk.data(), static_cast<std::streamsize>(n));
        size -= n;
    }
}

}  // namespace tarnwell::test
