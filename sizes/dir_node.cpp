#include "sizes/dir_node.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <cstddef>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <type_traits>
#include <thread>
#include <utility>
#include <vector>

#include "framework/ui_thread.h"
#include "platform/sync.h"
#include "sizes/drive_info.h"
#include "sizes/node_arena.h"

namespace {

// What the tree released, freed by a thread of its own once the current event is done (a
// deleted subtree goes as one batch): the arenas whose every node is released, and the few
// nodes made whole. A rescan drops a whole drive at once; giving the arena's pages back on
// the UI thread would add to the tree's own work there.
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
        FreePending();
    }

    // whole: a node made whole, or null; arena: one whose nodes are all released, or null.
    void Release(CDirNode* whole, CNodeArena* arena)
    {
        bool queue = false;
        {
            std::lock_guard lock(m_mutex);
            if (!m_thread.joinable())
                m_thread = std::thread([this] {
                    platform::NameThisThread("tw-free-nodes");
                    Run();
                });
            if (whole)
                m_wholes.push_back(whole);
            if (arena) {
                arena->m_nextFree = m_arenas;
                m_arenas = arena;
            }
            queue = !std::exchange(m_flushQueued, true);
        }
        // Outside the lock, since without an event loop the call runs at once.
        if (queue)
            PostToUiThread([this] { Flush(); });
    }

    // Returns when everything released so far has been freed.
    void FreeAll()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return !m_busy; });
        FreePending();
        m_ready = false;
    }

private:
    // With the lock held, or alone.
    void FreePending()
    {
        for (CDirNode* node : m_wholes)
            CDirNode::Free(node);
        m_wholes.clear();
        FreeArenas(std::exchange(m_arenas, nullptr));
    }

    static void FreeArenas(CNodeArena* arena)
    {
        while (arena)
            std::exchange(arena, arena->m_nextFree)->Destroy();
    }

    void Flush()
    {
        {
            std::lock_guard lock(m_mutex);
            m_flushQueued = false;
            m_ready = !m_wholes.empty() || m_arenas;
        }
        m_wake.notify_one();
    }

    void Run()
    {
        // The list keeps its capacity: a handful of drives' nodes.
        std::vector<CDirNode*> wholes;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || m_ready; });
            if (m_stop)
                return;
            m_ready = false;
            m_busy = true;
            wholes.swap(m_wholes);
            CNodeArena* arenas = std::exchange(m_arenas, nullptr);
            lock.unlock();
            for (CDirNode* node : wholes)
                CDirNode::Free(node);
            wholes.clear();
            FreeArenas(arenas);
            lock.lock();
            m_busy = false;
            m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::vector<CDirNode*> m_wholes;
    CNodeArena* m_arenas = nullptr;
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

const CDirNode* CDirNode::Parent() const
{
    if (IsWhole())
        return nullptr;
    return static_cast<const CDirNode*>(CNodeArena::Of(this).Resolve(m_parent));
}

CDirNode::CDirNode(const std::string& name, const std::string& path, uint64_t initialSize)
    : m_whole(new Whole{path, name})
{
    s_live.fetch_add(1, std::memory_order_relaxed);
    if (const CDriveInfo* drive = GetDrive())
        GetSize().SetClusterSize(drive->GetClusterBytes());
    GetSize().AddFile(initialSize);
}

// The name goes after the length, over m_whole, which a scan's node never reads.
CDirNode::CDirNode(const CDirNode& parent, std::string_view name)
{
    // The parent is in this node's arena, or outside it (a whole node, another scan's).
    CNodeArena& arena = CNodeArena::Of(this);
    m_parent = !parent.IsWhole() && &CNodeArena::Of(&parent) == &arena ? arena.RefTo(&parent) : arena.RefToOutside(&parent);
    char* bytes = reinterpret_cast<char*>(&m_nameLength + 1);
    if (name.size() < kLongName) {
        m_nameLength = static_cast<uint8_t>(name.size());
    } else {
        m_nameLength = kLongName;
        const auto length = static_cast<uint16_t>(name.size());
        std::memcpy(bytes, &length, sizeof(length));
    }
    s_live.fetch_add(1, std::memory_order_relaxed);
    name.copy(const_cast<char*>(NameBytes()), name.size());
}

