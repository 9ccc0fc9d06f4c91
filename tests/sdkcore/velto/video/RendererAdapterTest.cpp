/*
 * Checks the path of a frame from the media library through a renderer adapter to the host's
 * renderer, and the log lines of FrameSizeTracker. `deliver` plays the library's part, the fake
 * frame counts references, and the recording and counting renderers keep what reached the host. A
 * count of zero after delivery shows that the adapter kept no reference.
 */
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FakeVideoFrame.h"
#include "sdkcore/velto/TempLogDir.h"
#include "velto/SdkLog.h"
#include "velto/video/FrameSizeTracker.h"
#include "velto/video/LinRendererAdapter.h"
#include "velto/video/VideoRendererLin.h"

namespace Velto {
namespace {

using libwebrtc::scoped_refptr;
using Rotation = libwebrtc::RTCVideoFrame::VideoRotation;

// What a host renderer saw of one frame, read inside the call.
struct Seen {
  int width;
  int height;
  Rotation rotation;
  // Is -1 when the test did not set `current`, which keeps it apart from a real count.
  int referencesDuringCall;
};

class RecordingRenderer : public IVeltoVideoRenderer {
 public:
  // The frame the test delivers, to look at its reference count.
  const FakeVideoFrame* current = nullptr;
  std::vector<Seen> seen;

