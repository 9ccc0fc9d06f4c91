/* A host of libvelto.so as an application writes one: it initialises the
 * module, adds two accounts at a SIP server, shows the registration events
 * as they arrive, watches the second account's dialog state (a busy-lamp
 * field), unregisters and uninitialises.
 *
 *   velto_demo SERVER DATA_FOLDER
 *
 * SERVER is the registrar and presence server as host:port (scripts/demo.sh
 * starts kamailio on loopback); every account's password is "secret".
 * Events arrive on the module's callback thread; this thread only waits for
 * them. Exits 0 when every step was answered as expected. */

#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "velto.h"

enum { kWaitMs = 5000 };

/* What the callbacks have seen, by kind; written on the callback thread. */
static atomic_int registered;
static atomic_int removed;
static atomic_int failed;
static atomic_int subscribed;
static atomic_int notified;
static atomic_int subscriptionEnded;

static const char* regStateName(int state) {
  switch (state) {
    case VELTO_REG_STATE_REGISTERED:
      return "registered";
    case VELTO_REG_STATE_FAILED:
      return "failed";
    case VELTO_REG_STATE_REMOVED:
      return "removed";
    default:
      return "unknown";
  }
}

static void onRegState(uint32_t accId, VELTO_ENUM_VALUE(VeltoRegState) state,
                       const char* response) {
  printf("  event: account %u %s (%s)\n", (unsigned)accId, regStateName(state), response);
  fflush(stdout);
  atomic_fetch_add(state == VELTO_REG_STATE_REGISTERED ? &registered
                   : state == VELTO_REG_STATE_REMOVED  ? &removed
                                                       : &failed,
                   1);
}

static void onSubscriptionState(uint32_t subscrId, VELTO_ENUM_VALUE(VeltoSubscriptionState) state,
                                const char* response) {
  switch (state) {
    case VELTO_SUBSCRIPTION_CREATED:
      printf("  event: subscription %u created\n", (unsigned)subscrId);
      atomic_fetch_add(&subscribed, 1);
      break;
    case VELTO_SUBSCRIPTION_UPDATED:
      printf("  event: subscription %u notified:\n%s\n", (unsigned)subscrId, response);
      atomic_fetch_add(&notified, 1);
      break;
    default:
      printf("  event: subscription %u terminated (%s)\n", (unsigned)subscrId, response);
      atomic_fetch_add(&subscriptionEnded, 1);
      break;
  }
  fflush(stdout);
}

static void onNetworkState(const char* name, VELTO_ENUM_VALUE(VeltoNetworkState) state) {
  printf("  event: network %s, state %d\n", name, (int)state);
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

static int check(const char* operation, int32_t result) {
  printf("%s: %d %s\n", operation, (int)result, GetErrorText(result));
  fflush(stdout);
  return result == VELTO_SUCCESS;
}

static int addAccount(VeltoModule* module, const char* server, const char* user, uint8_t protocol,
                      uint32_t* accId) {
  AccData* acc = Acc_GetDefault();
  Acc_SetSipServer(acc, server);
  Acc_SetSipExtension(acc, user);
  Acc_SetSipPassword(acc, "secret");
  Acc_SetDisplayName(acc, user);
  Acc_SetTranspProtocol(acc, protocol);
  Acc_SetTranspBindAddr(acc, "127.0.0.1");
  Acc_SetExpireTime(acc, 300);
  printf("\nAdding account %s at %s over %s\n", user, server,
         protocol == VELTO_TRANSPORT_TCP ? "TCP" : "UDP");
  return check("Account_Add", Account_Add(module, acc, accId));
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
         check("Callback_SetSubscriptionState",
               Callback_SetSubscriptionState(module, onSubscriptionState)) &&
         check("Callback_SetNetworkState", Callback_SetNetworkState(module, onNetworkState));
}

/* alice watches bob's dialog state, then stops watching. */
static int watchDialogState(VeltoModule* module, uint32_t alice) {
  uint32_t subscrId = 0;
  SubscrData* blf = Subscr_GetBLF();
  Subscr_SetExtension(blf, "bob");
  Subscr_SetAccountId(blf, alice);
  printf("\nSubscribing alice to bob's dialog state\n");
  if (!check("Subscription_Create", Subscription_Create(module, blf, &subscrId)) ||
      !waitFor(&subscribed, 1, "subscription") || !waitFor(&notified, 1, "dialog state")) {
    return 0;
  }
  printf("\nEnding the subscription %u\n", (unsigned)subscrId);
  return check("Subscription_Destroy", Subscription_Destroy(module, subscrId)) &&
         waitFor(&subscriptionEnded, 1, "end of the subscription");
}

static int run(VeltoModule* module, const char* server) {
  uint32_t alice = 0;
  uint32_t bob = 0;
  VELTO_ENUM_VALUE(VeltoRegState) state = VELTO_REG_STATE_NONE;
  if (!addAccount(module, server, "alice", VELTO_TRANSPORT_UDP, &alice) ||
      !addAccount(module, server, "bob", VELTO_TRANSPORT_TCP, &bob) ||
      !waitFor(&registered, 2, "registrations")) {
    return 0;
  }
  if (!check("Account_GetRegState", Account_GetRegState(module, alice, &state))) {
    return 0;
  }
  printf("alice's registration state: %s\n", regStateName(state));
  if (!watchDialogState(module, alice)) {
    return 0;
  }
  printf("\nUnregistering both accounts\n");
  return check("Account_Unregister", Account_Unregister(module, alice)) &&
         check("Account_Unregister", Account_Unregister(module, bob)) &&
         waitFor(&removed, 2, "removals") && atomic_load(&failed) == 0 &&
         check("Account_Delete", Account_Delete(module, alice)) &&
         check("Account_Delete", Account_Delete(module, bob));
}

int main(int argc, char** argv) {
  VeltoModule* module = Module_Create();
  int ok;
  if (argc != 3) {
    fprintf(stderr, "usage: %s SERVER DATA_FOLDER\n", argv[0]);
    return EXIT_FAILURE;
  }
  printf("%s (code %d)\n", Module_Version(module), (int)Module_VersionCode(module));
  if (!initialize(module, argv[2])) {
    return EXIT_FAILURE;
  }
  ok = run(module, argv[1]);
  printf("\n");
  ok = check("Module_UnInitialize", Module_UnInitialize(module)) && ok;
  printf(ok ? "\ndemo done\n" : "\ndemo failed\n");
  return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
