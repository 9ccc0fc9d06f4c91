#ifndef VELTO_CALLBACKS_H
#define VELTO_CALLBACKS_H

/* What events carry to the host, and the function types of the host
 * callbacks. Every callback runs on the module's one callback thread, in the
 * order the events happened, never under a module lock: a callback may call
 * any exported function except Module_UnInitialize. Texts are valid until the
 * callback returns. */

#include "velto_types.h"

/* An enumeration value as a parameter: the enumeration itself where its width
 * is fixed (C++ and C23), else its one-byte representation. */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 202311L)
#define VELTO_ENUM_VALUE(name) enum name
#else
#define VELTO_ENUM_VALUE(name) uint8_t
#endif

/* Registration of an account, after each REGISTER answer. */
VELTO_ENUM(VeltoRegState, uint8_t){
    VELTO_REG_STATE_REGISTERED = 0, /* also every successful refresh */
    VELTO_REG_STATE_FAILED = 1, VELTO_REG_STATE_REMOVED = 2,
    VELTO_REG_STATE_NONE = 3, /* no answer yet, or no such account */
};
typedef enum VeltoRegState VeltoRegState;

VELTO_ENUM(VeltoSubscriptionState, uint8_t){
    VELTO_SUBSCRIPTION_CREATED = 0,
    VELTO_SUBSCRIPTION_UPDATED = 1, /* a NOTIFY arrived */
    VELTO_SUBSCRIPTION_TERMINATED = 2,
};
typedef enum VeltoSubscriptionState VeltoSubscriptionState;

VELTO_ENUM(VeltoNetworkState, uint8_t){
    VELTO_NETWORK_LOST = 0,
    VELTO_NETWORK_RESTORED = 1, /* available again after none */
    VELTO_NETWORK_CHANGED = 2,
};
typedef enum VeltoNetworkState VeltoNetworkState;

VELTO_ENUM(VeltoPlayerState, uint8_t){
    VELTO_PLAYER_STARTED = 0,
    VELTO_PLAYER_STOPPED = 1,
    VELTO_PLAYER_FAILED = 2,
};
typedef enum VeltoPlayerState VeltoPlayerState;

/* Bit 0: held by this side; bit 1: held by the peer. */
VELTO_ENUM(VeltoHoldState, uint8_t){
    VELTO_HOLD_NONE = 0,
    VELTO_HOLD_LOCAL = 1,
    VELTO_HOLD_REMOTE = 2,
    VELTO_HOLD_BOTH = 3,
};
typedef enum VeltoHoldState VeltoHoldState;

/* Host callbacks, one per event kind (registered through the Callback_
 * functions of velto_module.h). */
typedef void (*VeltoDevicesAudioChangedCallback)(void);
typedef void (*VeltoAccountRegStateCallback)(uint32_t accId, VELTO_ENUM_VALUE(VeltoRegState) state,
                                             const char* response);
typedef void (*VeltoSubscriptionStateCallback)(uint32_t subscrId,
                                               VELTO_ENUM_VALUE(VeltoSubscriptionState) state,
                                               const char* response);
typedef void (*VeltoNetworkStateCallback)(const char* name,
                                          VELTO_ENUM_VALUE(VeltoNetworkState) state);
typedef void (*VeltoPlayerStateCallback)(uint32_t playerId,
                                         VELTO_ENUM_VALUE(VeltoPlayerState) state);
typedef void (*VeltoRingerStateCallback)(VeltoBool started);
typedef void (*VeltoCallProceedingCallback)(uint32_t callId, const char* response);
typedef void (*VeltoCallTerminatedCallback)(uint32_t callId, uint32_t statusCode);
typedef void (*VeltoCallConnectedCallback)(uint32_t callId, const char* from, const char* to,
                                           VeltoBool withVideo);
typedef void (*VeltoCallIncomingCallback)(uint32_t callId, uint32_t accId, VeltoBool withVideo,
                                          const char* from, const char* to);
typedef void (*VeltoCallDtmfReceivedCallback)(uint32_t callId, uint16_t tone);
typedef void (*VeltoCallTransferredCallback)(uint32_t callId, uint32_t statusCode);
typedef void (*VeltoCallRedirectedCallback)(uint32_t origCallId, uint32_t relatedCallId,
                                            const char* referTo);
typedef void (*VeltoCallSwitchedCallback)(uint32_t callId);
typedef void (*VeltoCallHeldCallback)(uint32_t callId, VELTO_ENUM_VALUE(VeltoHoldState) state);
typedef void (*VeltoMessageSentStateCallback)(uint32_t msgId, VeltoBool success,
                                              const char* response);
typedef void (*VeltoMessageIncomingCallback)(uint32_t msgId, uint32_t accId, const char* from,
                                             const char* body);
typedef void (*VeltoSipNotifyCallback)(uint32_t accId, const char* event, const char* body);
typedef void (*VeltoVuMeterLevelCallback)(int32_t level1, int32_t level2);
typedef void (*VeltoCallVideoUpgradedCallback)(uint32_t callId, VeltoBool withVideo);
typedef void (*VeltoCallVideoUpgradeRequestedCallback)(uint32_t callId);

#endif
