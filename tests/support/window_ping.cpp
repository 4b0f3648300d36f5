// fw-window-ping: measures how soon a window's program answers, from outside it.
//
//   fw-window-ping WINDOW_ID [--every MS] [--for SECONDS] [--stop-file PATH]
//
// Sends the window the window manager's ping (a WM_PROTOCOLS client message with
// _NET_WM_PING), which a toolkit answers from its event loop by sending the message
// back to the root window. The time until the answer is the time the program's
// window thread took to get to it: a busy or frozen window answers late. One ping is
// out at a time; the next follows MS (20) after an answer. Prints one line per ping,
// "SECONDS_SINCE_START LATENCY_MS", and ends after SECONDS, when PATH exists, or when
// the window is gone.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(xcb_intern_atom_reply(c, cookie, nullptr),
                                                                        &std::free);
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

bool Exists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool WindowAlive(xcb_connection_t* c, xcb_window_t w) {
  std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> a(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr), &std::free);
  return a != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fw-window-ping WINDOW_ID [--every MS] [--for SECONDS] [--stop-file PATH]\n");
    return 2;
  }
  const xcb_window_t window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
  int every_ms = 20;
  double seconds = 3600;
  std::string stop_file;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--every") every_ms = std::atoi(argv[i + 1]);
    else if (opt == "--for") seconds = std::atof(argv[i + 1]);
    else if (opt == "--stop-file") stop_file = argv[i + 1];
  }

  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "fw-window-ping: cannot open the display\n");
    return 2;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number; ++i) xcb_screen_next(&it);
  const xcb_window_t root = it.data->root;
  const xcb_atom_t protocols = Atom(c, "WM_PROTOCOLS");
  const xcb_atom_t ping = Atom(c, "_NET_WM_PING");

  // The answer goes to the root window for the clients that watch its changes or
  // its children's (a window manager; here this program too; toolkits differ in
  // which of the two they name).
  const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(c);

  const Clock::time_point start = Clock::now();
  uint32_t serial = 1;
  while (std::chrono::duration<double>(Clock::now() - start).count() < seconds && !Exists(stop_file)) {
    if (!WindowAlive(c, window)) break;
    xcb_client_message_event_t msg;
    std::memset(&msg, 0, sizeof msg);
    msg.response_type = XCB_CLIENT_MESSAGE;
    msg.format = 32;
    msg.window = window;
    msg.type = protocols;
    msg.data.data32[0] = ping;
    msg.data.data32[1] = ++serial;  // stands in for the timestamp; echoed back
    msg.data.data32[2] = window;
    const Clock::time_point sent = Clock::now();
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&msg));
    xcb_flush(c);
    bool answered = false;
    while (!answered) {
      std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> e(xcb_poll_for_event(c), &std::free);
      if (!e) {
        if (xcb_connection_has_error(c)) return 2;
        if (Exists(stop_file) || !WindowAlive(c, window)) break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        continue;
      }
      if ((e->response_type & 0x7f) != XCB_CLIENT_MESSAGE) continue;
      const auto* reply = reinterpret_cast<const xcb_client_message_event_t*>(e.get());
      if (reply->type == protocols && reply->data.data32[0] == ping && reply->data.data32[1] == serial) answered = true;
    }
    if (!answered) break;
    const Clock::time_point now = Clock::now();
    std::printf("%.3f %.1f\n", std::chrono::duration<double>(sent - start).count(),
                std::chrono::duration<double, std::milli>(now - sent).count());
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(every_ms));
  }
  xcb_disconnect(c);
  return 0;
}
