/*
 * Emulates a per-thread mouse hook chain over Qt. SetWindowsHookEx adds a procedure to one
 * HookChain singleton, whose application-wide filter turns each spontaneous widget mouse event
 * into a message code and calls the newest procedure. That procedure passes the message on with
 * CallNextHookEx, which calls the one installed before it. Removed records wait in a retired list
 * until no hook call is running, so a procedure can unhook itself in the middle of its call.
 */
#include "platform/mouse_hook.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <vector>

namespace fw::platform {

// The handle callers hold is the address of one of these; remove and call_from find a hook by
// comparing that address.
struct HookRecord {
  HOOKPROC proc;
};

namespace {

// One filter serves all hooks; it lives while at least one hook is installed.
class HookChain : public QObject {
 public:
  static HookChain& instance() {
    static HookChain chain;
    return chain;
  }

  HHOOK add(HOOKPROC proc) {
    hooks_.push_back(std::make_unique<HookRecord>(HookRecord{std::move(proc)}));
    // The filter goes on with the first hook and comes off with the last, so mouse events pass
    // through it only while a hook is installed.
    if (hooks_.size() == 1 && qApp) qApp->installEventFilter(this);
    return hooks_.back().get();
  }

  bool remove(HHOOK hook) {
    auto it = std::find_if(hooks_.begin(), hooks_.end(),
                           [hook](const auto& h) { return h.get() == hook; });
    if (it == hooks_.end()) return false;
    // A hook may unhook itself from inside its procedure: keep the record alive
    // until the current call has returned.
    retired_.push_back(std::move(*it));
    hooks_.erase(it);
    if (hooks_.empty() && qApp) qApp->removeEventFilter(this);
    if (depth_ == 0) retired_.clear();
    return true;
  }

  // Calls the hook installed before `after` (the newest one for nullptr).
  intptr_t call_from(HHOOK after, int code, int msg, const MOUSEHOOKSTRUCT& rec) {
    // hooks_ is in install order, so index i-1 is the hook installed just before `after`, and for
    // nullptr it is the newest. Example: with hooks A, B, C, call_from(C) calls B, and
    // call_from(A) reaches i == 0 and returns 0.
    size_t i = hooks_.size();
    if (after) {
      auto it = std::find_if(hooks_.begin(), hooks_.end(),
                             [after](const auto& h) { return h.get() == after; });
      if (it == hooks_.end()) return 0;
      i = static_cast<size_t>(it - hooks_.begin());
    }
    if (i == 0) return 0;
    HookRecord* next = hooks_[i - 1].get();
    // depth_ counts calls in progress, which nest when a procedure calls CallNextHookEx; retired
    // records are freed only when it falls back to zero.
    ++depth_;
    intptr_t result = 0;
    try {
      result = next->proc ? next->proc(code, msg, rec) : 0;
    } catch (...) {
      // The depth is restored before rethrowing; retired records then wait for a later call or
      // removal that finds depth zero.
      --depth_;
      throw;
    }
    if (--depth_ == 0) retired_.clear();
    return result;
  }

 protected:
  bool eventFilter(QObject* obj, QEvent* e) override {
    // Mouse events climb from a child to its parents as fresh, non-spontaneous
    // copies; the hook sees each message once, at the control it was sent to.
    if (!obj->isWidgetType() || !e->spontaneous()) return false;
    const int type = e->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress &&
        type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick) {
      return false;
    }
    auto* me = static_cast<QMouseEvent*>(e);
    const int msg = MouseMessageFor(type, static_cast<int>(me->button()));
    if (msg == 0 || hooks_.empty()) return false;
    MOUSEHOOKSTRUCT rec;
    rec.pt = me->globalPosition().toPoint();
    rec.hwnd = static_cast<QWidget*>(obj);
    call_from(nullptr, HC_ACTION, msg, rec);
    return false;
  }

 private:
  std::vector<std::unique_ptr<HookRecord>> hooks_;
  std::vector<std::unique_ptr<HookRecord>> retired_;
  int depth_ = 0;
};

}  // namespace

int MouseMessageFor(int qt_event_type, int qt_button) {
  const auto button = static_cast<Qt::MouseButton>(qt_button);
  switch (qt_event_type) {
    case QEvent::MouseMove:
      return WM_MOUSEMOVE;
    case QEvent::MouseButtonPress:
      if (button == Qt::LeftButton) return WM_LBUTTONDOWN;
      if (button == Qt::RightButton) return WM_RBUTTONDOWN;
      if (button == Qt::MiddleButton) return WM_MBUTTONDOWN;
      return 0;
    case QEvent::MouseButtonRelease:
      if (button == Qt::LeftButton) return WM_LBUTTONUP;
      if (button == Qt::RightButton) return WM_RBUTTONUP;
      if (button == Qt::MiddleButton) return WM_MBUTTONUP;
      return 0;
    case QEvent::MouseButtonDblClick:
      if (button == Qt::LeftButton) return WM_LBUTTONDBLCLK;
      if (button == Qt::RightButton) return WM_RBUTTONDBLCLK;
      if (button == Qt::MiddleButton) return WM_MBUTTONDBLCLK;
      return 0;
    default:
      return 0;
  }
}

HHOOK SetWindowsHookEx(int idHook, HOOKPROC proc) {
  // An empty procedure is refused as well.
  if (idHook != WH_MOUSE || !proc) return nullptr;
  return HookChain::instance().add(std::move(proc));
}

bool UnhookWindowsHookEx(HHOOK hook) {
  return hook && HookChain::instance().remove(hook);
}

intptr_t CallNextHookEx(HHOOK hook, int nCode, int wParam, const MOUSEHOOKSTRUCT& lParam) {
  if (!hook) return 0;
  return HookChain::instance().call_from(hook, nCode, wParam, lParam);
}

}  // namespace fw::platform
