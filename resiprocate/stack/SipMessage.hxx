#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <memory_resource>
#include <vector>

#include "rutil/ArenaResource.hxx"
#include "rutil/BaseException.hxx"
#include "rutil/Data.hxx"
#include "rutil/RecycledBlocks.hxx"
#include "stack/Contents.hxx"
#include "stack/Headers.hxx"
#include "stack/MethodTypes.hxx"
#include "stack/TransactionMessage.hxx"
#include "stack/Tuple.hxx"

namespace resip {

// A SIP request or response. A received message keeps its bytes; headers stay
// raw text until they are accessed (see ParserCategory). An unchanged message
// encodes as the bytes it was made from. Not thread-safe: one thread at a time.
// Messages come and go at the rate they arrive: their memory is recycled
// per thread, sparing the heap a split and a merge per message.
class SipMessage : public TransactionMessage, public RecycledObject {
 public:
  class Exception : public BaseException {
   public:
    using BaseException::BaseException;
    const char* name() const noexcept override { return "SipMessage::Exception"; }
  };

  // An empty message built by the application (no start line yet).
  SipMessage();
  SipMessage(const SipMessage& other);
  SipMessage& operator=(const SipMessage& other);
  ~SipMessage() override;

  // Message
  Message* clone() const override { return new SipMessage(*this); }
  std::ostream& encode(std::ostream& str) const override;
  // Kind, method or code, URI, transaction id, CSeq and origin on one line.
  std::ostream& encodeBrief(std::ostream& str) const override;

  // TransactionMessage
  // The top Via's branch when it carries the magic cookie; otherwise an id
  // built from the RFC 2543 matching fields. Empty without a Via.
  const Data& getTransactionId() const override;
  // A request we send or a response we receive.
  bool isClientTransaction() const override;
  SipMessage* asSipMessage() override { return this; }
  const SipMessage* asSipMessage() const override { return this; }

  // Parses a whole message (a datagram, or one message framed from a stream).
  // Null when the start line, the header lines or the Content-Length framing
  // cannot be parsed; fault (when given) then says which, as a reason phrase
  // fit for a 400. isExternal marks a message from the wire. The message
  // keeps its own copy of the bytes, so data may be a view of a buffer that
  // is reused afterwards.
  static std::unique_ptr<SipMessage> make(const Data& data, bool isExternal = false,
                                          Data* fault = nullptr);

  // Transport addresses, set by the transport layer: where a received
  // message came from (flow and transport keys set) and the local transport
  // address it arrived on; where a message being sent goes.
  const Tuple& getSource() const { return mSource; }
  void setSource(const Tuple& source) { mSource = source; }
  const Tuple& getReceivedTransportTuple() const { return mReceivedTransportTuple; }
  void setReceivedTransportTuple(const Tuple& local) { mReceivedTransportTuple = local; }
  const Tuple& getDestination() const { return mDestination; }
  void setDestination(const Tuple& destination) { mDestination = destination; }
  // When a received message reached this host, on the clock of
  // Timer::getTimeMs; 0 for a message built here.
  uint64_t getArrivalMs() const { return mArrivalMs; }
  void setArrivalMs(uint64_t ms) { mArrivalMs = ms; }

  // The bytes a received message was parsed from (without CRLFs before it
  // or bytes after its body); empty for a message built here.
  const Data& getReceivedBytes() const { return mBuffer; }

  bool isRequest() const { return mRequestLine != nullptr; }
  bool isResponse() const { return mStatusLine != nullptr; }
  bool isExternal() const { return mIsExternal; }
  void setFromTU() { mIsExternal = false; }
  void setFromExternal() { mIsExternal = true; }
  // The request's method; for a response, the method of its CSeq.
  MethodTypes method() const;
  Data methodStr() const;

  RequestLine& header(const RequestLineType&);
  const RequestLine& header(const RequestLineType&) const;
  StatusLine& header(const StatusLineType&);
  const StatusLine& header(const StatusLineType&) const;

