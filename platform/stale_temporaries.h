#pragma once
// What writes killed half-way leave beside their target: temporaries nobody renamed.
#include <sys/stat.h>

#include <ctime>
#include <functional>
#include <string>

namespace platform {

// Tells by its name whether an entry of the folder may be one of the caller's temporaries.
using TemporaryName = std::function<bool(const std::string& name)>;
// Tells by what it holds: fd is the entry opened for reading (never through a link), st its status.
using TemporaryContent = std::function<bool(int fd, const struct stat& st)>;

// Removes from dir the plain files whose name (and content, where a test is given) are the
// caller's, that no writer locks and that nobody has touched for staleSeconds. Each goes while its
// lock is held, so no writer can take it up in between.
void RemoveStaleTemporaries(const std::string& dir, const TemporaryName& isOurs, time_t staleSeconds,
                            const TemporaryContent& holdsOurs = {});

}  // namespace platform
