/* A host of libvelto.so as an application writes one: it initialises the
 * module, registers an account at a SIP server, calls another user, plays a
 * tone into the call while it records what the other side sends, shows
 * every call event as it arrives and the call's statistics, hangs up,
 * unregisters and uninitialises.
 *
 *   velto_demo SERVER CALLEE DATA_FOLDER
 *
 * SERVER is the registrar and proxy as host:port (scripts/demo.sh starts
 * kamailio on loopback, and baresip registered there as CALLEE, answering
 * at once and sending a tone). The account's password is "secret". Events
 * arrive on the module's callback thread; this thread only waits for them.
 * Exits 0 when every step was answered as expected. */

#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "velto.h"

enum { kWaitMs = 10000, kTalkMs = 3000, kStatsSize = 8192 };

/* What the callbacks have seen; written on the callback thread. */
static atomic_int registered;
static atomic_int removed;
static atomic_int connected;
static atomic_int terminated;

static void onRegState(uint32_t accId, VELTO_ENUM_VALUE(VeltoRegState) state,
                       const char* response) {
  printf("  event: account %u registration state %d (%s)\n", (unsigned)accId, (int)state, response);
  fflush(stdout);
  if (state == VELTO_REG_STATE_REGISTERED) {
    atomic_fetch_add(&registered, 1);
  } else if (state == VELTO_REG_STATE_REMOVED) {
    atomic_fetch_add(&removed, 1);
  }
}

static void onProceeding(uint32_t callId, const char* response) {
  printf("  event: call %u proceeding (%s)\n", (unsigned)callId, response);
  fflush(stdout);
}

static void onConnected(uint32_t callId, const char* from, const char* to, VeltoBool withVideo) {
  printf("  event: call %u connected, from %s to %s%s\n", (unsigned)callId, from, to,
         withVideo ? ", with video" : "");
  fflush(stdout);
  atomic_fetch_add(&connected, 1);
}

static void onTerminated(uint32_t callId, uint32_t statusCode) {
  printf("  event: call %u ended (status %u)\n", (unsigned)callId, (unsigned)statusCode);
  fflush(stdout);
  atomic_fetch_add(&terminated, 1);
}

static void onPlayerState(uint32_t playerId, VELTO_ENUM_VALUE(VeltoPlayerState) state) {
  printf("  event: player %u state %d\n", (unsigned)playerId, (int)state);
  fflush(stdout);
}

/* Waits at most kWaitMs until counter reaches count. */
static int waitFor(atomic_int* counter, int count, const char* what) {
  const struct timespec step = {0, 10 * 1000 * 1000};
  int waited;
  for (waited = 0; waited < kWaitMs; waited += 10) {
    if (atomic_load(counter) >= count) {
      return 1;
    }
    nanosleep(&step, NULL);
  }
  fprintf(stderr, "no %s within %d ms\n", what, kWaitMs);
  return 0;
}

static void sleepMs(int ms) {
  const struct timespec pause = {ms / 1000, (ms % 1000) * 1000L * 1000L};
  nanosleep(&pause, NULL);
}

static int check(const char* operation, int32_t result) {
  printf("%s: %d %s\n", operation, (int)result, GetErrorText(result));
  fflush(stdout);
  return result == VELTO_SUCCESS;
}

static int initialize(VeltoModule* module, const char* dataFolder) {
  IniData* ini = Ini_GetDefault();
  Ini_SetHomeFolder(ini, dataFolder);
  Ini_SetBrandName(ini, "VeltoDemo");
  Ini_SetLogLevelFile(ini, 2);
  if (!check("Module_Initialize", Module_Initialize(module, ini))) {
    return 0;
  }
  printf("log file in %s\n", Module_HomeFolder(module));
  return check("Callback_SetAccountRegState", Callback_SetAccountRegState(module, onRegState)) &&
         check("Callback_SetCallProceeding", Callback_SetCallProceeding(module, onProceeding)) &&
         check("Callback_SetCallConnected", Callback_SetCallConnected(module, onConnected)) &&
         check("Callback_SetCallTerminated", Callback_SetCallTerminated(module, onTerminated)) &&
         check("Callback_SetPlayerState", Callback_SetPlayerState(module, onPlayerState));
}

