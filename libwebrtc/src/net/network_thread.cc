#include "network_thread.h"

#include <pthread.h>

#include <future>
#include <utility>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#include <sanitizer/tsan_interface.h>
#define VELTO_TSAN_HANDOFF 1
#endif
#endif

namespace libwebrtc {

namespace {

// GLib hands a task over under a futex lock ThreadSanitizer cannot see; tell
// it that the poster's writes happen before the network thread runs the task.
void handOver(void* task) {
#ifdef VELTO_TSAN_HANDOFF
  __tsan_release(task);
#else
  (void)task;
#endif
}

void takeOver(void* task) {
#ifdef VELTO_TSAN_HANDOFF
  __tsan_acquire(task);
#else
  (void)task;
#endif
}

gboolean runTask(gpointer data) {
  takeOver(data);
  (*static_cast<NetworkThread::Task*>(data))();
  return G_SOURCE_REMOVE;
}

void deleteTask(gpointer data) {
  delete static_cast<NetworkThread::Task*>(data);
}

}  // namespace

NetworkThread::NetworkThread(const std::string& name)
    : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
  std::promise<void> running;
  auto running_future = running.get_future();
  thread_ = std::thread([this, name, &running] {
    // Linux limits thread names to 15 characters.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    g_main_context_push_thread_default(context_);
    running.set_value();
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
  running_future.wait();
}

NetworkThread::~NetworkThread() {
  // Quitting from inside the loop cannot race with its start.
  post([this] { g_main_loop_quit(loop_); });
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void NetworkThread::post(Task task) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  auto* handed = new Task(std::move(task));
  handOver(handed);
  g_source_set_callback(source, runTask, handed, deleteTask);
  g_source_attach(source, context_);
  g_source_unref(source);
}

void NetworkThread::invoke(const Task& task) {
  if (isCurrent()) {
    task();
    return;
  }
  std::promise<void> done;
  auto done_future = done.get_future();
  post([&task, &done] {
    task();
    done.set_value();
  });
  done_future.wait();
}

}  // namespace libwebrtc
