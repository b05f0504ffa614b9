#pragma once
// The hand-over of calls from worker threads to the main thread (the thread that owns the
// workbook and the windows). Synchronize blocks the worker until the main thread has run the
// call; Queue returns at once. Nothing runs on its own: the main thread's loop calls
// CheckSynchronize, which runs what is pending in the order it arrived. The window-system
// backends call it from their event loops; tests call it themselves.
//
// The main thread is the first thread that uses this module, unless SetMainThread names another.
// Synchronize and Queue called on the main thread run the call at once.

#include <cstdint>
#include <functional>
#include <thread>

namespace Quadrivon::Platform {

using TThreadMethod = std::function<void()>;

// Makes the calling thread the main thread.
void SetMainThread();
bool IsMainThread();
std::thread::id MainThreadId();

// Runs AMethod on the main thread and returns once it has run. An exception that the call
// raises is raised again in the worker. An empty method does nothing.
void Synchronize(TThreadMethod AMethod);
// Leaves AMethod for the main thread and returns at once; an exception it raises there is
// passed to the handler set with SetQueueExceptionHandler (dropped when none is set).
void Queue(TThreadMethod AMethod);

// On the main thread: waits at most ATimeoutMs (0: not at all) for a call to arrive, then runs
// every pending call. True when at least one ran. On any other thread it does nothing.
bool CheckSynchronize(int32_t ATimeoutMs = 0);

// Called from Synchronize and Queue (on the worker) after a call was left, so that a backend
// can wake its event loop. Null removes it.
void SetWakeMainThread(std::function<void()> AWake);
void SetQueueExceptionHandler(std::function<void(std::exception_ptr)> AHandler);

// Calls waiting for the main thread (for tests and diagnostics).
size_t PendingSynchronizeCount();

}  // namespace Quadrivon::Platform
