#ifndef LIBWEBRTC_SRC_NET_NETWORK_THREAD_H_
#define LIBWEBRTC_SRC_NET_NETWORK_THREAD_H_

#include <glib.h>

#include <functional>
#include <string>
#include <thread>

namespace libwebrtc {

// The thread that owns the media sockets: a GLib main loop on its own
// context, so that libnice's sockets and timers, DTLS retransmissions and
// posted tasks all wake it only when something is due (no fixed tick).
class NetworkThread {
 public:
  using Task = std::function<void()>;

  explicit NetworkThread(const std::string& name = "network");
  // Ends the loop and joins the thread; tasks not yet run are dropped.
  ~NetworkThread();
  NetworkThread(const NetworkThread&) = delete;
  NetworkThread& operator=(const NetworkThread&) = delete;

  // The context that sockets and timers of this thread attach to.
  GMainContext* context() const { return context_; }
  bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

  // Runs the task later on the thread, in posting order.
  void post(Task task);
  // Runs the task on the thread and waits for it; inline when called there.
  void invoke(const Task& task);

 private:
  GMainContext* const context_;
  GMainLoop* const loop_;
  std::thread thread_;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_NET_NETWORK_THREAD_H_