std::size_t CDirNode::RoomFor(std::size_t length)
{
    static_assert(std::is_standard_layout_v<CDirNode>);
    static_assert(sizeof(CDirNode) == 24);
    constexpr std::size_t kNameOffset = offsetof(CDirNode, m_nameLength) + sizeof(m_nameLength);
    return std::max(sizeof(CDirNode), kNameOffset + (length < kLongName ? 0 : sizeof(uint16_t)) + length);
}

const char* CDirNode::NameBytes() const
{
    const char* bytes = reinterpret_cast<const char*>(&m_nameLength + 1);
    return m_nameLength < kLongName ? bytes : bytes + sizeof(uint16_t);
}

CDirNode* CDirNode::MakeChild(CNodeArena& arena, const CDirNode& parent, std::string_view name)
{
    if (name.size() > std::numeric_limits<uint16_t>::max())
        throw std::length_error("directory name too long");
    void* room = arena.Allocate(RoomFor(name.size()));
    return ::new (room) CDirNode(parent, name);
}

CDirNode::~CDirNode()
{
    if (IsWhole())
        delete m_whole;
    s_live.fetch_sub(1, std::memory_order_relaxed);
}

void CDirNode::Free(CDirNode* node)
{
    if (!node)
        return;
    if (node->IsWhole()) {
        delete node;
        return;
    }
    CNodeArena& arena = CNodeArena::Of(node);
    node->~CDirNode();
    arena.Drop();
}

long CDirNode::LiveCount() { return s_live.load(std::memory_order_relaxed); }

std::string_view CDirNode::Name() const
{
    if (IsWhole())
        return GetWhole().name;
    if (m_nameLength < kLongName)
        return std::string_view(NameBytes(), m_nameLength);
    uint16_t length;
    std::memcpy(&length, &m_nameLength + 1, sizeof(length));
    return std::string_view(NameBytes(), length);
}

const CDirNode& CDirNode::Top() const
{
    const CDirNode* top = this;
    while (const CDirNode* parent = top->Parent())
        top = parent;
    return *top;
}

uint64_t CDirNode::ClusterMask() const
{
    return IsWhole() ? GetWhole().clusterMask : CNodeArena::Of(this).ClusterMask();
}

void CDirNode::SetClusterMask(uint64_t mask)
{
    if (IsWhole())
        GetWhole().clusterMask = mask;
    else
        CNodeArena::Of(this).SetClusterMask(mask);
}

std::string CDirNode::GetPath() const
{
    if (IsWhole())
        return GetWhole().path;
    // The names from here up to the top, each followed by a backslash, laid out from the end.
    std::size_t length = 0;
    const CDirNode* top = this;
    for (; !top->IsWhole(); top = top->Parent())
        length += top->Name().size() + 1;
    const std::string& topPath = top->GetWhole().path;
    std::string path(topPath.size() + length, '\\');
    topPath.copy(path.data(), topPath.size());
    std::size_t end = path.size();
    for (const CDirNode* n = this; !n->IsWhole(); n = n->Parent()) {
        const std::string_view name = n->Name();
        end -= 1 + name.size();
        name.copy(path.data() + end, name.size());
    }
    return path;
}

CDriveInfo* CDirNode::GetDrive() const
{
    const std::string& path = Top().GetWhole().path;
    return path.empty() ? nullptr : GetDriveRecord(path[0]);
}

bool CDirNode::IsDrive() const
{
    if (!IsWhole())
        return false;
    const std::string& path = GetWhole().path;
    return path.size() == 3 && path[1] == ':';
}

void CDirNode::Release(CDirNode* node)
{
    if (!node)
        return;
    if (node->IsWhole()) {
        Reaper().Release(node, nullptr);
        return;
    }
    // Its room goes with the arena's.
    CNodeArena& arena = CNodeArena::Of(node);
    node->~CDirNode();
    if (arena.DropKeeping())
        Reaper().Release(nullptr, &arena);
}

void CDirNode::FreeReleased() { Reaper().FreeAll(); }
