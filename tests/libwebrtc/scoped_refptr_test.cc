/*
 * Checks how a reference-counting pointer moves its count. A test object that counts for itself
 * shows each added or dropped reference and sets a flag owned by the test when it is deleted. The
 * last test copies a real library frame from several threads at once, then reads its count back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "rtc_ref_count.h"
#include "rtc_scoped_refptr.h"
#include "rtc_video_frame.h"

namespace {

// Counts its references and tells when it was deleted.
class Counted : public libwebrtc::RefCountInterface {
 public:
  explicit Counted(bool& deleted) : deleted_(deleted) {}
  int AddRef() const override { return ++count_; }
  int Release() const override {
    // The new count is kept in a local, since no member may be read after the delete; of several
    // concurrent releases just one sees 0.
    const int remaining = --count_;
    if (remaining == 0) {
      delete this;
    }
    return remaining;
  }
  int count() const { return count_; }

 private:
  // Private, so outside code can't delete the object or put it on the stack.
  ~Counted() override { deleted_ = true; }
  mutable std::atomic<int> count_{0};
  bool& deleted_;
};

using CountedPtr = libwebrtc::scoped_refptr<Counted>;

TEST(ScopedRefptrTest, CopiesAddAndDropsReleaseReferences) {
  // Stands outside the inner block because the destructor writes it as that block ends.
  bool deleted = false;
  {
    CountedPtr first(new Counted(deleted));
    EXPECT_EQ(first->count(), 1);
    CountedPtr second = first;
    EXPECT_EQ(first->count(), 2);
    CountedPtr third(std::move(second));
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(first->count(), 2);
    third = first;  // same object: the count stays
    EXPECT_EQ(first->count(), 2);
    third = nullptr;
    EXPECT_EQ(first->count(), 1);
    CountedPtr& alias = first;
    first = std::move(alias);  // self-move keeps the reference
    EXPECT_EQ(first->count(), 1);
    EXPECT_FALSE(deleted);
  }
  EXPECT_TRUE(deleted);
}

TEST(ScopedRefptrTest, ReleaseHandsTheReferenceToTheCaller) {
  bool deleted = false;
  CountedPtr holder(new Counted(deleted));
  Counted* raw = holder.release();
  EXPECT_FALSE(holder);
  EXPECT_EQ(raw->count(), 1);
  raw->Release();
  EXPECT_TRUE(deleted);
}

TEST(ScopedRefptrTest, LibraryObjectsSurviveConcurrentCopies) {
  auto frame = libwebrtc::RTCVideoFrame::Create(2, 2);
  ASSERT_TRUE(frame);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // Captured by value, so each thread holds a reference of its own until it ends.
    threads.emplace_back([frame] {
      for (int j = 0; j < 10000; ++j) {
        libwebrtc::scoped_refptr<libwebrtc::RTCVideoFrame> copy = frame;
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(frame->AddRef(), 2);  // only `frame` and this probe hold it
  frame->Release();
}

}  // namespace
