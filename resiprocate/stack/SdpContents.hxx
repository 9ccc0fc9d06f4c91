#ifndef RESIP_SDPCONTENTS_HXX
#define RESIP_SDPCONTENTS_HXX

// The SDP body (RFC 4566) of SIP messages: a session with its media
// descriptions, where every codec keeps the RTCP feedback values
// (RFC 4585 a=rtcp-fb) that apply to it.
//
// A body, its session and its media are not locked: one thread at a time
// uses a given body (the SIP processing thread, or the media library's
// thread while a pending local description is completed).

#include <cstdint>
#include <list>
#include <ostream>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rutil/Data.hxx"
#include "rutil/ParseBuffer.hxx"
#include "stack/Contents.hxx"
#include "stack/HeaderFieldValue.hxx"
#include "stack/Mime.hxx"

namespace resip {

// The a= lines of one level (session or medium), in line order and indexed
// by key.
class AttributeHelper {
 public:
  AttributeHelper() = default;
  AttributeHelper(const AttributeHelper& rhs) = default;
  AttributeHelper& operator=(const AttributeHelper& rhs) = default;

  bool exists(const Data& key) const;
  // An empty list when the key is absent.
  const std::list<Data>& getValues(const Data& key) const;
  // An empty value makes a flag attribute.
  void addAttribute(const Data& key, const Data& value = Data::Empty);
  void clearAttribute(const Data& key);

  void parse(ParseBuffer& pb);
  std::ostream& encode(std::ostream& s) const;

 private:
  std::list<std::pair<Data, Data>> mAttributeList;
  std::unordered_map<Data, std::list<Data>> mAttributes;
};

// The body for application/sdp. A received body is parsed on the first
// access to its session; until the session is accessed for writing it encodes
// as the text it arrived as.
class SdpContents : public Contents {
 public:
  enum AddrType { OtherAddrType = 0, IP4 = 1, IP6 = 2 };

  class Session {
   public:
    class Medium;

    class Codec {
     public:
      Codec();
      Codec(const Data& name, int payloadType, unsigned long rate = 8000);
      Codec(const Data& name, unsigned long rate, const Data& parameters = Data::Empty,
            const Data& encodingParameters = Data::Empty);

      const Data& getName() const { return mName; }
      unsigned long getRate() const { return mRate; }
      int payloadType() const { return mPayloadType; }
      int& payloadType() { return mPayloadType; }
      const Data& parameters() const { return mParameters; }
      Data& parameters() { return mParameters; }
      const Data& encodingParameters() const { return mEncodingParameters; }
      Data& encodingParameters() { return mEncodingParameters; }
      const std::vector<Data>& rtcpFb() const { return mRtcpFb; }
      std::vector<Data>& rtcpFb() { return mRtcpFb; }

      // Reads an a=rtpmap value behind its payload number, then takes the
      // medium's a=fmtp and a=rtcp-fb values for that payload.
      void parse(ParseBuffer& pb, const Medium& medium, int payloadType);
      void assignFormatParameters(const Medium& medium);
      void assignRtcpFb(const Medium& medium);

      // Name ignoring case, rate, and encoding parameters (an empty one
      // equals "1").
      bool operator==(const Codec& rhs) const;
      bool operator!=(const Codec& rhs) const { return !(*this == rhs); }

      // The static payload types of RFC 3551, built on first use.
      static const std::unordered_map<int, Codec>& staticPayloadCodecs();

      static const Codec Empty;
      static const Codec ULaw_8000;
      static const Codec GSM_8000;
      static const Codec G723_8000;
      static const Codec ALaw_8000;
      static const Codec G722_8000;
      static const Codec CN;
      static const Codec G729_8000;
      static const Codec H263;
      static const Codec TelephoneEvent;
      static const Codec FrfDialedDigit;

     private:
      Data mName;
      unsigned long mRate;
      int mPayloadType;
      Data mParameters;
      std::vector<Data> mRtcpFb;
      Data mEncodingParameters;
    };

    class Direction {
     public:
      const Data& name() const { return mName; }
      bool send() const { return mSend; }
      bool recv() const { return mRecv; }
      bool operator==(const Direction& rhs) const { return mName == rhs.mName; }
      bool operator!=(const Direction& rhs) const { return !(*this == rhs); }

