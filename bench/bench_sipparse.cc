// SIP message parse and parse+encode, side by side with libosip2 and
// sofia-sip on the same messages in the same process.
//
//   bench_sipparse                      Google Benchmark run (time, allocations)
//   bench_sipparse --count NAME N [parse]
//                                       runs one parser N times (parse+encode,
//                                       or parse only), for callgrind:
//     valgrind --tool=callgrind --toggle-collect='*ParseEncode*'
//              bench_sipparse --count velto-invite 1000
//     valgrind --tool=callgrind --toggle-collect='*ParseOnly*'
//              bench_sipparse --count velto-invite 1000 parse
#include <benchmark/benchmark.h>
#include <osipparser2/osip_message.h>
#include <osipparser2/osip_parser.h>
#include <sofia-sip/msg.h>
#include <sofia-sip/sip_header.h>
#include <sofia-sip/su_alloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rutil/Logger.hxx"
#include "stack/SipMessage.hxx"

// Allocation counting: every malloc in the process (operator new included)
// passes here while a benchmark iteration runs.
extern "C" {
// glibc's own entry points behind the public names. The replacements below must forward here,
// because calling malloc from inside malloc would recurse without end.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void __libc_free(void* pointer);
}

namespace {
// Running total of malloc, calloc and realloc calls in the whole process, from whichever thread.
// It only grows, since frees are not subtracted, so readers take the difference of two loads. Its
// constant initialisation makes it usable for allocations made before main. Relaxed order is
// enough because no other data is published through it.
std::atomic<long> gAllocations{0};
}

