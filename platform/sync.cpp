/*
 * Builds Win32-style waits on one process-wide mutex, condition variable and generation counter. A
 * wait tries its objects in order with TryAcquire and sleeps between rounds until NotifyWaiters
 * raises the generation or the 10 ms poll interval has passed. Threads run their body in a
 * std::thread and report its end through a flag shared with the handle.
 */
#include "platform/sync.h"

#include <pthread.h>
#include <chrono>

namespace platform {

namespace {
// One condition for all waits: waits are few and short-lived, and a Waitable that does not
// notify (a change watch that only flips a flag) is polled at a short interval anyway. The
// generation makes a wake-up between checking the objects and going to sleep count.
std::mutex g_waitMutex;
std::condition_variable g_waitCondition;
uint64_t g_generation = 0;
constexpr auto kPollInterval = std::chrono::milliseconds(10);
}  // namespace

void NotifyWaiters()
{
    {
        // Raised under the mutex, so a waiter that has just compared the generation cannot fall
        // asleep and miss the notify.
        std::lock_guard lock(g_waitMutex);
        ++g_generation;
    }
    g_waitCondition.notify_all();
}

Event::Event(bool manualReset, bool initialState) : m_manualReset(manualReset), m_set(initialState) {}

void Event::Set()
{
    // Stored before the notify, or a woken waiter could find the event still unset and sleep
    // again.
    m_set.store(true);
    NotifyWaiters();
}

void Event::Reset() { m_set.store(false); }

bool Event::IsSet() const { return m_set.load(); }

void Event::Consume()
{
    if (!m_manualReset)
        m_set.store(false);
}

bool Event::TryAcquire()
{
    // Two waiters never both take one auto-reset signal.
    if (m_manualReset)
        return m_set.load();
    return m_set.exchange(false);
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
    for (;;) {
        uint64_t generation;
        {
            std::lock_guard lock(g_waitMutex);
            // Read before the objects are tried: if it is 7 here and a Set makes it 8 during the
            // loop below, the sleep at the end returns at once.
            generation = g_generation;
        }
        for (std::size_t i = 0; i < objects.size(); ++i) {
            if (!objects[i]->IsValid())
                return WAIT_FAILED;
            if (objects[i]->TryAcquire())
                return WAIT_OBJECT_0 + static_cast<uint32_t>(i);
        }
        auto now = std::chrono::steady_clock::now();
        // Tested after the objects, so a timeout of 0 still tries them once.
        if (timeoutMs != INFINITE && now >= deadline)
            return WAIT_TIMEOUT;
        auto until = now + kPollInterval;
        if (timeoutMs != INFINITE && deadline < until)
            until = deadline;
        std::unique_lock lock(g_waitMutex);
        g_waitCondition.wait_until(lock, until, [&] { return g_generation != generation; });
    }
}

uint32_t WaitForSingleObject(Waitable* object, uint32_t timeoutMs)
{
    return WaitForMultipleObjects(std::span<Waitable* const>(&object, 1), timeoutMs);
}

void Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void NameThisThread(const char* name) { pthread_setname_np(pthread_self(), name); }

ThreadHandle::ThreadHandle(std::function<void()> body)
    : m_finished(std::make_shared<std::atomic<bool>>(false))
{
    // The thread holds its own reference to the flag because, once detached, it may outlive the
    // handle.
    m_thread = std::thread([finished = m_finished, body = std::move(body)] {
        NameThisThread("tw-worker");
        body();
        finished->store(true);
    });
}

ThreadHandle::~ThreadHandle()
{
    // Destroying a std::thread that is still joinable would terminate the program.
    if (m_thread.joinable())
        m_thread.detach();
}

void ThreadHandle::Join()
{
    // A thread cannot wait for its own end, so Join does nothing when the body itself calls it.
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
