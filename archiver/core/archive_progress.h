#pragma once
// How a caller (the progress window) follows a run and cancels it. Called on the thread that
// runs the archive; must return quickly.
#include <cstdint>
#include <string>

namespace lha {

class ArchiveProgress {
public:
    virtual ~ArchiveProgress() = default;
    // Once the members are known.
    virtual void OnStart(uint64_t totalBytes, std::size_t totalMembers) { (void)totalBytes, (void)totalMembers; }
    // A member is being written; display is its program path.
    virtual void OnMember(const std::string& display) { (void)display; }
    // Source bytes read so far, over all members.
    virtual void OnBytes(uint64_t doneBytes) { (void)doneBytes; }
    // Asked often; true stops the run, and no archive is left behind.
    virtual bool IsCancelled() { return false; }
};

}  // namespace lha