      static const Direction INACTIVE;
      static const Direction SENDONLY;
      static const Direction RECVONLY;
      static const Direction SENDRECV;
      // SENDRECV, RECVONLY, SENDONLY, INACTIVE: the order directions are
      // looked for.
      static const std::vector<const Direction*>& ordered();
      static bool isDirectionName(const Data& name);

     private:
      Direction(const char* name, bool send, bool recv);

      Data mName;
      bool mSend;
      bool mRecv;
    };

    class Origin {
     public:
      Origin();
      Origin(const Data& user, uint64_t sessionId, uint64_t version, AddrType addrType,
             const Data& address);

      const Data& user() const { return mUser; }
      Data& user() { return mUser; }
      uint64_t getSessionId() const { return mSessionId; }
      void setSessionId(uint64_t sessionId) { mSessionId = sessionId; }
      uint64_t getVersion() const { return mVersion; }
      void setVersion(uint64_t version) { mVersion = version; }
      AddrType getAddressType() const { return mAddrType; }
      const Data& getAddress() const { return mAddress; }
      void setAddress(const Data& address, AddrType addrType = IP4);

      void parse(ParseBuffer& pb);
      std::ostream& encode(std::ostream& s) const;

     private:
      Data mUser;
      uint64_t mSessionId;
      uint64_t mVersion;
      AddrType mAddrType;
      Data mAddress;
    };

    // An e= or p= line: the address (or number) and its free text.
    class Contact {
     public:
      Contact() = default;
      Contact(const Data& address, const Data& freeText);

      const Data& getAddress() const { return mAddress; }
      const Data& getFreeText() const { return mFreeText; }

      void parse(ParseBuffer& pb, char letter);
      std::ostream& encode(std::ostream& s, char letter) const;

     private:
      Data mAddress;
      Data mFreeText;
    };

    class Email : public Contact {
     public:
      using Contact::Contact;
      void parse(ParseBuffer& pb) { Contact::parse(pb, 'e'); }
      std::ostream& encode(std::ostream& s) const { return Contact::encode(s, 'e'); }
    };

    class Phone : public Contact {
     public:
      using Contact::Contact;
      void parse(ParseBuffer& pb) { Contact::parse(pb, 'p'); }
      std::ostream& encode(std::ostream& s) const { return Contact::encode(s, 'p'); }
    };

    class Connection {
     public:
      Connection();
      Connection(AddrType addrType, const Data& address, unsigned long ttl = 0);

      AddrType getAddressType() const { return mAddrType; }
      const Data& getAddress() const { return mAddress; }
      void setAddress(const Data& address, AddrType addrType = IP4);
      unsigned long ttl() const { return mTTL; }
      unsigned long& ttl() { return mTTL; }

      // Reads "c=IN type address[/ttl]" and stops in front of a further
      // "/count" (any "/" after an address that is not IP4); true when the
      // line goes on with such a count.
      bool parseUpToCount(ParseBuffer& pb);
      std::ostream& encode(std::ostream& s) const;

     private:
      AddrType mAddrType;
      Data mAddress;
      unsigned long mTTL;
    };

    class Bandwidth {
     public:
      Bandwidth();
      Bandwidth(const Data& modifier, unsigned long kbPerSecond);

      const Data& modifier() const { return mModifier; }
      Data& modifier() { return mModifier; }
      unsigned long kbPerSecond() const { return mKbPerSecond; }
      unsigned long& kbPerSecond() { return mKbPerSecond; }

      void parse(ParseBuffer& pb);
      std::ostream& encode(std::ostream& s) const;

     private:
      Data mModifier;
      unsigned long mKbPerSecond;
    };

    class Time {
     public:
      // One r= line in seconds; offsets are 64-bit so any typed time keeps
      // its value.
      class Repeat {
       public:
        Repeat();
        Repeat(unsigned long interval, unsigned long duration, std::list<int64_t> offsets);

        unsigned long getInterval() const { return mInterval; }
        unsigned long getDuration() const { return mDuration; }
        const std::list<int64_t>& getOffsets() const { return mOffsets; }

        void parse(ParseBuffer& pb);
        std::ostream& encode(std::ostream& s) const;

       private:
        uint32_t mInterval;
        uint32_t mDuration;
        std::list<int64_t> mOffsets;
      };

      Time();
      Time(uint64_t start, uint64_t stop);

      uint64_t getStart() const { return mStart; }
      uint64_t getStop() const { return mStop; }
      const std::list<Repeat>& getRepeats() const { return mRepeats; }
      void addRepeat(const Repeat& repeat) { mRepeats.push_back(repeat); }

