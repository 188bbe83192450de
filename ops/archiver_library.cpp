/*
 * Hands out the shared library handle and entry as copies taken under m_lock, so a run works on
 * with its own values while another is inside Load. Module and Entry do no loading and answer null
 * until a Load has found something.
 */
#include "ops/archiver_library.h"

CArchiverLibrary::Loaded CArchiverLibrary::Load()
{
    Loaded loaded;
    m_lock.Lock();
    if (!m_archiverModule)
        m_archiverModule = platform::LoadLibraryA("UNLHA32.DLL");
    loaded.module = m_archiverModule;
    if (loaded.module) {
        m_archiverEntry = reinterpret_cast<UnlhaEntry>(platform::GetProcAddress(loaded.module, "Unlha"));
        loaded.entry = m_archiverEntry;
    }
    m_lock.Unlock();
    return loaded;
}

platform::ModuleHandle CArchiverLibrary::Module()
{
    m_lock.Lock();
    platform::ModuleHandle module = m_archiverModule;
    m_lock.Unlock();
    return module;
}

UnlhaEntry CArchiverLibrary::Entry()
{
    m_lock.Lock();
    UnlhaEntry entry = m_archiverEntry;
    m_lock.Unlock();
    return entry;
}
