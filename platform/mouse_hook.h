// The thread-local mouse hook the main window installs to follow marker drags.
// The window code keeps the hook vocabulary (SetWindowsHookEx with WH_MOUSE, the
// message codes, CallNextHookEx); underneath, one event filter on the application
// object calls every installed hook procedure for each mouse message that reaches a
// widget, newest hook first, and never consumes the event.
#pragma once

#include <QPoint>
#include <cstdint>
#include <functional>

class QWidget;

namespace fw::platform {

inline constexpr int WH_MOUSE = 7;
inline constexpr int HC_ACTION = 0;

// Mouse message codes as the hook procedure receives them.
inline constexpr int WM_MOUSEMOVE = 512;
inline constexpr int WM_LBUTTONDOWN = 513;
inline constexpr int WM_LBUTTONUP = 514;
inline constexpr int WM_LBUTTONDBLCLK = 515;
inline constexpr int WM_RBUTTONDOWN = 516;
inline constexpr int WM_RBUTTONUP = 517;
inline constexpr int WM_RBUTTONDBLCLK = 518;
inline constexpr int WM_MBUTTONDOWN = 519;
inline constexpr int WM_MBUTTONUP = 520;
inline constexpr int WM_MBUTTONDBLCLK = 521;

// What the hook procedure learns of one mouse message.
struct MOUSEHOOKSTRUCT {
  QPoint pt;                 // pointer position on the screen
  QWidget* hwnd = nullptr;   // the control that receives the message
  int wHitTestCode = 1;      // always the client area here
  uintptr_t dwExtraInfo = 0;
};

struct HookRecord;
using HHOOK = HookRecord*;

// code, message, record -> result handed back to the caller of the hook chain.
using HOOKPROC = std::function<intptr_t(int nCode, int wParam, const MOUSEHOOKSTRUCT& lParam)>;

// Installs a hook procedure for this thread's mouse messages. Only WH_MOUSE is
// offered; any other kind gives nullptr.
HHOOK SetWindowsHookEx(int idHook, HOOKPROC proc);

// Removes a hook; false when it is not installed.
bool UnhookWindowsHookEx(HHOOK hook);

// Passes the message on to the hook installed before this one; 0 at the end of the
// chain.
intptr_t CallNextHookEx(HHOOK hook, int nCode, int wParam, const MOUSEHOOKSTRUCT& lParam);

// The message code for a Qt mouse event, or 0 when the event is no mouse message.
int MouseMessageFor(int qt_event_type, int qt_button);

}  // namespace fw::platform
