// Calls into the UI thread: the stand-in for sent and posted window messages.
#pragma once

#include <functional>

namespace framework {

// True on the thread that runs the Qt GUI (the thread that created the QApplication;
// before one exists, the first thread that used the framework).
bool IsUiThread();

// SendMessage: runs fn on the UI thread and returns when it has run. On the UI thread
// it runs at once. From a worker it waits; the UI thread keeps serving other requests.
// If the UI thread has gone (no application object any more) fn runs on the caller.
void CallOnUiThread(const std::function<void()>& fn);

// PostMessage: queues fn to run on the UI thread after the current event.
void PostToUiThread(std::function<void()> fn);

// Runs the UI thread's events for about ms milliseconds (tests, and waits that must
// keep the window alive). Must be called on the UI thread.
void ProcessUiEvents(int ms);

// Makes sure a QApplication exists (tests, and workers' calls before Run()).
void EnsureApplication();

} // namespace framework

using framework::CallOnUiThread;
using framework::IsUiThread;
using framework::PostToUiThread;
using framework::ProcessUiEvents;
