/* A minimal host of libvelto.so: lists the result codes with their texts and
 * fills one settings record through the exported builders and setters. */

#include <stdio.h>
#include <stdlib.h>

#include "velto.h"

static const int32_t kResultCodes[] = {
    VELTO_SUCCESS,
    VELTO_ERR_ALREADY_INITIALIZED,
    VELTO_ERR_NOT_INITIALIZED,
    VELTO_ERR_INITIALIZE_FAILURE,
    VELTO_ERR_OBJECT_NULL,
    VELTO_ERR_ARGUMENT_NULL,
    VELTO_ERR_NOT_IMPLEMENTED,
    VELTO_ERR_SIP_SERVER_EMPTY,
    VELTO_ERR_SIP_EXTENSION_EMPTY,
    VELTO_ERR_BAD_SECURE_MEDIA_MODE,
    VELTO_ERR_BAD_TRANSPORT_PROTOCOL,
    VELTO_ERR_BAD_SIP_PORT,
    VELTO_ERR_ACCOUNT_EXISTS,
    VELTO_ERR_ACCOUNT_NOT_FOUND,
    VELTO_ERR_ACCOUNT_HAS_CALLS,
    VELTO_ERR_ACCOUNT_IDENTITY_CHANGE,
    VELTO_ERR_ACCOUNT_HAS_SUBSCRIPTIONS,
    VELTO_ERR_DEST_EMPTY,
    VELTO_ERR_DEST_ONLY_SPACES,
    VELTO_ERR_DEST_ONLY_SCHEME,
    VELTO_ERR_DEST_BAD_FORMAT,
    VELTO_ERR_DEST_SCHEME_MISMATCH,
    VELTO_ERR_SINGLE_CALL_MODE,
    VELTO_ERR_CALL_NOT_FOUND,
    VELTO_ERR_CALL_NOT_INCOMING,
    VELTO_ERR_CALL_ALREADY_ANSWERED,
    VELTO_ERR_CALL_NOT_CONNECTED,
    VELTO_ERR_BAD_DTMF,
    VELTO_ERR_FILE_NOT_FOUND,
    VELTO_ERR_FILE_NOT_MP3,
    VELTO_ERR_MIXER_ALREADY_SWITCHED,
    VELTO_ERR_ALREADY_MUTED,
    VELTO_ERR_RECORDING_STARTED,
    VELTO_ERR_RECORDING_NOT_STARTED,
    VELTO_ERR_TRANSFER_BAD_STATE,
    VELTO_ERR_REFER_PENDING,
    VELTO_ERR_TRANSFER_NOT_CONNECTED,
    VELTO_ERR_TRANSFER_SAME_CALL,
    VELTO_ERR_CONFERENCE_NEEDS_TWO_CALLS,
    VELTO_ERR_ALREADY_ON_HOLD,
    VELTO_ERR_RENDERER_ASSIGNED,
    VELTO_ERR_SIP_HEADER_NOT_FOUND,
    VELTO_ERR_BAD_TONE_NAME,
    VELTO_ERR_ALREADY_HAS_VIDEO,
    VELTO_ERR_BAD_DEVICE_INDEX,
    VELTO_ERR_SUBSCR_EVENT_TYPE_EMPTY,
    VELTO_ERR_SUBSCR_MIME_SUBTYPE_EMPTY,
    VELTO_ERR_SUBSCR_NOT_FOUND,
    VELTO_ERR_SUBSCR_EXISTS,
    VELTO_ERR_MESSAGE_BODY_EMPTY,
    VELTO_ERR_MIC_PERMISSION_REQUIRED,
};

static void printResultCodes(void) {
  size_t i;
  for (i = 0; i < sizeof kResultCodes / sizeof kResultCodes[0]; ++i) {
    printf("%6d  %s\n", (int)kResultCodes[i], GetErrorText(kResultCodes[i]));
  }
}

/* Fills an account record the way a host would before Account_Add, which
 * takes a record over; without a running module the demo keeps it until exit. */
static int buildAccount(void) {
  AccData* acc = Acc_GetDefault();
  if (acc == NULL) {
    fprintf(stderr, "Acc_GetDefault failed\n");
    return 0;
  }
  Acc_SetSipServer(acc, "sip.example.com");
  Acc_SetSipExtension(acc, "1001");
  Acc_SetSipPassword(acc, "secret");
  Acc_SetTranspProtocol(acc, VELTO_TRANSPORT_TLS);
  Acc_ResetAudioCodecs(acc);
  Acc_AddAudioCodec(acc, VELTO_CODEC_OPUS);
  Acc_AddAudioCodec(acc, VELTO_CODEC_PCMU);
  Acc_AddXHeader(acc, "X-Demo", "1");
  printf("account record built\n");
  return 1;
}

int main(void) {
  printResultCodes();
  return buildAccount() ? EXIT_SUCCESS : EXIT_FAILURE;
}
