/*
 * Pins the error codes and their texts, which host applications see as plain numbers and C
 * strings. One table of expected pairs feeds both directions: each listed code must give its text,
 * and each unlisted code in the same range must give the fallback. Further tests tie a few enum
 * names to their numbers and require the returned pointer to be stable. Adding or rewording an
 * error therefore means changing the table here as well.
 */
#include "velto/ErrorCode.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace Velto {
namespace {

struct CodeText {
  int32_t code;
  const char* text;
};

// Written out independently of the implementation's table: a typo on either
// side shows up here.
constexpr CodeText kExpected[] = {
    {0, "Success"},
    {-1000, "Already initialized"},
    {-1001, "Not initialized"},
    {-1002, "Initialize failure"},
    {-1003, "Object null"},
    {-1004, "Argument null"},
    {-1005, "Not implemented"},
    {-1010, "SIP server can't be empty"},
    {-1011, "SIP extension can't be empty"},
    {-1012, "Wrong secure media mode value. Allowed are: Disabled/SdesSrtp/DtlsSrtp"},
    {-1013, "Wrong transport protocol value. Allowed are: UDP/TCP/TLS"},
    {-1014, "SIP port should be in range 1024..65535 or 0"},
    {-1021, "Account with same extension@server already exists"},
    {-1022, "Account with specified 'accId' not found"},
    {-1023, "Can't update/delete account as is has unfinished calls"},
    {-1024, "Can't update account's server and extension. Create new one"},
    {-1026, "Can't delete account as is has subscriptions"},
    {-1030, "Destination extension(number) can't be empty"},
    {-1031, "Destination extension(number) can't contain only spaces"},
    {-1032, "Destination extension(number) can't contain only sip/sips scheme"},
    {-1033, "Destination extension(number) has bad format"},
    {-1034, "Specified 'sip'/'sips' scheme does not match selected account's scheme"},
    {-1035, "In single call mode only one call allowed"},
    {-1040, "Call with specified 'callId' not found"},
    {-1041,
     "Call with specified 'callId' exists, but it's not incoming and can can't be "
     "accepted/rejected"},
    {-1042, "Call with specified 'callId' has alredy accepted/rejected"},
    {-1043, "Call with specified 'callId' exists, but its state is not 'connected'"},
    {-1044, "DTMF sequence is empty or contains only invalid symbols"},
    {-1045, "Specified file doesn't exist"},
    {-1046, "File name has to have 'mp3' extension"},
    {-1047, "Mixer has already switched to specified 'callId'"},
    {-1048, "Call already muted/unmuted"},
    {-1049, "Recording has already started"},
    {-1050, "Recording hasn't started yet"},
    {-1051, "Transfer allowed only for connected or incoming not accepted calls"},
    {-1052, "Call has alredy sent refer request and is awaiting response"},
    {-1053, "Transfer allowed only for connected calls"},
    {-1054, "Can't transfer, source and destination callId is the same"},
    {-1055, "Conference requires to have at least 2 calls connected"},
    {-1056, "Call already is in holding state"},
    {-1057, "Specified renderer has already been assigned"},
    {-1058, "Specified SIP header not found in the last received message"},
    {-1059, "Specified tone name is invalid"},
    {-1060, "Call already has video"},
    {-1070, "Bad device index"},
    {-1080, "Subscription 'EventType' can't be empty"},
    {-1081, "Subscription 'MimeSubtype' can't be empty"},
    {-1082, "Subscription with specified id doesn't exist"},
    {-1083, "Subscription with specified extension and accId already exists"},
    {-1085, "Message body can't be empty"},
    {-1111, "Microphone permission required"},
};

// Lets the gap check skip codes that have a text of their own: true for -1005, false for -1006.
bool hasText(int32_t code) {
  for (const CodeText& entry : kExpected) {
    if (entry.code == code) {
      return true;
    }
  }
  return false;
}

// Compares contents character by character, so a change of punctuation or case in a text fails
// too. The code is added to the message because the loop would not otherwise show which entry
// failed.
TEST(ErrorCodeTest, EveryCodeHasItsExactText) {
  for (const CodeText& entry : kExpected) {
    EXPECT_STREQ(GetErrorText(entry.code), entry.text) << "code " << entry.code;
  }
}

// The table uses bare numbers, so this is where names are tied to values. The samples are spread
// over the range, so a shift in the numbering between two of them shows up at the later one.
TEST(ErrorCodeTest, EnumValuesMatchTheirCodes) {
  EXPECT_EQ(VELTO_ERR_ALREADY_INITIALIZED, -1000);
  EXPECT_EQ(VELTO_ERR_ARGUMENT_NULL, -1004);
  EXPECT_EQ(VELTO_ERR_CALL_NOT_FOUND, -1040);
  EXPECT_EQ(VELTO_ERR_BAD_DEVICE_INDEX, -1070);
  EXPECT_EQ(VELTO_ERR_MIC_PERMISSION_REQUIRED, -1111);
  // Checked while compiling: a different underlying size stops the build rather than failing a
  // test.
  static_assert(sizeof(ErrorCode) == sizeof(int32_t), "codes are 32-bit on the wire to the host");
}

TEST(ErrorCodeTest, CodesWithoutTextAreUnknown) {
  // Values just outside the listed codes, such as -1 and -1112, and both ends of the 32-bit range,
  // where arithmetic on the code could overflow.
  for (const int32_t code : {1, -1, -999, -1112, INT32_MIN, INT32_MAX}) {
    EXPECT_STREQ(GetErrorText(code), "Unknown error") << "code " << code;
  }
  // Walks from the lowest listed code to the highest negative one, both included, so the gaps are
  // tested as well: -1006 to -1009, for instance, lie between -1005 and -1010 and must give the
  // fallback.
  for (int32_t code = -1111; code <= -1000; ++code) {
    if (!hasText(code)) {
      EXPECT_STREQ(GetErrorText(code), "Unknown error") << "code " << code;
    }
  }
}

// EXPECT_EQ on two C strings compares addresses, not contents. A text built anew on each call
// would fail here even with the right words.
TEST(ErrorCodeTest, SameCodeGivesSamePointer) {
  // -1006 and 7 have no text, so the fallback must keep its address too.
  for (const int32_t code : {0, -1000, -1006, -1111, 7}) {
    EXPECT_EQ(GetErrorText(code), GetErrorText(code)) << "code " << code;
  }
}

}  // namespace
}  // namespace Velto
