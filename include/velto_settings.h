#ifndef VELTO_SETTINGS_H
#define VELTO_SETTINGS_H

/* Settings records: the host obtains a fresh record from a builder, fills it
 * through the setters and hands it by pointer to exactly one module operation,
 * which takes it over and releases it on every path, success or failure. The
 * host must not touch a record after handing it over; no function releases a
 * record that was never handed over. Builders and setters need no module and
 * no initialisation. A setter handed a null record does nothing; a null text
 * stores an empty text. */

#include "velto_export.h"
#include "velto_types.h"

#ifdef __cplusplus
namespace Velto {
struct IniData;
struct AccData;
struct DestData;
struct VdoData;
struct SubscrData;
struct MsgData;
}  // namespace Velto
using Velto::AccData;
using Velto::DestData;
using Velto::IniData;
using Velto::MsgData;
using Velto::SubscrData;
using Velto::VdoData;
#else
typedef struct IniData IniData;       /* settings of Module_Initialize */
typedef struct AccData AccData;       /* settings of Account_Add and Account_Update */
typedef struct DestData DestData;     /* settings of Call_Invite */
typedef struct VdoData VdoData;       /* settings of Dvc_SetVideoParams */
typedef struct SubscrData SubscrData; /* settings of Subscription_Create */
typedef struct MsgData MsgData;       /* settings of Message_Send */
#endif

/* Codec ids for Acc_AddAudioCodec and Acc_AddVideoCodec, matched without
 * regard to case against the codec names of SDP. Any other id matches no
 * codec. */
VELTO_ENUM(VeltoCodecId, uint8_t){
    VELTO_CODEC_OPUS = 65,            /* "opus" */
    VELTO_CODEC_ISAC = 66,            /* "ISAC" */
    VELTO_CODEC_ISAC_ALT = 67,        /* "ISAC" as well */
    VELTO_CODEC_G722 = 68,            /* "G722" */
    VELTO_CODEC_ILBC = 69,            /* "ILBC" */
    VELTO_CODEC_PCMU = 70,            /* "PCMU" */
    VELTO_CODEC_PCMA = 71,            /* "PCMA" */
    VELTO_CODEC_TELEPHONE_EVENT = 72, /* "telephone-event" */
    VELTO_CODEC_CN = 73,              /* "CN" */
    VELTO_CODEC_G729 = 74,            /* "G729" */
    VELTO_CODEC_H264 = 80,            /* "H264" */
    VELTO_CODEC_VP8 = 81,             /* "VP8" */
    VELTO_CODEC_VP9 = 82,             /* "VP9" */
    VELTO_CODEC_AV1 = 83,             /* "AV1" */
};
typedef enum VeltoCodecId VeltoCodecId;

/* Values of Acc_SetTranspProtocol. */
VELTO_ENUM(VeltoTransportProtocol, uint8_t){
    VELTO_TRANSPORT_UDP = 0,
    VELTO_TRANSPORT_TCP = 1,
    VELTO_TRANSPORT_TLS = 2,
};
typedef enum VeltoTransportProtocol VeltoTransportProtocol;

/* Values of Acc_SetSecureMediaMode. */
VELTO_ENUM(VeltoSecureMediaMode, uint8_t){
    VELTO_SECURE_MEDIA_DISABLED = 0,
    VELTO_SECURE_MEDIA_SDES_SRTP = 1,
    VELTO_SECURE_MEDIA_DTLS_SRTP = 2,
};
typedef enum VeltoSecureMediaMode VeltoSecureMediaMode;

VELTO_EXTERN_C_BEGIN

/* Module settings. Defaults: log levels 2 (0 most verbose .. 5 off), TLS peer
 * verification, video calls, UDP transport sharing, unregister on destroy,
 * DNS SRV on; everything else off or empty. */
