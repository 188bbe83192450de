#pragma once
// Events, waits, critical sections and threads over the standard library.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

namespace platform {

constexpr uint32_t WAIT_OBJECT_0 = 0, WAIT_TIMEOUT = 258, WAIT_FAILED = 0xFFFFFFFF,
                   INFINITE = 0xFFFFFFFF;

// Anything a wait can wait for: events, change watches.
class Waitable {
public:
    virtual ~Waitable() = default;
    virtual bool IsValid() const = 0;
    virtual bool IsSignaled() const = 0;
    // Called when a wait returns this object (an auto-reset event resets itself).
    virtual void Consume() {}
    // Takes the signal if there is one; waits call this, never holding a lock of their own, so
    // an implementation may call NotifyWaiters() or Event::Set() from here.
    virtual bool TryAcquire()
    {
        if (!IsSignaled())
            return false;
        Consume();
        return true;
    }
};

class Event : public Waitable {
public:
    Event(bool manualReset, bool initialState);
    void Set();
    void Reset();
    bool Wait(uint32_t timeoutMs);
    bool IsSet() const;

    bool IsValid() const override { return true; }
    bool IsSignaled() const override { return IsSet(); }
    void Consume() override;
    bool TryAcquire() override;

private:
    const bool m_manualReset;
    std::atomic<bool> m_set;
};

// WAIT_OBJECT_0 + index of the first signalled object, WAIT_TIMEOUT, or WAIT_FAILED when an
// object is null or invalid.
uint32_t WaitForMultipleObjects(std::span<Waitable* const> objects, uint32_t timeoutMs);
uint32_t WaitForSingleObject(Waitable* object, uint32_t timeoutMs);
// Wakes waiters so they look at their objects again (for Waitables other than Event that
// become signalled).
void NotifyWaiters();

class CriticalSection {
public:
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }
    bool TryLock() { return m_mutex.try_lock(); }

private:
    std::mutex m_mutex;
};

void Sleep(uint32_t ms);
// Names the calling thread for debuggers and process listings (at most 15 bytes are kept).
void NameThisThread(const char* name);

class ThreadHandle {
public:
    explicit ThreadHandle(std::function<void()> body);
    ~ThreadHandle();  // detaches if neither joined nor detached
    ThreadHandle(const ThreadHandle&) = delete;
    ThreadHandle& operator=(const ThreadHandle&) = delete;
    void Join();
    void Detach();
    bool IsFinished() const;

private:
    std::shared_ptr<std::atomic<bool>> m_finished;
    std::thread m_thread;
};

std::unique_ptr<ThreadHandle> CreateThread(std::function<void()> body);

}  // namespace platform