  void OnFrame(IVideoFrame* frame) override {
    seen.push_back({frame->width(), frame->height(), frame->rotation(),
                    current != nullptr ? current->referenceCount() : -1});
  }
};

class CountingRenderer : public IVeltoVideoRenderer {
 public:
  // Atomic because the delivering thread raises it in the swap test.
  std::atomic<int> frames{0};
  void OnFrame(IVideoFrame*) override { ++frames; }
};

// Delivers one frame as the media library does: the library holds a
// reference while it hands the frame over.
void deliver(RendererAdapter& adapter, FakeVideoFrame& frame) {
  // Takes the count from 0 to 1 for the length of the call and gives it back on return, so
  // whatever remains afterwards was left by the adapter.
  scoped_refptr<libwebrtc::RTCVideoFrame> held(&frame);
  adapter.OnFrame(held);
}

TEST(RendererAdapterTest, NewAdapterHasNoRendererAndDropsFrames) {
  std::unique_ptr<AppRendererAdapter> adapter = createRendererAdapter();
  EXPECT_EQ(adapter->appRenderer(), nullptr);
  FakeVideoFrame frame(320, 240, Rotation::kVideoRotation_0);
  deliver(*adapter, frame);
  // A null frame must be tolerated too, here while no renderer is set.
  adapter->OnFrame(nullptr);
  EXPECT_EQ(frame.referenceCount(), 0);
}

TEST(RendererAdapterTest, HostReadsEachFrameWhileTheViewHoldsAReference) {
  std::unique_ptr<AppRendererAdapter> adapter = createRendererAdapter();
  RecordingRenderer renderer;
  adapter->setAppRenderer(&renderer);
  EXPECT_EQ(adapter->appRenderer(), &renderer);

  FakeVideoFrame small(320, 240, Rotation::kVideoRotation_0);
  FakeVideoFrame large(1280, 720, Rotation::kVideoRotation_90);
  // The small frame comes twice to show that a frame can be delivered again and that a smaller
  // size after a larger one is passed on.
  for (FakeVideoFrame* frame : {&small, &large, &small}) {
    renderer.current = frame;
    deliver(*adapter, *frame);
    EXPECT_EQ(frame->referenceCount(), 0);
  }
  // Stops the test on a wrong count, since the lines below index the vector.
  ASSERT_EQ(renderer.seen.size(), 3u);
  EXPECT_EQ(renderer.seen[0].width, 320);
  EXPECT_EQ(renderer.seen[0].height, 240);
  EXPECT_EQ(renderer.seen[1].width, 1280);
  EXPECT_EQ(renderer.seen[1].height, 720);
  EXPECT_EQ(renderer.seen[1].rotation, Rotation::kVideoRotation_90);
  EXPECT_EQ(renderer.seen[2].width, 320);
  for (const Seen& one : renderer.seen) {
    EXPECT_GE(one.referencesDuringCall, 1);
  }

  // Clearing the renderer stops delivery: the next frame leaves the count of seen frames at 3.
  adapter->setAppRenderer(nullptr);
  renderer.current = &small;
  deliver(*adapter, small);
  EXPECT_EQ(renderer.seen.size(), 3u);
}

TEST(RendererAdapterTest, ConversionPassesStrideBeforeSize) {
  class Converting : public IVeltoVideoRenderer {
   public:
    uint8_t pixels[16] = {};
    int result = 0;
    void OnFrame(IVideoFrame* frame) override {
      // The host's call takes width 2, height 3 and then stride 8, whereas the library's takes the
      // stride first. Three different numbers make a mix-up visible: passed on in the wrong order,
      // 2 would arrive as the stride.
      result = frame->convertToARGB(libwebrtc::RTCVideoFrame::Type::kBGRA, pixels, 2, 3, 8);
    }
  } renderer;
  std::unique_ptr<AppRendererAdapter> adapter = createRendererAdapter();
  adapter->setAppRenderer(&renderer);
  FakeVideoFrame frame(4, 4, Rotation::kVideoRotation_0);
  deliver(*adapter, frame);
  EXPECT_EQ(frame.last.type, libwebrtc::RTCVideoFrame::Type::kBGRA);
  EXPECT_EQ(frame.last.buffer, renderer.pixels);
  EXPECT_EQ(frame.last.stride, 8);
  EXPECT_EQ(frame.last.width, 2);
  EXPECT_EQ(frame.last.height, 3);
  // The library's return value comes back to the host unchanged: stride 8 times height 3.
  EXPECT_EQ(renderer.result, 24);
}

TEST(RendererAdapterTest, FramesFromALibraryThreadSeeEachRendererSwap) {
  constexpr int kFrames = 2000;
  std::unique_ptr<AppRendererAdapter> adapter = createRendererAdapter();
  CountingRenderer first;
  CountingRenderer second;
  adapter->setAppRenderer(&first);
  FakeVideoFrame frame(64, 48, Rotation::kVideoRotation_0);
  std::atomic<bool> delivering{true};
  std::thread source([&] {
    for (int i = 0; i < kFrames; ++i) {
      deliver(*adapter, frame);
    }
    delivering = false;
  });
  // Swaps renderers until the source thread is finished. It begins with `second` because `first`
  // is already set, and it never sets null, so no frame may be dropped.
  for (int swap = 0; delivering; ++swap) {
    adapter->setAppRenderer(swap % 2 == 0 ? &second : &first);
  }
  source.join();
  // How the frames divide between the two depends on timing; only the sum is fixed. A lost frame
  // would make it smaller than 2000, a doubled one larger.
  EXPECT_EQ(first.frames + second.frames, kFrames);
  EXPECT_EQ(frame.referenceCount(), 0);
}

TEST(RendererAdapterTest, PlatformAdapterTakesNoHostRendererAndReleasesFrames) {
  LinRendererAdapter adapter(7);
  RecordingRenderer renderer;
  adapter.setAppRenderer(&renderer);
  // This adapter ignores the host renderer it was given, so the frame must reach nobody and still
  // be released.
  EXPECT_EQ(adapter.appRenderer(), nullptr);
  FakeVideoFrame frame(320, 240, Rotation::kVideoRotation_0);
  deliver(adapter, frame);
  EXPECT_TRUE(renderer.seen.empty());
  EXPECT_EQ(frame.referenceCount(), 0);
}

TEST(FrameSizeTrackerTest, LogsEachSizeChangeOnce) {
  TempLogDir dir;
  initLogger(dir.path("video.log"), "app", kLogTrace, kLogOff);
  FrameSizeTracker tracker(7);
  // An initial 0x0 logs nothing, nor does the repeated 640x480, so four updates give two lines.
  // The third size differs in height alone, which has to count as a change.
  tracker.update(0, 0);
  tracker.update(640, 480);
  tracker.update(640, 480);
  tracker.update(640, 360);
  // Comes before the file is read back, so that logging has ended by then.
  shutdownLogger();
  EXPECT_EQ(tracker.width(), 640);
  EXPECT_EQ(tracker.height(), 360);

  std::vector<std::string> changes;
  for (const std::string& line : dir.readLines("video.log")) {
    const size_t at = line.find("Video frame size changed");
    if (at != std::string::npos) {
      // Keeps only the text from the message onwards, so whatever the logger puts in front of it
      // does not affect the comparison.
      changes.push_back(line.substr(at));
    }
  }
  const std::vector<std::string> expected = {
      "Video frame size changed callId:7 WxH:640x480",
      "Video frame size changed callId:7 WxH:640x360",
  };
  EXPECT_EQ(changes, expected);
}

}  // namespace
}  // namespace Velto