VELTO_API IniData* Ini_GetDefault(void);
VELTO_API void Ini_SetHomeFolder(IniData* ini, const char* folder);
VELTO_API void Ini_SetBrandName(IniData* ini, const char* name);
VELTO_API void Ini_SetLogLevelFile(IniData* ini, uint8_t level);
VELTO_API void Ini_SetLogLevelIde(IniData* ini, uint8_t level);
VELTO_API void Ini_SetTlsVerifyServer(IniData* ini, VeltoBool enabled);
VELTO_API void Ini_SetSingleCallMode(IniData* ini, VeltoBool enabled);
VELTO_API void Ini_SetVideoCallEnabled(IniData* ini, VeltoBool enabled);
VELTO_API void Ini_SetShareUdpTransport(IniData* ini, VeltoBool enabled);
VELTO_API void Ini_SetUnregOnDestroy(IniData* ini, VeltoBool enabled);
VELTO_API void Ini_SetRecordStereo(IniData* ini, VeltoBool enabled);
VELTO_API void Ini_SetUseExternalRinger(IniData* ini, VeltoBool enabled);
VELTO_API void Ini_SetDmpOnUnhandledExc(IniData* ini, VeltoBool enabled);
VELTO_API void Ini_SetUseDnsSrv(IniData* ini, VeltoBool enabled);
VELTO_API void Ini_SetTranspForceIPv4(IniData* ini, VeltoBool enabled);
VELTO_API void Ini_SetAes128Sha32Enabled(IniData* ini, VeltoBool enabled);
VELTO_API void Ini_SetVUmeterEnabled(IniData* ini, VeltoBool enabled);
VELTO_API void Ini_SetRtpStartPort(IniData* ini, uint16_t port);
/* Adds one DNS server; an address already present is not added twice. */
VELTO_API void Ini_AddDnsServer(IniData* ini, const char* address);

/* Account settings. Every field remembers whether the host set it. */
VELTO_API AccData* Acc_GetDefault(void);
VELTO_API void Acc_SetSipServer(AccData* acc, const char* text);
VELTO_API void Acc_SetSipExtension(AccData* acc, const char* text);
VELTO_API void Acc_SetSipAuthId(AccData* acc, const char* text);
VELTO_API void Acc_SetSipPassword(AccData* acc, const char* text);
VELTO_API void Acc_SetExpireTime(AccData* acc, int32_t seconds);
VELTO_API void Acc_SetSipProxyServer(AccData* acc, const char* text);
VELTO_API void Acc_SetStunServer(AccData* acc, const char* text);
VELTO_API void Acc_SetTurnServer(AccData* acc, const char* text);
VELTO_API void Acc_SetTurnUser(AccData* acc, const char* text);
VELTO_API void Acc_SetTurnPassword(AccData* acc, const char* text);
VELTO_API void Acc_SetUserAgent(AccData* acc, const char* text);
VELTO_API void Acc_SetDisplayName(AccData* acc, const char* text);
VELTO_API void Acc_SetInstanceId(AccData* acc, const char* text);
VELTO_API void Acc_SetRingToneFile(AccData* acc, const char* path);
/* A VeltoSecureMediaMode; any other value is logged and ignored. */
VELTO_API void Acc_SetSecureMediaMode(AccData* acc, uint8_t mode);
/* 0 to 3; any other value is logged and ignored. */
VELTO_API void Acc_SetUpgradeToVideoMode(AccData* acc, uint8_t mode);
VELTO_API void Acc_SetRtcpMuxEnabled(AccData* acc, VeltoBool enabled);
VELTO_API void Acc_SetUseSipSchemeForTls(AccData* acc, VeltoBool enabled);
VELTO_API void Acc_SetIceEnabled(AccData* acc, VeltoBool enabled);
VELTO_API void Acc_SetRewriteContactIp(AccData* acc, VeltoBool enabled);
VELTO_API void Acc_SetVerifyIncomingCall(AccData* acc, VeltoBool enabled);
VELTO_API void Acc_SetForceSipProxy(AccData* acc, VeltoBool enabled);
VELTO_API void Acc_SetKeepAliveTime(AccData* acc, int32_t seconds);
/* A VeltoTransportProtocol; any other value is logged and ignored. */
VELTO_API void Acc_SetTranspProtocol(AccData* acc, uint8_t protocol);
VELTO_API void Acc_SetTranspPreferIPv6(AccData* acc, VeltoBool enabled);
/* 0 lets the module choose. */
VELTO_API void Acc_SetTranspPort(AccData* acc, uint16_t port);
VELTO_API void Acc_SetTranspTlsCaCert(AccData* acc, const char* path);
VELTO_API void Acc_SetTranspBindAddr(AccData* acc, const char* address);
/* Extra REGISTER header; ignored when name or value is null or empty. */
VELTO_API void Acc_AddXHeader(AccData* acc, const char* name, const char* value);
/* Extra Contact URI parameter; ignored when name or value is null or empty. */
VELTO_API void Acc_AddXContactUriParam(AccData* acc, const char* name, const char* value);
/* Appends to the codec list (default opus, PCMU, PCMA, telephone-event). */
VELTO_API void Acc_AddAudioCodec(AccData* acc, uint8_t codecId);
VELTO_API void Acc_ResetAudioCodecs(AccData* acc);
/* Appends to the codec list (default VP8, H264). */
VELTO_API void Acc_AddVideoCodec(AccData* acc, uint8_t codecId);
VELTO_API void Acc_ResetVideoCodecs(AccData* acc);