extern "C" void* malloc(size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
// Both factors go on unmultiplied, so that libc keeps its own check for an overflowing product.
extern "C" void* calloc(size_t count, size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
// Counts as one allocation however libc serves it, even when the block grows in place and nothing
// new is handed out.
extern "C" void* realloc(void* pointer, size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(pointer, size);
}
// Not counted: the figures are about allocations made, not memory still held.
extern "C" void free(void* pointer) {
  __libc_free(pointer);
}

namespace {

// One message under test. The name is matched by --count and becomes part of the benchmark names;
// the text is the exact bytes handed to the parsers.
struct Sample {
  const char* name;
  std::string text;
};

// Turns the bare newlines of the literals into the line ends SIP requires, so "a\nb\n" (4
// characters) becomes 6. The input must not hold carriage returns already, or they would be
// doubled.
std::string crlf(const char* lines) {
  std::string out;
  for (const char* p = lines; *p; ++p) {
    if (*p == '\n') {
      out += "\r\n";
    } else {
      out += *p;
    }
  }
  return out;
}

// Appends the length header, the blank line and the body to a head that must end in a newline and
// have no blank line of its own. The length is taken after the line ends are expanded: the NOTIFY
// body "SIP/2.0 200 OK\n" is 15 characters in the source and is announced as 16.
std::string withSdp(const char* head, const char* sdp) {
  std::string body = crlf(sdp);
  std::string text = crlf(head);
  text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return text;
}

// Built on the first call and kept until exit, like the other samples, so the registered
// benchmarks can hold plain pointers to it.
const Sample& registerSample() {
  static const Sample sample{
      "register",
      crlf("REGISTER sip:sip.example.com SIP/2.0\n"
           "Via: SIP/2.0/UDP 192.0.2.10:5060;rport;branch=z9hG4bK.8b2a1f3c9d\n"
           "Max-Forwards: 70\n"
           "From: \"Alice\" <sip:alice@sip.example.com>;tag=a73kszlfl\n"
           "To: \"Alice\" <sip:alice@sip.example.com>\n"
           "Call-ID: 1j9FpLxk3uxtm8tn@192.0.2.10\n"
           "CSeq: 2 REGISTER\n"
           "Contact: "
           "<sip:alice@192.0.2.10:5060;transport=udp>;expires=3600;+sip.instance=\"<urn:uuid:"
           "4e0b0a3c-1f55-4c8e-9d1e-0f4b8a3e2c11>\"\n"
           "Authorization: Digest username=\"alice\", realm=\"sip.example.com\", "
           "nonce=\"1702719876:2d3f6a9c8e7b6a5d4c3b2a19\", uri=\"sip:sip.example.com\", "
           "response=\"6629fae49393a05397450978507c4ef1\", algorithm=MD5, cnonce=\"0a4f113b\", "
           "qop=auth, nc=00000001\n"
           "Allow: INVITE, ACK, CANCEL, OPTIONS, BYE, REFER, NOTIFY, MESSAGE, SUBSCRIBE, INFO\n"
           "User-Agent: Velto/0.1\n"
           "Expires: 3600\n"
           "Content-Length: 0\n"
           "\n")};
  return sample;
}

// A request with a body: the only sample whose SDP makes up a large part of the bytes.
const Sample& inviteSample() {
  static const Sample sample{
      "invite",
      withSdp("INVITE sip:bob@biloxi.example.com SIP/2.0\n"
              "Via: SIP/2.0/UDP pc33.atlanta.example.com:5060;branch=z9hG4bK776asdhds;rport\n"
              "Max-Forwards: 70\n"
              "To: \"Bob\" <sip:bob@biloxi.example.com>\n"
              "From: \"Alice\" <sip:alice@atlanta.example.com>;tag=1928301774\n"
              "Call-ID: a84b4c76e66710@pc33.atlanta.example.com\n"
              "CSeq: 314159 INVITE\n"
              "Contact: <sip:alice@pc33.atlanta.example.com:5060;transport=udp>\n"
              "Allow: INVITE, ACK, CANCEL, OPTIONS, BYE, REFER, NOTIFY, MESSAGE, INFO, UPDATE\n"
              "Supported: replaces, timer\n"
              "User-Agent: Velto/0.1\n"
              "Content-Type: application/sdp\n",
              "v=0\n"
              "o=alice 2890844526 2890844526 IN IP4 pc33.atlanta.example.com\n"
              "s=-\n"
              "c=IN IP4 192.0.2.101\n"
              "t=0 0\n"
              "m=audio 49172 RTP/AVP 0 8 101\n"
              "a=rtpmap:0 PCMU/8000\n"
              "a=rtpmap:8 PCMA/8000\n"
              "a=rtpmap:101 telephone-event/8000\n"
              "a=fmtp:101 0-15\n"
              "a=ptime:20\n"
              "a=sendrecv\n"
              "m=video 51372 RTP/AVP 96\n"
              "a=rtpmap:96 H264/90000\n"
              "a=fmtp:96 profile-level-id=42e01f;packetization-mode=1\n"
              "a=sendrecv\n")};
  return sample;
}

// The only response and the only sample without Max-Forwards, which sends veltoParseEncode down
// its other branch. It also repeats Via on three lines and puts two Record-Route values on one.
const Sample& okSample() {
  static const Sample sample{
      "ok",
      crlf("SIP/2.0 200 OK\n"
           "Via: SIP/2.0/UDP "
           "server10.biloxi.example.com;branch=z9hG4bK4b43c2ff8.1;received=192.0.2.3\n"
           "Via: SIP/2.0/UDP "
           "bigbox3.site3.atlanta.example.com;branch=z9hG4bK77ef4c2312983.1;received=192.0.2.2\n"
           "Via: SIP/2.0/UDP pc33.atlanta.example.com;branch=z9hG4bK776asdhds;received=192.0.2.1\n"
           "Record-Route: <sip:server10.biloxi.example.com;lr>, "
           "<sip:bigbox3.site3.atlanta.example.com;lr>\n"
           "To: Bob <sip:bob@biloxi.example.com>;tag=a6c85cf\n"
           "From: Alice <sip:alice@atlanta.example.com>;tag=1928301774\n"
           "Call-ID: a84b4c76e66710@pc33.atlanta.example.com\n"
           "CSeq: 314159 INVITE\n"
           "Contact: <sip:bob@192.0.2.4>\n"
           "Content-Length: 0\n"
           "\n")};
  return sample;
}

const Sample& notifySample() {
  static const Sample sample{"notify",
                             withSdp("NOTIFY sip:alice@192.0.2.10:5060 SIP/2.0\n"
                                     "Via: SIP/2.0/TCP proxy.example.com;branch=z9hG4bKnashds8\n"
                                     "Max-Forwards: 70\n"
                                     "To: <sip:alice@example.com>;tag=4442\n"
                                     "From: <sip:bob@example.com>;tag=5678\n"
                                     "Call-ID: 9f8e7d6c5b4a@192.0.2.10\n"
                                     "CSeq: 3 NOTIFY\n"
                                     "Contact: <sip:bob@192.0.2.4;transport=tcp>\n"
                                     "Event: refer;id=93809824\n"
                                     "Subscription-State: active;expires=60\n"
                                     "Content-Type: message/sipfrag;version=2.0\n",
                                     "SIP/2.0 200 OK\n")};
  return sample;
}

// Exact match on the sample's name; null when there is none, which countMode reports as an error.
const Sample* sampleByName(const std::string& name) {
  for (const Sample* sample : {&registerSample(), &inviteSample(), &okSample(), &notifySample()}) {
    if (name == sample->name) {
      return sample;
    }
  }
  return nullptr;
}

// --- The three parsers, each as one call (the unit callgrind counts) ---

__attribute__((noinline)) size_t veltoParseOnly(const std::string& text) {
  // Share makes the Data refer to the bytes of text without copying them, so text must outlive
  // msg. It does here, as msg dies when the function returns.
  auto msg = resip::SipMessage::make(resip::Data(resip::Data::Share, text.data(),
                                                 static_cast<resip::Data::size_type>(text.size())),
                                     true);
  // The stack otherwise parses a header only when it is first accessed, which would leave most of
  // the work out of the measurement.
  msg->parseAllHeaders();
  // Read through the const accessors: a read must not mark the message changed.
  const resip::SipMessage& received = *msg;
  return received.header(resip::h_CSeq).sequence();
}

// Parses every header, changes Max-Forwards as a proxy would, encodes.
__attribute__((noinline)) size_t veltoParseEncode(const std::string& text) {
  auto msg = resip::SipMessage::make(resip::Data(resip::Data::Share, text.data(),
                                                 static_cast<resip::Data::size_type>(text.size())),
                                     true);
  msg->parseAllHeaders();
  // Both branches go through a non-const accessor, so the message counts as changed before it is
  // encoded. A request's 70 becomes 69; the "ok" sample has no such header, so its CSeq number is
  // touched by adding 0 and stays 314159.
  if (msg->exists(resip::h_MaxForwards)) {
    --msg->header(resip::h_MaxForwards).value();
  } else {
    msg->header(resip::h_CSeq).sequence() += 0;
  }
  resip::Data out;
  msg->encode(out);
  return out.size();
}

// Kept out of line, like the other runners, so that it remains a function of its own whose name
// callgrind's toggle patterns can match.
__attribute__((noinline)) size_t osipParseOnly(const std::string& text) {
  osip_message_t* msg = nullptr;
  osip_message_init(&msg);
  osip_message_parse(msg, text.data(), text.size());
  // Read before the free below, since the header belongs to the message. The result is 1 when a
  // CSeq was found and 0 otherwise.
  size_t result = msg->cseq != nullptr;
  osip_message_free(msg);
  return result;
}

__attribute__((noinline)) size_t osipParseEncode(const std::string& text) {
  osip_message_t* msg = nullptr;
  osip_message_init(&msg);
  osip_message_parse(msg, text.data(), text.size());
  // Marks the message as changed, so that osip_message_to_str builds the text from the parsed
  // fields instead of returning a stored copy.
  osip_message_force_update(msg);
  char* out = nullptr;
  size_t length = 0;
  osip_message_to_str(msg, &out, &length);
  // The text is a separate allocation that the caller owns, so freeing the message would not
  // release it.
  osip_free(out);
  osip_message_free(msg);
  return length;
}

__attribute__((noinline)) size_t sofiaParseOnly(const std::string& text) {
  msg_t* msg = msg_make(sip_default_mclass(), 0, text.data(), static_cast<ssize_t>(text.size()));
  size_t result = msg != nullptr;
  msg_destroy(msg);
  return result;
}

__attribute__((noinline)) size_t sofiaParseEncode(const std::string& text) {
  msg_t* msg = msg_make(sip_default_mclass(), 0, text.data(), static_cast<ssize_t>(text.size()));
  size_t length = 0;
  // The text is allocated from the message's home, so there is no separate free, and it must not
  // be used after msg_destroy. Only its length leaves the function.
  char* out = msg_as_string(msg_home(msg), msg, nullptr, 0, &length);
  (void)out;  // freed with the message's home
  msg_destroy(msg);
  return length;
}

using Runner = size_t (*)(const std::string&);

// The name must not contain a dash, because countMode splits its argument at the first one.
struct Parser {
  const char* name;
  Runner parseOnly;
  Runner parseEncode;
};

const Parser kParsers[] = {
    {"velto", veltoParseOnly, veltoParseEncode},
    {"osip", osipParseOnly, osipParseEncode},
    {"sofia", sofiaParseOnly, sofiaParseEncode},
};

void runBenchmark(benchmark::State& state, Runner runner, const Sample* sample) {
  // Taken before the loop without a warm-up call, unlike in countMode, so one-time allocations of
  // a first call are spread over the iterations.
  long allocationsBefore = gAllocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(runner(sample->text));
  }
  // Average per iteration: 1200 calls over 100 iterations give 12. The counter covers the whole
  // process, so work on another thread would be included.
  state.counters["allocs"] = static_cast<double>(gAllocations.load() - allocationsBefore) /
                             static_cast<double>(state.iterations());
  state.counters["bytes"] = static_cast<double>(sample->text.size());
  state.SetItemsProcessed(state.iterations());
}

// Registers 4 samples times 3 parsers times 2 modes, 24 benchmarks, with names such as
// parse/invite/velto. The lambdas run after this function has returned, so they capture the
// function pointer by value and a pointer to a static sample.
void registerBenchmarks() {
  for (const Sample* sample : {&registerSample(), &inviteSample(), &okSample(), &notifySample()}) {
    for (const Parser& parser : kParsers) {
      benchmark::RegisterBenchmark(
          (std::string("parse/") + sample->name + "/" + parser.name).c_str(),
          [runner = parser.parseOnly, sample](benchmark::State& state) {
            runBenchmark(state, runner, sample);
          });
      benchmark::RegisterBenchmark(
          (std::string("parse_encode/") + sample->name + "/" + parser.name).c_str(),
          [runner = parser.parseEncode, sample](benchmark::State& state) {
            runBenchmark(state, runner, sample);
          });
    }
  }
}

// --count PARSER-SAMPLE N [parse]: N runs, then the allocations per run.
int countMode(const std::string& which, int count, bool parseOnly) {
  std::string::size_type dash = which.find('-');
  // For "velto-invite" the dash is at 5 and the sample name starts at 6. Without a dash, npos + 1
  // wraps to 0 and the whole string is looked up, which does not throw; the check below then
  // rejects it.
  const Sample* sample = sampleByName(which.substr(dash + 1));
  const Parser* parser = nullptr;
  for (const Parser& candidate : kParsers) {
    // Compares the whole part before the dash with the whole name, so a prefix such as "vel" does
    // not match "velto".
    if (which.compare(0, dash, candidate.name) == 0) {
      parser = &candidate;
    }
  }
  if (dash == std::string::npos || sample == nullptr || parser == nullptr) {
    fprintf(stderr, "unknown parser or sample: %s\n", which.c_str());
    return 2;
  }
  Runner runner = parseOnly ? parser->parseOnly : parser->parseEncode;
  runner(sample->text);  // warm-up: one-time tables
  // Read after the warm-up, so that only the counted runs enter the average.
  long before = gAllocations.load();
  for (int i = 0; i < count; ++i) {
    benchmark::DoNotOptimize(runner(sample->text));
  }
  // The counter is loaded while the arguments are evaluated, before printf itself can allocate.
  printf("%s: %zu bytes, %.2f allocations per %s\n", which.c_str(), sample->text.size(),
         static_cast<double>(gAllocations.load() - before) / count,
         parseOnly ? "parse" : "parse+encode");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  resip::stackLogLevel = resip::Log::None;
  // Sets up libosip2's parser tables, which must be done before the first osip_message_parse; both
  // modes below depend on it.
  parser_init();
  // Other argument counts or a different first word fall through to Google Benchmark. A fifth
  // argument other than "parse" still selects parse+encode.
  if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--count") {
    return countMode(argv[2], atoi(argv[3]), argc == 5 && std::string(argv[4]) == "parse");
  }
  registerBenchmarks();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
