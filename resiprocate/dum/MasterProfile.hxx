#pragma once

#include <map>
#include <set>
#include <vector>

#include "dum/UserProfile.hxx"
#include "rutil/Data.hxx"
#include "stack/MethodTypes.hxx"
#include "stack/Mime.hxx"
#include "stack/ParserContainer.hxx"
#include "stack/Token.hxx"

namespace resip {

// The stack-wide profile: what this side supports (methods, body types,
// option tags, encodings, languages, URI schemes) and how strictly incoming
// requests are checked against it. Every other profile falls through to it.
// The dialog usage manager also allows the methods its installed handlers
// serve (see DialogUsageManager::isMethodAllowed).
class MasterProfile : public UserProfile {
 public:
  // Supports INVITE, ACK, CANCEL, OPTIONS and BYE; SDP and multipart bodies
  // for INVITE, OPTIONS, PRACK and UPDATE; text/plain for MESSAGE; the sip
  // and sips schemes; content checking on, language and Accept checking off.
  MasterProfile();
  ~MasterProfile() override;

  void addSupportedMethod(MethodTypes method) { mSupportedMethods.insert(method); }
  void removeSupportedMethod(MethodTypes method) { mSupportedMethods.erase(method); }
  bool isMethodSupported(MethodTypes method) const { return mSupportedMethods.count(method) != 0; }
  const std::set<MethodTypes>& getSupportedMethods() const { return mSupportedMethods; }

  void addSupportedMimeType(MethodTypes method, const Mime& type);
  void removeSupportedMimeType(MethodTypes method, const Mime& type);
  bool isMimeTypeSupported(MethodTypes method, const Mime& type) const;
  // Empty when the method accepts no body type.
  const std::vector<Mime>& getSupportedMimeTypes(MethodTypes method) const;

  void addSupportedOptionTag(const Data& tag);
  // Also true for 100rel when the server's reliable provisional mode is not
  // Never.
  bool isOptionTagSupported(const Data& tag) const;
  const std::vector<Data>& getSupportedOptionTags() const { return mSupportedOptionTags; }
  // The tags of a Require list that this side does not support.
  std::vector<Data> getUnsupportedOptionsTags(const ParserContainer<Token>& requires) const;

  // Content codings besides identity (which is always supported).
  void addSupportedEncoding(const Data& coding);
  bool isContentEncodingSupported(const Data& coding) const;
  const std::vector<Data>& getSupportedEncodings() const { return mSupportedEncodings; }

  void addSupportedLanguage(const Data& language);
  bool isLanguageSupported(const Data& language) const;
  const std::vector<Data>& getSupportedLanguages() const { return mSupportedLanguages; }

  void addSupportedScheme(const Data& scheme);
  bool isSchemeSupported(const Data& scheme) const;

  // RFC 3262 reliable provisional responses. As client: Never asks for
  // nothing; SupportedEssential and Supported offer 100rel (Supported);
  // Required asks for it (Require). As server: Never sends none;
  // SupportedEssential sends a provisional reliably only when it carries a
  // session description and the caller supports 100rel; Supported sends
  // every one reliably when the caller supports 100rel; Required sends every
  // one reliably and refuses callers that do not support 100rel (421).
  // Default Never for both.
  enum ReliableProvisionalMode { Never, SupportedEssential, Supported, Required };
  void setUacReliableProvisionalMode(ReliableProvisionalMode mode) { mUacReliableMode = mode; }
  ReliableProvisionalMode getUacReliableProvisionalMode() const { return mUacReliableMode; }
  void setUasReliableProvisionalMode(ReliableProvisionalMode mode) { mUasReliableMode = mode; }
  ReliableProvisionalMode getUasReliableProvisionalMode() const { return mUasReliableMode; }

  // 415 for a request whose body type or coding is not supported.
  void setValidateContentEnabled(bool enabled) { mValidateContent = enabled; }
  bool validateContentEnabled() const { return mValidateContent; }
  // 415 for a request whose Content-Language is not supported.
  void setValidateContentLanguageEnabled(bool enabled) { mValidateContentLanguage = enabled; }
  bool validateContentLanguageEnabled() const { return mValidateContentLanguage; }
  // 406 for a request whose Accept names none of the types this side can
  // answer the method with.
  void setValidateAcceptEnabled(bool enabled) { mValidateAccept = enabled; }
  bool validateAcceptEnabled() const { return mValidateAccept; }

 private:
  std::set<MethodTypes> mSupportedMethods;
  std::map<MethodTypes, std::vector<Mime>> mSupportedMimeTypes;
  std::vector<Data> mSupportedOptionTags;
  std::vector<Data> mSupportedEncodings;
  std::vector<Data> mSupportedLanguages;
  std::vector<Data> mSupportedSchemes;
  bool mValidateContent = true;
  bool mValidateContentLanguage = false;
  bool mValidateAccept = false;
  ReliableProvisionalMode mUacReliableMode = Never;
  ReliableProvisionalMode mUasReliableMode = Never;
};

}  // namespace resip