/* Destination of an outgoing call; invite time-out 40 s by default. */
VELTO_API DestData* Dest_GetDefault(void);
VELTO_API void Dest_SetExtension(DestData* dest, const char* extension);
VELTO_API void Dest_SetAccountId(DestData* dest, uint32_t accId);
VELTO_API void Dest_SetVideoCall(DestData* dest, VeltoBool enabled);
VELTO_API void Dest_SetInviteTimeout(DestData* dest, uint16_t seconds);
/* Extra INVITE header; ignored when name or value is null or empty. */
VELTO_API void Dest_AddXHeader(DestData* dest, const char* name, const char* value);
VELTO_API void Dest_SetDisplayName(DestData* dest, const char* displayName);

/* Video parameters; only the fields the host sets are applied. */
VELTO_API VdoData* Vdo_GetDefault(void);
VELTO_API void Vdo_SetNoCameraImgPath(VdoData* vdo, const char* path);
VELTO_API void Vdo_SetBitrate(VdoData* vdo, int32_t kbitPerSecond);
VELTO_API void Vdo_SetWidth(VdoData* vdo, int32_t pixels);
VELTO_API void Vdo_SetHeight(VdoData* vdo, int32_t pixels);
VELTO_API void Vdo_SetFramerate(VdoData* vdo, int32_t framesPerSecond);
VELTO_API void Vdo_SetRotation(VdoData* vdo, int32_t degrees);

/* Subscription; expiry 3000 s by default. Subscr_GetBLF presets the dialog
 * event package with the dialog-info+xml body type (busy-lamp field). */
VELTO_API SubscrData* Subscr_GetDefault(void);
VELTO_API SubscrData* Subscr_GetBLF(void);
VELTO_API void Subscr_SetExtension(SubscrData* subscr, const char* extension);
VELTO_API void Subscr_SetAccountId(SubscrData* subscr, uint32_t accId);
VELTO_API void Subscr_SetEventType(SubscrData* subscr, const char* eventType);
VELTO_API void Subscr_SetMimeSubtype(SubscrData* subscr, const char* mimeSubtype);
VELTO_API void Subscr_SetExpireTime(SubscrData* subscr, int32_t seconds);
VELTO_API void Subscr_SetBody(SubscrData* subscr, const char* body);

/* Pager message. */
VELTO_API MsgData* Msg_GetDefault(void);
VELTO_API void Msg_SetExtension(MsgData* msg, const char* extension);
VELTO_API void Msg_SetAccountId(MsgData* msg, uint32_t accId);
VELTO_API void Msg_SetBody(MsgData* msg, const char* body);
/* Type and subtype joined by a slash; empty means text/plain. */
VELTO_API void Msg_SetContentType(MsgData* msg, const char* contentType);

VELTO_EXTERN_C_END

#endif