      void parse(ParseBuffer& pb);
      std::ostream& encode(std::ostream& s) const;

     private:
      uint64_t mStart;
      uint64_t mStop;
      std::list<Repeat> mRepeats;
    };

    class Timezones {
     public:
      // NTP adjustment times pass 2^31, hence 64 bits.
      class Adjustment {
       public:
        Adjustment(uint64_t time, int offset) : time(time), offset(offset) {}
        uint64_t time;
        int offset;
      };

      const std::list<Adjustment>& getAdjustments() const { return mAdjustments; }
      void addAdjustment(const Adjustment& adjustment) { mAdjustments.push_back(adjustment); }

      void parse(ParseBuffer& pb);
      std::ostream& encode(std::ostream& s) const;

     private:
      std::list<Adjustment> mAdjustments;
    };

    class Encryption {
     public:
      enum KeyType { NoEncryption = 0, Prompt, Clear, Base64, UriKey };

      Encryption();
      Encryption(KeyType method, const Data& key);

      KeyType getMethod() const { return mMethod; }
      KeyType& method() { return mMethod; }
      const Data& getKey() const { return mKey; }
      void setKey(const Data& key) { mKey = key; }

      void parse(ParseBuffer& pb);
      std::ostream& encode(std::ostream& s) const;

     private:
      KeyType mMethod;
      Data mKey;
    };

    class Medium {
     public:
      Medium();
      Medium(const Data& name, int port, unsigned long multicast, const Data& protocol);
      // Copies leave the session pointer null: the session that takes a
      // medium in points it at itself.
      Medium(const Medium& rhs);
      Medium& operator=(const Medium& rhs);

      const Data& name() const { return mName; }
      Data& name() { return mName; }
      int port() const { return mPort; }
      int& port() { return mPort; }
      void setPort(int port) { mPort = port; }
      uint64_t multicast() const { return mMulticast; }
      uint64_t& multicast() { return mMulticast; }
      const Data& protocol() const { return mProtocol; }
      Data& protocol() { return mProtocol; }
      void setProtocol(const Data& protocol) { mProtocol = protocol; }
      const std::list<Data>& getFormats() const { return mFormats; }
      void addFormat(const Data& format) { mFormats.push_back(format); }
      const Data& transport() const { return mTransport; }
      Data& transport() { return mTransport; }
      const Data& information() const { return mInformation; }
      Data& information() { return mInformation; }
      const std::list<Connection>& getConnections() const { return mConnections; }
      std::list<Connection>& getConnections() { return mConnections; }
      // The medium's connections, else the session's when it has an address.
      std::list<Connection> getMediumConnections() const;
      void setConnection(const Connection& connection);
      void addConnection(const Connection& connection) { mConnections.push_back(connection); }
      const std::list<Bandwidth>& bandwidths() const { return mBandwidths; }
      std::list<Bandwidth>& bandwidths() { return mBandwidths; }
      void setBandwidth(const Bandwidth& bandwidth);
      void addBandwidth(const Bandwidth& bandwidth) { mBandwidths.push_back(bandwidth); }
      const Encryption& encryption() const { return mEncryption; }
      Encryption& encryption() { return mEncryption; }

      // The medium's own attribute, else the session's. A direction name is
      // not taken from the session when the medium states its own direction.
      bool exists(const Data& key) const;
      const std::list<Data>& getValues(const Data& key) const;
      void addAttribute(const Data& key, const Data& value = Data::Empty);
      void clearAttribute(const Data& key);

      // Builds the codecs from the formats and a=rtpmap/fmtp/rtcp-fb once.
      std::list<Codec>& codecs();
      const std::list<Codec>& codecs() const;
      void addCodec(const Codec& codec);
      void clearCodecs();
      // The medium's own direction, else the session's (or defaultDirection
      // without a session).
      const Direction& getDirection(const Direction& defaultDirection = Direction::SENDRECV) const;

      // The session that holds this medium; null for a detached copy.
      const Session* session() const { return mSession; }

      void parse(ParseBuffer& pb);
      std::ostream& encode(std::ostream& s) const;

     private:
      friend class Session;
      void setSession(Session* session) { mSession = session; }
      void buildCodecs();
      bool ownsDirection() const;
      void appendCodecForFormat(const Data& format);
      void parseConnectionLine(ParseBuffer& pb);
      void expandConnection(ParseBuffer& pb, const Connection& connection, unsigned count);

