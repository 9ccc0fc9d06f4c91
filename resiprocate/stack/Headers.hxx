/*
 * Ties SIP headers to C++ types at compile time. A descriptor carries two things: its class tells
 * the compiler which value type an access yields, and its one stored field tells the running code
 * which header is meant. One list drives both sides, expanding here into descriptor constants and
 * in Headers.cxx into the cases that build containers. A new header therefore needs one list line,
 * an enumerator in Headers of the same name, and an include of its category if that is not yet
 * here.
 */
#pragma once

#include "rutil/ArenaResource.hxx"
#include "stack/Auth.hxx"
#include "stack/CSeqCategory.hxx"
#include "stack/CallID.hxx"
#include "stack/ExpiresCategory.hxx"
#include "stack/HeaderTypes.hxx"
#include "stack/Mime.hxx"
#include "stack/NameAddr.hxx"
#include "stack/ParserContainer.hxx"
#include "stack/RequestLine.hxx"
#include "stack/StatusLine.hxx"
#include "stack/StringCategory.hxx"
#include "stack/Token.hxx"
#include "stack/UInt32Category.hxx"
#include "stack/Via.hxx"
#include "stack/WarningCategory.hxx"

namespace resip {

// Descriptors for typed header access: msg.header(h_To) gives a NameAddr&,
// msg.header(h_Vias) a ParserContainer<Via>&.
class HeaderBase {
 public:
  // Being constexpr, the constructor lets descriptors be compile-time constants, so static
  // initializers in other source files can use them without depending on initialization order.
  // Being explicit, it keeps a bare Headers::Type from turning into a descriptor without a
  // category.
  constexpr explicit HeaderBase(Headers::Type type) : mType(type) {}
  // Works without knowing the category, so code can hold pointers to descriptors of different
  // categories as HeaderBase. Helper keeps such an array for the headers a response echoes.
  constexpr Headers::Type getTypeNum() const { return mType; }

 private:
  // The only data of a typed descriptor. SingleHeader and MultiHeader add no fields, so using one
  // through HeaderBase loses its compile-time types and nothing else.
  Headers::Type mType;
};

// A header read as one value: Type is the category itself, which is why
// header(h_MaxForwards).value() = 70 needs no indexing. The kind changes just the typed view;
// makeHeaderContainer ignores it and builds a ParserContainer of the category for single headers
// too.
template <class P>
class SingleHeader : public HeaderBase {
 public:
  using Type = P;
  using HeaderBase::HeaderBase;
};

// A header read as a list: Type is the whole container and ValueType one element of it. With
// h_Contacts, for example, Type is ParserContainer<NameAddr>, so a NameAddr can be passed to
// push_back. Changing an entry of the list from Single to Multi changes what its callers get back
// and breaks code that uses the value directly.
template <class P>
class MultiHeader : public HeaderBase {
 public:
  using Type = ParserContainer<P>;
  using ValueType = P;
  using HeaderBase::HeaderBase;
};

// The start line is not a header and has no Headers::Type, so its tags stay out of HeaderBase and
// out of the list below. An empty class is enough, as the type alone selects the access.
class RequestLineType {};
// A separate type from RequestLineType, so that an overload can return a StatusLine for one and a
// RequestLine for the other.
class StatusLineType {};
// As an inline variable this is one object shared by all source files that include the header,
// with no definition needed elsewhere.
inline constexpr RequestLineType h_RequestLine{};
inline constexpr StatusLineType h_StatusLine{};

// An extension header by name: msg.header(ExtensionHeader("X-Foo")).
class ExtensionHeader {
 public:
  // Explicit, so that a plain Data is not silently taken for an extension header. The name is kept
  // as given: nothing here checks it, changes its case or looks for a typed header of the same
  // name.
  explicit ExtensionHeader(const Data& name) : mName(name) {}
  const Data& getName() const { return mName; }

