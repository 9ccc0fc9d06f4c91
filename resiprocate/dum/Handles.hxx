#pragma once

#include "dum/Handle.hxx"

namespace resip {

class AppDialog;
class AppDialogSet;
class BaseUsage;
class ClientInviteSession;
class ClientOutOfDialogReq;
class ClientPagerMessage;
class ClientPublication;
class ClientRegistration;
class ClientSubscription;
class InviteSession;
class ServerInviteSession;
class ServerOutOfDialogReq;
class ServerPagerMessage;
class ServerSubscription;

using AppDialogHandle = Handle<AppDialog>;
using AppDialogSetHandle = Handle<AppDialogSet>;
using BaseUsageHandle = Handle<BaseUsage>;
using ClientOutOfDialogReqHandle = Handle<ClientOutOfDialogReq>;
using ClientPagerMessageHandle = Handle<ClientPagerMessage>;
using ClientPublicationHandle = Handle<ClientPublication>;
using ClientRegistrationHandle = Handle<ClientRegistration>;
using ClientSubscriptionHandle = Handle<ClientSubscription>;
using ServerOutOfDialogReqHandle = Handle<ServerOutOfDialogReq>;
using ServerPagerMessageHandle = Handle<ServerPagerMessage>;
using ServerSubscriptionHandle = Handle<ServerSubscription>;
// Invite sessions hang on a dialog (see Dialog); their handles are named here
// so that handlers and dialogs can carry them before the sessions exist.
using InviteSessionHandle = Handle<InviteSession>;
using ClientInviteSessionHandle = Handle<ClientInviteSession>;
using ServerInviteSessionHandle = Handle<ServerInviteSession>;

}  // namespace resip