      Session* mSession;
      Data mName;
      int mPort;
      uint64_t mMulticast;
      Data mProtocol;
      std::list<Data> mFormats;
      std::list<Codec> mCodecs;
      Data mTransport;
      Data mInformation;
      std::list<Connection> mConnections;
      std::list<Bandwidth> mBandwidths;
      Encryption mEncryption;
      AttributeHelper mAttributeHelper;
      bool mRtpMapDone;
      std::unordered_map<int, Codec> mRtpMap;
    };

    typedef std::list<Medium> MediumContainer;

    Session();
    Session(int version, const Origin& origin, const Data& name);
    Session(const Session& rhs);
    Session& operator=(const Session& rhs);

    int version() const { return mVersion; }
    int& version() { return mVersion; }
    const Origin& origin() const { return mOrigin; }
    Origin& origin() { return mOrigin; }
    const Data& name() const { return mName; }
    Data& name() { return mName; }
    const MediumContainer& media() const { return mMedia; }
    MediumContainer& media() { return mMedia; }
    const Data& information() const { return mInformation; }
    Data& information() { return mInformation; }
    // The u= text; kept as written (web and other URIs alike).
    const Data& uri() const { return mUri; }
    Data& uri() { return mUri; }
    const std::list<Email>& getEmails() const { return mEmails; }
    void addEmail(const Email& email) { mEmails.push_back(email); }
    const std::list<Phone>& getPhones() const { return mPhones; }
    void addPhone(const Phone& phone) { mPhones.push_back(phone); }
    const Connection& connection() const { return mConnection; }
    Connection& connection() { return mConnection; }
    const std::list<Bandwidth>& bandwidths() const { return mBandwidths; }
    std::list<Bandwidth>& bandwidths() { return mBandwidths; }
    const std::list<Time>& getTimes() const { return mTimes; }
    std::list<Time>& getTimes() { return mTimes; }
    void addTime(const Time& time) { mTimes.push_back(time); }
    const Timezones& getZones() const { return mTimezones; }
    Timezones& getZones() { return mTimezones; }
    const Encryption& encryption() const { return mEncryption; }
    Encryption& encryption() { return mEncryption; }

    Medium& addMedium(const Medium& medium);
    bool exists(const Data& key) const;
    const std::list<Data>& getValues(const Data& key) const;
    void addAttribute(const Data& key, const Data& value = Data::Empty);
    void clearAttribute(const Data& key);
    // The session's own direction attribute, else SENDRECV.
    const Direction& getDirection() const;

    void parse(ParseBuffer& pb);
    std::ostream& encode(std::ostream& s) const;

   private:
    void pointMediaAtThis();
    void resetMediaCodecs();
    void parseContacts(ParseBuffer& pb);
    void parseTimes(ParseBuffer& pb);
    void encodeContacts(std::ostream& s) const;
    void encodeTimes(std::ostream& s) const;

    int mVersion;
    Origin mOrigin;
    Data mName;
    MediumContainer mMedia;
    Data mInformation;
    Data mUri;
    std::list<Email> mEmails;
    std::list<Phone> mPhones;
    Connection mConnection;
    std::list<Bandwidth> mBandwidths;
    std::list<Time> mTimes;
    Timezones mTimezones;
    Encryption mEncryption;
    AttributeHelper mAttributeHelper;
  };

  // An empty body with a default session, printed from its model.
  SdpContents();
  // A received body over hfv's bytes, which must outlive it (a copy owns
  // its text).
  SdpContents(const HeaderFieldValue& hfv, const Mime& contentType);
  SdpContents(const SdpContents& rhs) = default;
  SdpContents& operator=(const SdpContents& rhs) = default;
  ~SdpContents() override = default;

  std::unique_ptr<Contents> clone() const override;
  static const Mime& getStaticType();
  // Registers the body for application/sdp, once per process.
  static bool init();

  // Read access parses on first use (ParseException on malformed text).
  const Session& session() const;
  // Write access parses as well and makes the body print from its model.
  Session& session();

  static const SdpContents Empty;

 protected:
  void parse(ParseBuffer& pb) override;
  std::ostream& encodeParsed(std::ostream& s) const override;

 private:
  Session mSession;
};

// Every unit that sees the body registers it before main().
[[maybe_unused]] static const bool invokeSdpContentsInit = SdpContents::init();

std::ostream& operator<<(std::ostream& s, const SdpContents::Session::Codec& codec);

}  // namespace resip

#endif