static int addAccount(VeltoModule* module, const char* server, uint32_t* accId) {
  AccData* acc = Acc_GetDefault();
  Acc_SetSipServer(acc, server);
  Acc_SetSipExtension(acc, "alice");
  Acc_SetSipPassword(acc, "secret");
  Acc_SetDisplayName(acc, "Alice");
  Acc_SetTranspProtocol(acc, VELTO_TRANSPORT_UDP);
  Acc_SetTranspBindAddr(acc, "127.0.0.1");
  Acc_SetExpireTime(acc, 300);
  printf("\nAdding account alice at %s\n", server);
  return check("Account_Add", Account_Add(module, acc, accId)) &&
         waitFor(&registered, 1, "registration");
}

static void printStats(VeltoModule* module, uint32_t callId) {
  static char stats[kStatsSize];
  uint32_t length = sizeof(stats) - 1;
  if (check("Call_GetStats", Call_GetStats(module, callId, stats, &length))) {
    stats[length < sizeof(stats) ? length : sizeof(stats) - 1] = '\0';
    printf("call statistics: %s\n", stats);
  }
}

/* Calls callee, plays a tone and records for a few seconds, hangs up. */
static int placeCall(VeltoModule* module, uint32_t accId, const char* callee,
                     const char* recording) {
  uint32_t callId = 0;
  uint32_t playerId = 0;
  DestData* dest = Dest_GetDefault();
  Dest_SetExtension(dest, callee);
  Dest_SetAccountId(dest, accId);
  Dest_SetInviteTimeout(dest, 10);
  printf("\nCalling %s\n", callee);
  if (!check("Call_Invite", Call_Invite(module, dest, &callId)) ||
      !waitFor(&connected, 1, "answer")) {
    return 0;
  }
  printf("\nRecording what %s sends into %s, playing the tone of key 5 into the call\n", callee,
         recording);
  if (!check("Call_RecordFile", Call_RecordFile(module, callId, recording)) ||
      !check("Call_PlayTone", Call_PlayTone(module, callId, "5", kTalkMs, &playerId))) {
    return 0;
  }
  sleepMs(kTalkMs);
  printStats(module, callId);
  printf("\nHanging up\n");
  return check("Call_StopRecordFile", Call_StopRecordFile(module, callId)) &&
         check("Call_Bye", Call_Bye(module, callId)) && waitFor(&terminated, 1, "end of the call");
}

int main(int argc, char** argv) {
  VeltoModule* module = Module_Create();
  char recording[4096];
  uint32_t accId = 0;
  int ok;
  if (argc != 4) {
    fprintf(stderr, "usage: %s SERVER CALLEE DATA_FOLDER\n", argv[0]);
    return EXIT_FAILURE;
  }
  snprintf(recording, sizeof(recording), "%s/demo-call.wav", argv[3]);
  printf("%s (code %d)\n", Module_Version(module), (int)Module_VersionCode(module));
  if (!initialize(module, argv[3])) {
    return EXIT_FAILURE;
  }
  ok = addAccount(module, argv[1], &accId) && placeCall(module, accId, argv[2], recording);
  if (accId != 0) {
    printf("\nUnregistering\n");
    ok = check("Account_Unregister", Account_Unregister(module, accId)) &&
         waitFor(&removed, 1, "removal") && ok;
  }
  printf("\n");
  ok = check("Module_UnInitialize", Module_UnInitialize(module)) && ok;
  if (ok) {
    printf("\nWhat %s sent is recorded in %s\n", argv[2], recording);
  }
  printf(ok ? "\ndemo done\n" : "\ndemo failed\n");
  return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
