#include "platform/sync.h"

#include <chrono>

namespace platform {

namespace {
// One condition for all waits: waits are few and short-lived, and a Waitable that is not an
// Event (a change watch) is polled at a short interval anyway.
std::mutex g_waitMutex;
std::condition_variable g_waitCondition;
constexpr auto kPollInterval = std::chrono::milliseconds(10);
}  // namespace

void NotifyWaiters()
{
    { std::lock_guard lock(g_waitMutex); }
    g_waitCondition.notify_all();
}

Event::Event(bool manualReset, bool initialState) : m_manualReset(manualReset), m_set(initialState) {}

void Event::Set()
{
    {
        std::lock_guard lock(g_waitMutex);
        m_set.store(true);
    }
    g_waitCondition.notify_all();
}

void Event::Reset()
{
    std::lock_guard lock(g_waitMutex);
    m_set.store(false);
}

bool Event::IsSet() const { return m_set.load(); }

void Event::Consume()
{
    if (!m_manualReset)
        m_set.store(false);
}

bool Event::Wait(uint32_t timeoutMs)
{
    Waitable* self = this;
    return WaitForMultipleObjects(std::span<Waitable* const>(&self, 1), timeoutMs) == WAIT_OBJECT_0;
}

uint32_t WaitForMultipleObjects(std::span<Waitable* const> objects, uint32_t timeoutMs)
{
    if (objects.empty())
        return WAIT_FAILED;
    for (Waitable* w : objects)
        if (!w || !w->IsValid())
            return WAIT_FAILED;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(g_waitMutex);
    for (;;) {
        for (std::size_t i = 0; i < objects.size(); ++i) {
            if (!objects[i]->IsValid())
                return WAIT_FAILED;
            if (objects[i]->IsSignaled()) {
                // Under the lock, so two waiters never both take one auto-reset signal.
                objects[i]->Consume();
                return WAIT_OBJECT_0 + static_cast<uint32_t>(i);
            }
        }
        auto now = std::chrono::steady_clock::now();
        if (timeoutMs != INFINITE && now >= deadline)
            return WAIT_TIMEOUT;
        auto until = now + kPollInterval;
        if (timeoutMs != INFINITE && deadline < until)
            until = deadline;
        g_waitCondition.wait_until(lock, until);
    }
}

uint32_t WaitForSingleObject(Waitable* object, uint32_t timeoutMs)
{
    return WaitForMultipleObjects(std::span<Waitable* const>(&object, 1), timeoutMs);
}

void Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

ThreadHandle::ThreadHandle(std::function<void()> body)
    : m_finished(std::make_shared<std::atomic<bool>>(false))
{
    m_thread = std::thread([finished = m_finished, body = std::move(body)] {
        body();
        finished->store(true);
    });
}

ThreadHandle::~ThreadHandle()
{
    if (m_thread.joinable())
        m_thread.detach();
}

void ThreadHandle::Join()
{
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void ThreadHandle::Detach()
{
    if (m_thread.joinable())
        m_thread.detach();
}

bool ThreadHandle::IsFinished() const { return m_finished->load(); }

std::unique_ptr<ThreadHandle> CreateThread(std::function<void()> body)
{
    return std::make_unique<ThreadHandle>(std::move(body));
}

}  // namespace platform