  // Non-const access creates a missing header (an empty value for single
  // headers); const access throws SipMessage::Exception for a missing one.
  template <class P>
  P& header(const SingleHeader<P>& h) {
    ParserContainer<P>& values = container<P>(h.getTypeNum());
    if (values.empty()) {
      values.push_back(P(&mPool));
    }
    return values.front();
  }
  template <class P>
  const P& header(const SingleHeader<P>& h) const {
    const ParserContainer<P>& values = existingContainer<P>(h.getTypeNum());
    return values.front();
  }
  template <class P>
  ParserContainer<P>& header(const MultiHeader<P>& h) {
    return container<P>(h.getTypeNum());
  }
  template <class P>
  const ParserContainer<P>& header(const MultiHeader<P>& h) const {
    return existingContainer<P>(h.getTypeNum());
  }
  // A name that is not a token is refused (logged): the values written to
  // the container returned then are not part of the message.
  ParserContainer<StringCategory>& header(const ExtensionHeader& h);
  const ParserContainer<StringCategory>& header(const ExtensionHeader& h) const;

  bool exists(const HeaderBase& h) const;
  bool exists(const ExtensionHeader& h) const;
  // The number of values of a header: a single header received on several
  // lines has several, of which header() gives the first.
  size_t count(const HeaderBase& h) const;
  // Parses every value of a header now; throws ParseException for a bad one.
  void parseHeader(const HeaderBase& h) const;
  // Replaces this message's values of a header with copies of other's,
  // unchanged ones as their text: a response takes its request's lines
  // without building their objects again. Throws SipMessage::Exception when
  // other lacks the header, as its const header() does.
  void copyHeaderFrom(const SipMessage& other, const HeaderBase& h);
  void remove(const HeaderBase& h);
  void remove(const ExtensionHeader& h);
  void remove(Headers::Type type);

  // Replaces a header's values by raw texts (parsed on access). Texts with CR,
  // LF or NUL are refused (logged and skipped).
  void setRawHeader(Headers::Type type, const std::vector<Data>& values);
  // Appends one raw text (parsed on access) to a header's values; refused
  // like setRawHeader's.
  void addRawHeader(Headers::Type type, const Data& value);
  // Appends the comma-separated texts of list to a list header's values, on
  // the wire as one line; refused like addRawHeader's.
  void addRawHeaderList(Headers::Type type, const Data& list);
  // Adds a header by name: known single headers are replaced, known multi
  // headers and extension headers gain the value unless an equal one (without
  // regard to case) is present. A name that is not a token, a value with CR,
  // LF or NUL, a value the header's category cannot parse, or a header that
  // routes, identifies or frames the message (Via, From, To, Call-ID, CSeq,
  // Contact, Content-Length, Max-Forwards, Route, Record-Route) is logged and
  // skipped, leaving the message unchanged: host text never adds SIP of its
  // own.
  void addHeaderByName(const Data& name, const Data& value);
  // Parses every header now; throws ParseException for the first bad one.
  void parseAllHeaders() const;

  // The body, built by ContentsFactory for the Content-Type on first access;
  // null when the message has no body.
  Contents* getContents() const;
  std::unique_ptr<Contents> releaseContents();
  // Sets the body and its Content-Type (null removes both).
  void setContents(std::unique_ptr<Contents> contents);
  void setContents(const Contents* contents);
  // The body bytes as received (or as encoded from the set body).
  Data getRawBody() const;

  // Appends the lines of one header as encode writes them (received lines
  // as received); nothing when the message has none.
  void encodeHeader(Headers::Type type, Data& out) const;

  // Content-Length is always written from the body's size. Changed values
  // that hold CR, LF or NUL are left out (start line: blanked), logged.
  void encode(Data& out) const;
  Data toData() const;
  // Encodes now and keeps the bytes for the next encodes, so that the thread
  // that built the message does the work rather than the stack thread.
  // Any change through the message's accessors drops them; until then a
  // further call keeps them.
  void encodeAhead();
  // As encode into an empty out, for the send that ends the message's
  // use: bytes made ahead move into out instead of being copied.
  void encodeToSend(Data& out);
  // The room the values built into this message will take, when the caller
  // knows it: they then come from one block instead of a growing series.
  void reserve(size_t bytes) { mPool.expect(bytes); }

