/*
 * Checks what a peer connection factory hands out as its engines start, stop and restart, and how
 * it answers on a machine without listed audio devices or cameras. The fixture tests use factory_
 * straight away, so they rely on FactoryFixture having started both audio and video. The last test
 * stands outside the fixture because it needs a factory that was never initialised, and so it
 * starts and ends the library itself.
 */
#include "rtc_peerconnection_factory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "factory_fixture.h"

namespace {

using libwebrtc::RTCMediaType;
using libwebrtc_test::FactoryFixture;

class PeerConnectionFactoryTest : public FactoryFixture {};

TEST_F(PeerConnectionFactoryTest, EnginesExistFromInitializeUntilTerminate) {
  EXPECT_TRUE(factory_->GetAudioPlayer());
  EXPECT_TRUE(factory_->GetAudioDevice());
  EXPECT_TRUE(factory_->GetVideoDevice());
  EXPECT_FALSE(factory_->Initialize(RTCMediaType::kUnsupported));

  // This reference keeps the player alive past Terminate, when the factory no longer returns it.
  auto player = factory_->GetAudioPlayer();
  factory_->Terminate();
  EXPECT_FALSE(factory_->GetAudioPlayer());
  EXPECT_FALSE(factory_->GetAudioDevice());
  EXPECT_FALSE(factory_->GetVideoDevice());
  EXPECT_EQ(player->PlayTone(1, 5, 100), -1);  // a held player refuses work after Terminate

  ASSERT_TRUE(factory_->Initialize(RTCMediaType::kAudio));  // and the engines restart
  EXPECT_TRUE(factory_->GetAudioPlayer());
  // The restart asked for audio alone, so no video device comes back.
  EXPECT_FALSE(factory_->GetVideoDevice());
}

TEST_F(PeerConnectionFactoryTest, EnginesAreSharedObjects) {
  EXPECT_EQ(factory_->GetAudioPlayer(), factory_->GetAudioPlayer());
  EXPECT_EQ(factory_->GetAudioDevice(), factory_->GetAudioDevice());
  ASSERT_TRUE(factory_->Initialize(RTCMediaType::kAudio));  // a second start keeps them
  EXPECT_EQ(factory_->GetAudioDevice(), factory_->GetAudioDevice());
}

TEST_F(PeerConnectionFactoryTest, AudioDeviceListsAreEmptyButTheDefaultSelects) {
  auto device = factory_->GetAudioDevice();
  EXPECT_EQ(device->PlayoutDevices(), 0);
  EXPECT_EQ(device->RecordingDevices(), 0);
  char name[libwebrtc::kAdmMaxDeviceNameSize] = {};
  // Starts as "x" so that the empty string expected below proves one of the failing calls cleared
  // the buffer.
  char guid[libwebrtc::kAdmMaxGuidSize] = {'x'};
  EXPECT_EQ(device->PlayoutDeviceName(0, name, guid), -1);
  EXPECT_EQ(device->RecordingDeviceName(0, name, guid), -1);
  // With an empty list even index 0 is refused, while the default index is accepted without any
  // listed device.
  EXPECT_EQ(device->SetPlayoutDevice(0), -1);
  EXPECT_EQ(device->SetPlayoutDevice(libwebrtc::kAdmDefaultDeviceIndex), 0);
  EXPECT_EQ(device->SetRecordingDevice(libwebrtc::kAdmDefaultDeviceIndex), 0);
  EXPECT_EQ(device->SetDefaultDevices(), 0);
  EXPECT_EQ(device->GetDefaultDeviceId(libwebrtc::RTCAudioDevice::kRecording, guid), -1);
  EXPECT_STREQ(guid, "");

  EXPECT_FALSE(device->Playing());
  EXPECT_EQ(device->StartPlayout(), 0);
  EXPECT_TRUE(device->Playing());
  EXPECT_EQ(device->StopPlayout(), 0);
  EXPECT_FALSE(device->Playing());
}

TEST_F(PeerConnectionFactoryTest, NoCameraGivesNoCapturerNorSource) {
  auto video = factory_->GetVideoDevice();
  EXPECT_EQ(video->NumberOfDevices(), 0u);
  char name[64];
  char id[64];
  EXPECT_EQ(video->GetDeviceName(0, name, sizeof name, id, sizeof id), -1);
  EXPECT_EQ(video->InitialDeviceIndex(), 0);
  auto capturer = video->Create("", 0, 640, 480, 15, 0);
  EXPECT_FALSE(capturer);
  // The null capturer from the failed Create is passed on, so each stage has to answer null with
  // null.
  EXPECT_FALSE(factory_->CreateVideoSource(capturer, "VeltoVideo"));
  EXPECT_FALSE(factory_->CreateVideoTrack(nullptr, "VeltoVideo"));
}

TEST_F(PeerConnectionFactoryTest, H264ParametersNameAConstrainedBaselineProfile) {
  libwebrtc::string profiles;
  libwebrtc::string mode;
  factory_->GetSupportedH264Parameters(profiles, mode);
  // Matches only the leading digits of a profile-level-id, leaving the level open.
  EXPECT_NE(profiles.std_string().find("42e0"), std::string::npos);
  EXPECT_EQ(mode.std_string(), "1");
  // Both start at -1 so that reading 0 shows GetAudioLevels wrote them.
  int microphone = -1;
  int speaker = -1;
  factory_->GetAudioLevels(microphone, speaker);
  EXPECT_EQ(microphone, 0);
  EXPECT_EQ(speaker, 0);
}

TEST_F(PeerConnectionFactoryTest, AudioTracksComeFromValidSources) {
  EXPECT_FALSE(factory_->CreateAudioSource(3, 1));
  EXPECT_FALSE(factory_->CreateAudioTrack(nullptr, "VeltoAudio"));
  auto source = factory_->CreateAudioSource(1, 1);
  ASSERT_TRUE(source);
  auto track = factory_->CreateAudioTrack(source, "VeltoAudio");
  // A fatal check, since the lines below dereference the track.
  ASSERT_TRUE(track);
  EXPECT_EQ(track->id().std_string(), "VeltoAudio");
  EXPECT_EQ(track->kind().std_string(), "audio");
  EXPECT_TRUE(track->enabled());
  // The result reports that the change was accepted, not the new state, so disabling also returns
  // true.
  EXPECT_TRUE(track->set_enabled(false));
  EXPECT_FALSE(track->enabled());
}

TEST(PeerConnectionFactoryLifecycleTest, NoPeerConnectionWithoutAudioEngine) {
  ASSERT_TRUE(libwebrtc::LibWebRTC::Initialize(nullptr));
  auto factory = libwebrtc::LibWebRTC::CreateRTCPeerConnectionFactory({});
  ASSERT_TRUE(factory);
  // Only the library was initialised, not the factory, so there is no audio engine and Create
  // returns null.
  EXPECT_FALSE(factory->Create({}, libwebrtc::RTCMediaConstraints::Create()));
  EXPECT_FALSE(factory->GetAudioPlayer());
  // Dropping the last reference here makes the destructor run while the library is still
  // initialised.
  factory = nullptr;  // released without Terminate: the destructor stops the engines
  libwebrtc::LibWebRTC::Terminate();
}

}  // namespace
