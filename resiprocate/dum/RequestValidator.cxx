/*
 * Passes a request through an ordered chain of checks and returns the first refusal as a finished
 * response, which the caller has to send. The first five steps are const, ask the master profile
 * or the dialog usage manager what this side takes, and return null to let the request go on. The
 * merge check runs last and apart from them because it consults mMergedRequests, the one piece of
 * state kept here. A request refused by an earlier step therefore never reaches that table.
 */
#include "dum/RequestValidator.hxx"

#include <vector>

#include "dum/DialogUsageManager.hxx"
#include "dum/MasterProfile.hxx"
#include "rutil/Logger.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

RequestValidator::RequestValidator(const DialogUsageManager& dum)
    : mDum(dum), mOwnerThread(dum.ownerThread()) {}

std::unique_ptr<SipMessage> RequestValidator::check(const SipMessage& request) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  // SIP has no response to an ACK, so it leaves before a step could build one.
  if (request.method() == ACK) {
    return nullptr;
  }
  try {
    // The order decides the code when several checks would fail: a request with both an
    // unsupported scheme and an unsupported Require gets 416, not 420. Headers are parsed when
    // first read, so a step can throw on bad syntax.
    for (auto step : {&RequestValidator::checkMethod, &RequestValidator::checkRequestUri,
                      &RequestValidator::checkRequiredOptions, &RequestValidator::checkContent,
                      &RequestValidator::checkAccept}) {
      if (std::unique_ptr<SipMessage> refusal = (this->*step)(request)) {
        return refusal;
      }
    }
  } catch (const BaseException& e) {
    InfoLog(<< "Malformed request " << request.brief() << ": " << e);
    return mDum.makeResponse(request, 400);
  }
  return checkMerged(request);
}

std::unique_ptr<SipMessage> RequestValidator::checkMethod(const SipMessage& request) const {
  // UNKNOWN is tested first, so isMethodAllowed is asked only about methods the stack can name.
  if (request.method() != UNKNOWN && mDum.isMethodAllowed(request.method())) {
    return nullptr;
  }
  InfoLog(<< "Method not allowed: " << request.brief());
  std::unique_ptr<SipMessage> response = mDum.makeResponse(request, 405);
  mDum.addCapability(*response, Headers::Allow, request.method());
  return response;
}

std::unique_ptr<SipMessage> RequestValidator::checkRequestUri(const SipMessage& request) const {
  if (mDum.getMasterProfile()->isSchemeSupported(request.header(h_RequestLine).uri().scheme())) {
    return nullptr;
  }
  InfoLog(<< "Unsupported URI scheme: " << request.brief());
  return mDum.makeResponse(request, 416);
}

std::unique_ptr<SipMessage> RequestValidator::checkRequiredOptions(
    const SipMessage& request) const {
  // A CANCEL carries no Require of its own meaning (RFC 3261 section 9.1).
  if (request.method() == CANCEL || !request.exists(h_Requires)) {
    return nullptr;
  }
  const std::vector<Data> unsupported =
      mDum.getMasterProfile()->getUnsupportedOptionsTags(request.header(h_Requires));
  if (unsupported.empty()) {
    return nullptr;
  }
  InfoLog(<< "Unsupported options in " << request.brief());
  std::unique_ptr<SipMessage> response = mDum.makeResponse(request, 420);
  // One 420 names every unsupported tag, so the peer can drop them all in a single retry.
  for (const Data& tag : unsupported) {
    Token token;
    token.value() = tag;
    response->header(h_Unsupporteds).push_back(token);
  }
  return response;
}

std::unique_ptr<SipMessage> RequestValidator::checkContent(const SipMessage& request) const {
  const MasterProfile& profile = *mDum.getMasterProfile();
  if (!profile.validateContentEnabled() || !request.exists(h_ContentType)) {
    return nullptr;
  }
  const MethodTypes method = request.method();
  // Once false, supported stays false, and later headers are looked at only while it holds. With
  // two codings of which the second is unsupported, the result is 415. The answer lists all three
  // capabilities whichever header failed.
  bool supported = profile.isMimeTypeSupported(method, request.header(h_ContentType));
  if (supported && request.exists(h_ContentEncodings)) {
    for (const Token& coding : request.header(h_ContentEncodings)) {
      supported = supported && profile.isContentEncodingSupported(coding.value());
    }
  }
  if (supported && profile.validateContentLanguageEnabled() && request.exists(h_ContentLanguages)) {
    for (const Token& language : request.header(h_ContentLanguages)) {
      supported = supported && profile.isLanguageSupported(language.value());
    }
  }
  if (supported) {
    return nullptr;
  }
  InfoLog(<< "Unsupported body in " << request.brief());
  std::unique_ptr<SipMessage> response = mDum.makeResponse(request, 415);
  mDum.addCapability(*response, Headers::Accept, method);
  mDum.addCapability(*response, Headers::AcceptEncoding, method);
  mDum.addCapability(*response, Headers::AcceptLanguage, method);
  return response;
}

std::unique_ptr<SipMessage> RequestValidator::checkAccept(const SipMessage& request) const {
  const MasterProfile& profile = *mDum.getMasterProfile();
  if (!profile.validateAcceptEnabled() || !request.exists(h_Accepts)) {
    return nullptr;
  }
  for (const Mime& accepted : request.header(h_Accepts)) {
    if (profile.isMimeTypeSupported(request.method(), accepted) ||
        (accepted.type() == "*" && accepted.subType() == "*")) {
      return nullptr;
    }
  }
  InfoLog(<< "Nothing acceptable for " << request.brief());
  return mDum.makeResponse(request, 406);
}

std::unique_ptr<SipMessage> RequestValidator::checkMerged(const SipMessage& request) {
  // A To tag places the request inside a dialog, and a CANCEL shares Call-ID, From tag and CSeq
  // number with the request it cancels, so neither is looked up as a merged copy.
  if (request.header(h_To).exists(p_tag) || request.method() == CANCEL ||
      !mMergedRequests.isMerged(request)) {
    return nullptr;
  }
  InfoLog(<< "Merged request: " << request.brief());
  return mDum.makeResponse(request, 482);
}

}  // namespace resip