 private:
  struct Extension {
    Data name;
    ParserContainer<StringCategory>* values;
  };
  // The pool's first block: for a received message its text twice (the
  // text itself, and values that keep copies) and room for the value
  // objects a typical request needs once read (about 4 KB for a BYE whose
  // Via, From, To, Call-ID and CSeq are read; an INVITE whose dialog
  // headers and body type are read took a second, doubled block at 4 KB).
  static size_t firstBlockFor(size_t textSize) { return 2 * textSize + 6144; }

  // Null when the message parsed; otherwise what failed.
  const char* parse(const Data& data);
  void keepReceivedText(const Data& data);
  bool parseStartLine(const char* start, const char* end);
  // The line from start to its LF (folds included).
  bool parseHeaderLine(const char* start, const char* lf);
  const char* frameBody(const char* bodyStart, const char* end);
  // Splits a comma-separated list received on one line into values.
  void addListValues(ParserContainerBase& values, const char* p, const char* end,
                     const HeaderFieldValue& line);
  void addRawValue(Headers::Type type, const char* start, const char* end,
                   const HeaderFieldValue& line);
  // A header line of unknown name: false when the name is not a token.
  bool addExtensionLine(const char* nameStart, const char* nameEnd, const char* valueStart,
                        const char* valueEnd, const HeaderFieldValue& line);
  // Inline: every header line and typed access asks for its container.
  ParserContainerBase& ensureContainer(Headers::Type type) {
    ParserContainerBase*& values = mHeaders[type];
    if (values == nullptr) {
      values = makeHeaderContainer(type, mPool);
      mOrder.push_back(type);
    }
    return *values;
  }
  ParserContainer<StringCategory>& ensureExtension(const Data& name);
  const ParserContainer<StringCategory>* findExtension(const Data& name) const;
  Data keepText(const Data& text);
  void invalidateRaw() {
    mRawValid = false;
    mTransactionId.clear();
    mEncodedAhead.clear();
  }
  Data briefText() const;
  Data computeTransactionId() const;
  // Ends the values that hold memory outside the pool; the others, and the
  // containers, go when the pool is released.
  void abandonValuesToPool();
  // Back to an empty message, for reuse.
  void releaseAll();
  class CopiedText;
  void copyFrom(const SipMessage& other);
  template <class Line>
  Line* copyStartLine(const Line* line, const TextCopier& text);
  void encodeHeaders(Data& out) const;

  template <class P>
  ParserContainer<P>& container(Headers::Type type) {
    invalidateRaw();
    return static_cast<ParserContainer<P>&>(ensureContainer(type));
  }
  template <class P>
  const ParserContainer<P>& existingContainer(Headers::Type type) const {
    const ParserContainerBase* values = mHeaders[type];
    if (values == nullptr || values->empty()) {
      throw Exception("Missing header " + Headers::getHeaderName(type), __FILE__, __LINE__);
    }
    return static_cast<const ParserContainer<P>&>(*values);
  }

  ArenaResource mPool;
  bool mIsExternal = false;
  Tuple mSource;
  Tuple mReceivedTransportTuple;
  Tuple mDestination;
  uint64_t mArrivalMs = 0;
  // True while encode may hand out mBuffer unchanged.
  bool mRawValid = false;
  Data mBuffer;
  Data mEncodedAhead;  // see encodeAhead
  RequestLine* mRequestLine = nullptr;
  StatusLine* mStatusLine = nullptr;
  std::array<ParserContainerBase*, Headers::MAX_HEADERS> mHeaders{};
  std::pmr::vector<Extension> mExtensions;
  // Order of first appearance: header type, or -1 - index into mExtensions.
  std::pmr::vector<int> mOrder;
  HeaderFieldValue mBody;
  mutable std::unique_ptr<Contents> mContents;
  mutable Data mTransactionId;
  // Receives writes to extension headers whose names are refused.
  std::unique_ptr<ParserContainer<StringCategory>> mDiscarded;
};

}  // namespace resip
