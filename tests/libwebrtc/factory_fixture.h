#ifndef TESTS_LIBWEBRTC_FACTORY_FIXTURE_H_
#define TESTS_LIBWEBRTC_FACTORY_FIXTURE_H_

#include <gtest/gtest.h>

#include "libwebrtc.h"

namespace libwebrtc_test {

// An initialised library with a factory whose audio and video engines run,
// set up as the media adapter does it but without sound devices; torn down
// in the adapter's order.
class FactoryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(libwebrtc::LibWebRTC::Initialize(nullptr));
    libwebrtc::RTCFactoryConfiguration configuration;
    configuration.audio_layer = libwebrtc::RTCFactoryConfiguration::kAudioLayerNone;
    factory_ = libwebrtc::LibWebRTC::CreateRTCPeerConnectionFactory(configuration);
    ASSERT_TRUE(factory_);
    ASSERT_TRUE(factory_->Initialize(libwebrtc::RTCMediaType::kAudio));
    ASSERT_TRUE(factory_->Initialize(libwebrtc::RTCMediaType::kVideo));
  }

  void TearDown() override {
    if (factory_) {
      factory_->Terminate();
      factory_ = nullptr;
    }
    libwebrtc::LibWebRTC::Terminate();
  }

  libwebrtc::scoped_refptr<libwebrtc::RTCPeerConnectionFactory> factory_;
};

}  // namespace libwebrtc_test

#endif  // TESTS_LIBWEBRTC_FACTORY_FIXTURE_H_
