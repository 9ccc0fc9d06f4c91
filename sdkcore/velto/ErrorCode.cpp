/*
 * Turns a numeric error code into a fixed English text. The code and text pairs are spread at
 * compile time into an array with one slot per code, so a lookup is a range check and an index,
 * with no search, allocation or lock. errorText does the lookup, and GetErrorText offers it to the
 * host under a C name. Both return pointers to string literals, which stay valid for the life of
 * the program and must not be freed.
 */
#include "velto/ErrorCode.h"

#include <array>
#include <cstddef>

namespace Velto {
namespace {

// The two bounds are tied to named codes and are not computed from kCodeTexts. Before a text is
// added for a code beyond either end, the bound has to move; otherwise makeTextTable would index
// outside the array and the build would stop.
constexpr int32_t kLowestCode = VELTO_ERR_MIC_PERMISSION_REQUIRED;
constexpr int32_t kHighestTableCode = VELTO_ERR_ALREADY_INITIALIZED;
// Both ends count, hence the + 1: a range from -1032 to -1031 needs two slots.
constexpr std::size_t kTableSize = kHighestTableCode - kLowestCode + 1;
// Shared answer for codes outside the range and for gaps within it, so a lookup never yields null.
constexpr const char* kUnknownError = "Unknown error";

// One row of the source list. Row order has no effect on the lookup, since the code alone picks
// the slot; if two rows carried the same code, the later one would win.
struct CodeText {
  int32_t code;
  const char* text;
};

// Texts the host shows and logs; they are part of the interface, so keep them
// byte for byte, spelling included.
constexpr CodeText kCodeTexts[] = {
    {VELTO_ERR_ALREADY_INITIALIZED, "Already initialized"},
    {VELTO_ERR_NOT_INITIALIZED, "Not initialized"},
    {VELTO_ERR_INITIALIZE_FAILURE, "Initialize failure"},
    {VELTO_ERR_OBJECT_NULL, "Object null"},
    {VELTO_ERR_ARGUMENT_NULL, "Argument null"},
    {VELTO_ERR_NOT_IMPLEMENTED, "Not implemented"},
    {VELTO_ERR_SIP_SERVER_EMPTY, "SIP server can't be empty"},
    {VELTO_ERR_SIP_EXTENSION_EMPTY, "SIP extension can't be empty"},
    {VELTO_ERR_BAD_SECURE_MEDIA_MODE,
     "Wrong secure media mode value. Allowed are: Disabled/SdesSrtp/DtlsSrtp"},
    {VELTO_ERR_BAD_TRANSPORT_PROTOCOL, "Wrong transport protocol value. Allowed are: UDP/TCP/TLS"},
    {VELTO_ERR_BAD_SIP_PORT, "SIP port should be in range 1024..65535 or 0"},
    {VELTO_ERR_ACCOUNT_EXISTS, "Account with same extension@server already exists"},
    {VELTO_ERR_ACCOUNT_NOT_FOUND, "Account with specified 'accId' not found"},
    {VELTO_ERR_ACCOUNT_HAS_CALLS, "Can't update/delete account as is has unfinished calls"},
    {VELTO_ERR_ACCOUNT_IDENTITY_CHANGE,
     "Can't update account's server and extension. Create new one"},
    {VELTO_ERR_ACCOUNT_HAS_SUBSCRIPTIONS, "Can't delete account as is has subscriptions"},
    {VELTO_ERR_DEST_EMPTY, "Destination extension(number) can't be empty"},
    {VELTO_ERR_DEST_ONLY_SPACES, "Destination extension(number) can't contain only spaces"},
    {VELTO_ERR_DEST_ONLY_SCHEME,
     "Destination extension(number) can't contain only sip/sips scheme"},
    {VELTO_ERR_DEST_BAD_FORMAT, "Destination extension(number) has bad format"},
    {VELTO_ERR_DEST_SCHEME_MISMATCH,
     "Specified 'sip'/'sips' scheme does not match selected account's scheme"},
    {VELTO_ERR_SINGLE_CALL_MODE, "In single call mode only one call allowed"},
    {VELTO_ERR_CALL_NOT_FOUND, "Call with specified 'callId' not found"},
    {VELTO_ERR_CALL_NOT_INCOMING,
     "Call with specified 'callId' exists, but it's not incoming and can can't be "
     "accepted/rejected"},
    {VELTO_ERR_CALL_ALREADY_ANSWERED, "Call with specified 'callId' has alredy accepted/rejected"},
    {VELTO_ERR_CALL_NOT_CONNECTED,
     "Call with specified 'callId' exists, but its state is not 'connected'"},
    {VELTO_ERR_BAD_DTMF, "DTMF sequence is empty or contains only invalid symbols"},
    {VELTO_ERR_FILE_NOT_FOUND, "Specified file doesn't exist"},
    {VELTO_ERR_FILE_NOT_MP3, "File name has to have 'mp3' extension"},
    {VELTO_ERR_MIXER_ALREADY_SWITCHED, "Mixer has already switched to specified 'callId'"},
    {VELTO_ERR_ALREADY_MUTED, "Call already muted/unmuted"},
    {VELTO_ERR_RECORDING_STARTED, "Recording has already started"},
    {VELTO_ERR_RECORDING_NOT_STARTED, "Recording hasn't started yet"},
    {VELTO_ERR_TRANSFER_BAD_STATE,
     "Transfer allowed only for connected or incoming not accepted calls"},
    {VELTO_ERR_REFER_PENDING, "Call has alredy sent refer request and is awaiting response"},
    {VELTO_ERR_TRANSFER_NOT_CONNECTED, "Transfer allowed only for connected calls"},
    {VELTO_ERR_TRANSFER_SAME_CALL, "Can't transfer, source and destination callId is the same"},
    {VELTO_ERR_CONFERENCE_NEEDS_TWO_CALLS,
     "Conference requires to have at least 2 calls connected"},
    {VELTO_ERR_ALREADY_ON_HOLD, "Call already is in holding state"},
    {VELTO_ERR_RENDERER_ASSIGNED, "Specified renderer has already been assigned"},
    {VELTO_ERR_SIP_HEADER_NOT_FOUND, "Specified SIP header not found in the last received message"},
    {VELTO_ERR_BAD_TONE_NAME, "Specified tone name is invalid"},
    {VELTO_ERR_ALREADY_HAS_VIDEO, "Call already has video"},
    {VELTO_ERR_BAD_DEVICE_INDEX, "Bad device index"},
    {VELTO_ERR_SUBSCR_EVENT_TYPE_EMPTY, "Subscription 'EventType' can't be empty"},
    {VELTO_ERR_SUBSCR_MIME_SUBTYPE_EMPTY, "Subscription 'MimeSubtype' can't be empty"},
    {VELTO_ERR_SUBSCR_NOT_FOUND, "Subscription with specified id doesn't exist"},
    {VELTO_ERR_SUBSCR_EXISTS, "Subscription with specified extension and accId already exists"},
    {VELTO_ERR_MESSAGE_BODY_EMPTY, "Message body can't be empty"},
    {VELTO_ERR_MIC_PERMISSION_REQUIRED, "Microphone permission required"},
};

// Indexed by code - kLowestCode; codes of the range without a text stay unknown.
constexpr std::array<const char*, kTableSize> makeTextTable() {
  std::array<const char*, kTableSize> table{};
  // Fill every slot first: the braces above leave null pointers, and a gap between codes would
  // otherwise hand null to the caller.
  for (auto& text : table) {
    text = kUnknownError;
  }
  for (const CodeText& entry : kCodeTexts) {
    // Subtracting the lowest code maps it to slot 0, and neighbouring codes land side by side:
    // -1031 sits one slot above -1032.
    table[static_cast<std::size_t>(entry.code - kLowestCode)] = entry.text;
  }
  return table;
}

// Being constexpr, the table is ready before any code runs, so errorText also works during static
// initialisation, and concurrent readers need no synchronisation.
constexpr std::array<const char*, kTableSize> kTextTable = makeTextTable();

}  // namespace

const char* errorText(int32_t code) noexcept {
  // Success has no row in kCodeTexts, so without this test it would be reported as an unknown
  // error.
  if (code == VELTO_SUCCESS) {
    return "Success";
  }
  // Has to come before the subtraction below: a code under the range would turn into a huge index,
  // and a large positive one could overflow int32_t, as the lowest code is negative.
  if (code < kLowestCode || code > kHighestTableCode) {
    return kUnknownError;
  }
  return kTextTable[static_cast<std::size_t>(code - kLowestCode)];
}

}  // namespace Velto

VELTO_EXTERN_C_BEGIN

VELTO_API const char* GetErrorText(int32_t code) {
  // Accepts any integer, since errorText answers unknown codes with a text too and is noexcept, so
  // no exception crosses the C boundary.
  return Velto::errorText(code);
}

VELTO_EXTERN_C_END
