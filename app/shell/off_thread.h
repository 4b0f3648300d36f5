// Long work off the window's thread, so a window keeps answering (repainting, the
// window manager's ping, its timers) while a heavy movie is parsed or drawn, or a
// long GIF is written.
//
// RunOffWindowThread runs the work on a thread of its own and meanwhile runs the
// calling thread's event loop; the work talks back to the windows only through
// OnWindowThread, which runs a call on the window's thread and waits for it.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

namespace fw::shell {

// Runs `work` on its own thread and returns its result (or throws its error) once
// it has ended. The calling thread's events run meanwhile: all of them, or all but
// the user's input (which then waits until the work is done, as under a modal
// dialog) with QEventLoop::ExcludeUserInputEvents.
template <class Work>
auto RunOffWindowThread(Work&& work, QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents)
    -> decltype(work()) {
  using Result = decltype(work());
  std::optional<Result> result;
  std::exception_ptr error;
  QEventLoop loop;
  std::thread worker([&] {
    try {
      result.emplace(work());
    } catch (...) {
      error = std::current_exception();
    }
    // Delivered once the loop below runs, however fast the work was.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec(flags);
  worker.join();
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

// Runs `f` on `context`'s thread and waits until it has run; at once when the
// caller is already there.
template <class F>
void OnWindowThread(QObject* context, F&& f) {
  if (QThread::currentThread() == context->thread()) {
    f();
    return;
  }
  QMetaObject::invokeMethod(context, std::forward<F>(f), Qt::BlockingQueuedConnection);
}

}  // namespace fw::shell
