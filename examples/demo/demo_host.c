/* A minimal host of libvelto.so: lists the result codes with their texts and
 * hands the module one settings record filled through the exported setters. */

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

/* Fills a video settings record and hands it to the module, which takes it
 * over on every path; before Module_Initialize the answer is "Not initialized". */
static int handOverVideoSettings(void) {
  VeltoModule* module = Module_Create();
  VdoData* vdo = Vdo_GetDefault();
  int32_t result;
  if (module == NULL || vdo == NULL) {
    fprintf(stderr, "Module_Create or Vdo_GetDefault failed\n");
    return 0;
  }
  Vdo_SetWidth(vdo, 1280);
  Vdo_SetHeight(vdo, 720);
  Vdo_SetFramerate(vdo, 30);
  Vdo_SetNoCameraImgPath(vdo, "/tmp/no-camera.png");
  result = Dvc_SetVideoParams(module, vdo);
  printf("Dvc_SetVideoParams: %d %s\n", (int)result, GetErrorText(result));
  return result == VELTO_ERR_NOT_INITIALIZED;
}

/* The module's version text (application name, version, build stamp). */
static void printVersion(void) {
  VeltoModule* module = Module_Create();
  printf("%s (code %d)\n", Module_Version(module), (int)Module_VersionCode(module));
}

int main(void) {
  printVersion();
  printResultCodes();
  return handOverVideoSettings() ? EXIT_SUCCESS : EXIT_FAILURE;
}