 private:
  // Held as a member, not a reference, so a descriptor made from a temporary name stays valid
  // after that temporary is gone.
  Data mName;
};

// Every typed header: (type, descriptor, Single or Multi, category). The
// message builds each header's container from this same list, so a header's
// values always have the category its descriptor names.
#define RESIP_SIP_HEADERS(X)                                                          \
  X(To, h_To, SingleHeader, NameAddr)                                                 \
  X(From, h_From, SingleHeader, NameAddr)                                             \
  X(CallID, h_CallId, SingleHeader, CallID)                                           \
  X(CSeq, h_CSeq, SingleHeader, CSeqCategory)                                         \
  X(Via, h_Vias, MultiHeader, Via)                                                    \
  X(MaxForwards, h_MaxForwards, SingleHeader, UInt32Category)                         \
  X(Contact, h_Contacts, MultiHeader, NameAddr)                                       \
  X(Route, h_Routes, MultiHeader, NameAddr)                                           \
  X(RecordRoute, h_RecordRoutes, MultiHeader, NameAddr)                               \
  X(ContentLength, h_ContentLength, SingleHeader, UInt32Category)                     \
  X(ContentType, h_ContentType, SingleHeader, Mime)                                   \
  X(Expires, h_Expires, SingleHeader, ExpiresCategory)                                \
  X(MinExpires, h_MinExpires, SingleHeader, UInt32Category)                           \
  X(Subject, h_Subject, SingleHeader, StringCategory)                                 \
  X(UserAgent, h_UserAgent, SingleHeader, StringCategory)                             \
  X(Server, h_Server, SingleHeader, StringCategory)                                   \
  X(Organization, h_Organization, SingleHeader, StringCategory)                       \
  X(Date, h_Date, SingleHeader, StringCategory)                                       \
  X(Timestamp, h_Timestamp, SingleHeader, StringCategory)                             \
  X(RetryAfter, h_RetryAfter, SingleHeader, UInt32Category)                           \
  X(ContentDisposition, h_ContentDisposition, SingleHeader, Token)                    \
  X(ContentEncoding, h_ContentEncodings, MultiHeader, Token)                          \
  X(ContentLanguage, h_ContentLanguages, MultiHeader, Token)                          \
  X(ContentTransferEncoding, h_ContentTransferEncoding, SingleHeader, StringCategory) \
  X(MIMEVersion, h_MIMEVersion, SingleHeader, StringCategory)                         \
  X(Accept, h_Accepts, MultiHeader, Mime)                                             \
  X(AcceptEncoding, h_AcceptEncodings, MultiHeader, Token)                            \
  X(AcceptLanguage, h_AcceptLanguages, MultiHeader, Token)                            \
  X(Allow, h_Allows, MultiHeader, Token)                                              \
  X(AllowEvents, h_AllowEvents, MultiHeader, Token)                                   \
  X(Supported, h_Supporteds, MultiHeader, Token)                                      \
  X(Require, h_Requires, MultiHeader, Token)                                          \
  X(ProxyRequire, h_ProxyRequires, MultiHeader, Token)                                \
  X(Unsupported, h_Unsupporteds, MultiHeader, Token)                                  \
  X(Warning, h_Warnings, MultiHeader, WarningCategory)                                \
  X(WWWAuthenticate, h_WWWAuthenticates, MultiHeader, Auth)                           \
  X(ProxyAuthenticate, h_ProxyAuthenticates, MultiHeader, Auth)                       \
  X(Authorization, h_Authorizations, MultiHeader, Auth)                               \
  X(ProxyAuthorization, h_ProxyAuthorizations, MultiHeader, Auth)                     \
  X(AuthenticationInfo, h_AuthenticationInfo, SingleHeader, Auth)                     \
  X(AlertInfo, h_AlertInfos, MultiHeader, NameAddr)                                   \
  X(CallInfo, h_CallInfos, MultiHeader, NameAddr)                                     \
  X(ErrorInfo, h_ErrorInfos, MultiHeader, NameAddr)                                   \
  X(InReplyTo, h_InReplyTo, MultiHeader, CallID)                                      \
  X(ReplyTo, h_ReplyTo, SingleHeader, NameAddr)                                       \
  X(Priority, h_Priority, SingleHeader, Token)                                        \
  X(Event, h_Event, SingleHeader, Token)                                              \
  X(SubscriptionState, h_SubscriptionState, SingleHeader, Token)                      \
  X(ReferTo, h_ReferTo, SingleHeader, NameAddr)                                       \
  X(ReferredBy, h_ReferredBy, SingleHeader, NameAddr)                                 \
  X(ReferSub, h_ReferSub, SingleHeader, Token)                                        \
  X(Replaces, h_Replaces, SingleHeader, CallID)                                       \
  X(Join, h_Join, SingleHeader, CallID)                                               \
  X(TargetDialog, h_TargetDialog, SingleHeader, CallID)                               \
  X(RSeq, h_RSeq, SingleHeader, UInt32Category)                                       \
  X(RAck, h_RAck, SingleHeader, StringCategory)                                       \
  X(SessionExpires, h_SessionExpires, SingleHeader, ExpiresCategory)                  \
  X(MinSE, h_MinSE, SingleHeader, ExpiresCategory)                                    \
  X(PAssertedIdentity, h_PAssertedIdentities, MultiHeader, NameAddr)                  \
  X(PPreferredIdentity, h_PPreferredIdentities, MultiHeader, NameAddr)                \
  X(Privacy, h_Privacy, SingleHeader, StringCategory)                                 \
  X(Path, h_Paths, MultiHeader, NameAddr)                                             \
  X(ServiceRoute, h_ServiceRoutes, MultiHeader, NameAddr)                             \
  X(Reason, h_Reasons, MultiHeader, Token)                                            \
  X(SIPETag, h_SIPETag, SingleHeader, Token)                                          \
  X(SIPIfMatch, h_SIPIfMatch, SingleHeader, Token)                                    \
  X(Identity, h_Identity, SingleHeader, StringCategory)                               \
  X(FlowTimer, h_FlowTimer, SingleHeader, UInt32Category)                             \
  X(HistoryInfo, h_HistoryInfos, MultiHeader, NameAddr)                               \
  X(AnswerMode, h_AnswerMode, SingleHeader, Token)                                    \
  X(PrivAnswerMode, h_PrivAnswerMode, SingleHeader, Token)                            \
  X(SecurityClient, h_SecurityClients, MultiHeader, Token)                            \
  X(SecurityServer, h_SecurityServers, MultiHeader, Token)                            \
  X(SecurityVerify, h_SecurityVerifys, MultiHeader, Token)

// The entry X(To, h_To, SingleHeader, NameAddr) becomes an inline constexpr SingleHeader<NameAddr>
// named h_To and holding Headers::To.
#define RESIP_DECLARE_HEADER(type, name, kind, category) \
  inline constexpr kind<category> name{Headers::type};
// The order of entries has no effect on the declarations or on the switch in Headers.cxx, but a
// type may be listed only once, since a second entry would give that switch a duplicate case
// label. This is why h_CallID, a second name for the header of h_CallId, is declared on its own
// below and not in the list.
RESIP_SIP_HEADERS(RESIP_DECLARE_HEADER)
#undef RESIP_DECLARE_HEADER

inline constexpr SingleHeader<CallID> h_CallID{Headers::CallID};

// A container of the category the header's descriptor names, for the
// message's parser, in the message's pool.
ParserContainerBase* makeHeaderContainer(Headers::Type type, ArenaResource& pool);

}  // namespace resip
