/*
 * Produces frames from a generator function or a camera and passes them, rotated where needed, to
 * the renderers. The generated kind runs as a task that posts its own successor, and a run number
 * tells a stale task to end. The camera kind loops on a thread that owns the open device, and
 * stopping joins that thread.
 */
#include "video/video_capturers.h"

#include <algorithm>
#include <utility>

namespace libwebrtc {

namespace {

// A schedule this far behind (a stalled machine) starts afresh instead of
// rushing out the missed frames.
constexpr int kMaxCaptureFramesBehind = 5;
constexpr int kReadTimeoutMs = 100;

}  // namespace

// Null frames, such as a camera read that timed out, are dropped here. A rotation other than 90,
// 180 or 270 passes the frame unturned.
void CapturerBase::deliver(const scoped_refptr<VideoFrameImpl>& frame) {
  if (!frame) {
    return;
  }
  if (rotation_ == 90 || rotation_ == 180 || rotation_ == 270) {
    renderers_.deliver(VideoFrameImpl::rotated(*frame, rotation_));
    return;
  }
  renderers_.deliver(frame);
}

GeneratedCapturer::GeneratedCapturer(Generator generator, int framerate, int rotation)
    : CapturerBase(std::clamp(framerate, 1, 60), rotation),
      generator_(std::move(generator)),
      interval_(1000000 / this->framerate()),
      queue_("capture") {}

GeneratedCapturer::~GeneratedCapturer() {
  // Queued tasks hold `this`, so they must end while the members still exist.
  queue_.stop();
}

bool GeneratedCapturer::StartCapture() {
  MutexLock lock(mutex_);
  if (started_) {
    return true;
  }
  started_ = true;
  const uint64_t run = ++run_;
  queue_.post([this, run] {
    WEBRTC_DCHECK_RUN_ON(&thread_);
    next_ = std::chrono::steady_clock::now();
    produce(run);
  });
  return true;
}

bool GeneratedCapturer::CaptureStarted() {
  MutexLock lock(mutex_);
  return started_;
}

void GeneratedCapturer::StopCapture() {
  MutexLock lock(mutex_);
  started_ = false;
  // Without a new number, a quick stop and start would leave the old task running beside the new
  // one. If run 1 is stopped (2) and restarted (3), the task holding 1 ends at its next turn.
  ++run_;
}

void GeneratedCapturer::SetDeviceIndex(int32_t /*index*/) {
  // The picture is made here: there is no camera to move to.
}

void GeneratedCapturer::produce(uint64_t run) {
  WEBRTC_DCHECK_RUN_ON(&thread_);
  {
    MutexLock lock(mutex_);
    if (!started_ || run != run_) {
      return;
    }
  }
  deliver(generator_(counter_++));
  // Counted from the schedule and not from now, so small delays do not add up. At 30 frames a
  // second the interval is 33333 microseconds, and the schedule restarts once it is over 166665
  // behind.
  next_ += interval_;
  const auto now = std::chrono::steady_clock::now();
  if (now - next_ > kMaxCaptureFramesBehind * interval_) {
    next_ = now + interval_;
  }
  queue_.postAt(next_, [this, run] { produce(run); });
}

CameraCapturer::CameraCapturer(std::string path, int width, int height, int framerate, int rotation)
    : CapturerBase(framerate, rotation), width_(width), height_(height), path_(std::move(path)) {}

CameraCapturer::~CameraCapturer() {
  // Joins the reader, as destroying a joinable std::thread ends the process.
  StopCapture();
}

bool CameraCapturer::StartCapture() {
  MutexLock lock(mutex_);
  return reading_ || startLocked();
}

bool CameraCapturer::startLocked() {
  auto camera = std::make_unique<V4l2Camera>();
  std::string error;
  if (!camera->open(path_, width_, height_, framerate(), error)) {
    return false;
  }
  // Set before the thread exists, or its loop could end at once.
  reading_ = true;
  reader_ = std::thread([this, camera = std::move(camera)] {
    while (reading_) {
      deliver(camera->read(kReadTimeoutMs));
    }
  });
  return true;
}

bool CameraCapturer::CaptureStarted() {
  return reading_;
}

void CameraCapturer::StopCapture() {
  MutexLock lock(mutex_);
  stopLocked();
}

void CameraCapturer::stopLocked() {
  reading_ = false;
  if (reader_.joinable()) {
    reader_.join();  // the reader takes no lock, so it ends within one read
  }
}

void CameraCapturer::SetDeviceIndex(int32_t index) {
  MutexLock lock(mutex_);
  // Noted before stopLocked() clears it, so that only a running capture is restarted.
  const bool was_reading = reading_;
  stopLocked();
  if (index != kReopenDeviceIndex) {
    const auto devices = V4l2Camera::list();
    // An index outside the list keeps the old path and leaves the capture stopped.
    if (index < 0 || static_cast<size_t>(index) >= devices.size()) {
      return;
    }
    path_ = devices[static_cast<size_t>(index)].path;
  }
  if (was_reading) {
    startLocked();
  }
}

}  // namespace libwebrtc
