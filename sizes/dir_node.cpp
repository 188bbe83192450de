#include "sizes/dir_node.h"

#include <pthread.h>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "framework/ui_thread.h"
#include "sizes/drive_info.h"
#include "sizes/node_arena.h"

namespace {

// Nodes released by the tree, freed by a thread of their own. A rescan drops a whole drive
// at once: on the UI thread the frees alone, and the allocator tidying up after the tree's
// own thousands of small frees, stalled the window for a tenth of a second. Both lists keep
// their capacity, so no big block is ever freed behind a burst of small ones.
class CNodeReaper {
public:
    ~CNodeReaper()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        for (CDirNode* node : m_pending)
            CDirNode::Free(node);
    }

    void Release(CDirNode* node)
    {
        bool queue = false;
        {
            std::lock_guard lock(m_mutex);
            if (!m_thread.joinable())
                m_thread = std::thread([this] {
                    pthread_setname_np(pthread_self(), "tw-free-nodes");
                    Run();
                });
            m_pending.push_back(node);
            queue = !std::exchange(m_flushQueued, true);
        }
        // Handed over once the current event is done: a deleted subtree goes as one batch.
        // Outside the lock, since without an event loop the call runs at once.
        if (queue)
            PostToUiThread([this] { Flush(); });
    }

    // Returns when every node released so far has been freed.
    void FreeAll()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return !m_busy; });
        for (CDirNode* node : m_pending)
            CDirNode::Free(node);
        m_pending.clear();
        m_ready = false;
    }

private:
    void Flush()
    {
        {
            std::lock_guard lock(m_mutex);
            m_flushQueued = false;
            m_ready = !m_pending.empty();
        }
        m_wake.notify_one();
    }

    void Run()
    {
        std::vector<CDirNode*> batch;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || m_ready; });
            if (m_stop)
                return;
            m_ready = false;
            m_busy = true;
            batch.swap(m_pending);
            lock.unlock();
            for (CDirNode* node : batch)
                CDirNode::Free(node);
            batch.clear();
            lock.lock();
            m_busy = false;
            m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::vector<CDirNode*> m_pending;
    bool m_flushQueued = false;
    bool m_ready = false;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};

CNodeReaper& Reaper()
{
    static CNodeReaper reaper;
    return reaper;
}

}  // namespace

std::atomic<long> CDirNode::s_live{0};

CDirNode::CDirNode(const std::string& name, const std::string& path, uint64_t initialSize)
    : m_whole(new Whole{path, name}), m_nameLength(static_cast<uint32_t>(name.size()))
{
    s_live.fetch_add(1, std::memory_order_relaxed);
    m_size.Clear();
    if (const CDriveInfo* drive = GetDrive())
        m_size.SetClusterSize(drive->GetClusterBytes());
    m_size.AddFile(initialSize);
}

CDirNode::CDirNode(const CDirNode& parent, CNodeArena& arena, std::string_view name)
    : m_parent(&parent), m_arena(&arena), m_nameLength(static_cast<uint32_t>(name.size()))
{
    s_live.fetch_add(1, std::memory_order_relaxed);
    name.copy(reinterpret_cast<char*>(this + 1), name.size());
    m_size.Clear();
    if (const CDriveInfo* drive = GetDrive())
        m_size.SetClusterSize(drive->GetClusterBytes());
}

CDirNode* CDirNode::MakeChild(CNodeArena& arena, const CDirNode& parent, std::string_view name)
{
    void* room = arena.Allocate(sizeof(CDirNode) + name.size());
    return ::new (room) CDirNode(parent, arena, name);
}

CDirNode::~CDirNode()
{
    if (!m_parent)
        delete m_whole;
    s_live.fetch_sub(1, std::memory_order_relaxed);
}

void CDirNode::Free(CDirNode* node)
{
    if (!node)
        return;
    if (!node->m_parent) {
        delete node;
        return;
    }
    CNodeArena* arena = node->m_arena;
    node->~CDirNode();
    arena->Drop();
}

long CDirNode::LiveCount() { return s_live.load(std::memory_order_relaxed); }

std::string_view CDirNode::Name() const
{
    if (!m_parent)
        return m_whole->name;
    return std::string_view(reinterpret_cast<const char*>(this + 1), m_nameLength);
}

const CDirNode& CDirNode::Top() const
{
    const CDirNode* top = this;
    while (top->m_parent)
        top = top->m_parent;
    return *top;
}

std::string CDirNode::GetPath() const
{
    if (!m_parent)
        return m_whole->path;
    // The names from here up to the top, each followed by a backslash, laid out from the end.
    std::size_t length = 0;
    const CDirNode* top = this;
    for (; top->m_parent; top = top->m_parent)
        length += top->m_nameLength + 1;
    const std::string& topPath = top->m_whole->path;
    std::string path(topPath.size() + length, '\\');
    topPath.copy(path.data(), topPath.size());
    std::size_t end = path.size();
    for (const CDirNode* n = this; n->m_parent; n = n->m_parent) {
        end -= 1 + n->m_nameLength;
        n->Name().copy(path.data() + end, n->m_nameLength);
    }
    return path;
}

CDriveInfo* CDirNode::GetDrive() const
{
    const std::string& path = Top().m_whole->path;
    return path.empty() ? nullptr : GetDriveRecord(path[0]);
}

bool CDirNode::IsDrive() const
{
    return !m_parent && m_whole->path.size() == 3 && m_whole->path[1] == ':';
}

void CDirNode::Release(CDirNode* node)
{
    if (node)
        Reaper().Release(node);
}

void CDirNode::FreeReleased() { Reaper().FreeAll(); }
