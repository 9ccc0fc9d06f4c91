/*
 * Checks how URIs and name-addr values are taken apart, refused, compared and written back. Most
 * tests are tables of texts with the parts expected from them. Malformed text makes construction
 * throw ParseException, so a finished object can be read without further checks. An untouched URI
 * is written back exactly as received, while changing a part through its accessor makes it encode
 * anew, with escapes and brackets added where needed.
 */
#include "stack/Uri.hxx"

#include <gtest/gtest.h>

#include "stack/NameAddr.hxx"

using namespace resip;

TEST(UriTest, ParsesTheParts) {
  const Uri uri("sips:alice:secret@[2001:db8::1]:5061;transport=tcp;lr;x=y?subject=hi");
  EXPECT_EQ(uri.scheme(), "sips");
  EXPECT_EQ(uri.user(), "alice");
  EXPECT_EQ(uri.password(), "secret");
  EXPECT_EQ(uri.host(), "2001:db8::1");
  EXPECT_EQ(uri.port(), 5061);
  EXPECT_EQ(uri.param(p_transport), "tcp");
  EXPECT_TRUE(uri.exists(p_lr));
  // The URI has a small x; extension parameter names match in any case.
  EXPECT_EQ(uri.param(ExtensionParameter("X")), "y");
  EXPECT_EQ(uri.embeddedHeadersText(), "subject=hi");
  // The address of record leaves out the password and the parameters, keeps the port, and puts
  // back the brackets that host() had stripped.
  EXPECT_EQ(uri.getAor(), "alice@[2001:db8::1]:5061");
  EXPECT_EQ(uri.getAorNoPort(), "alice@[2001:db8::1]");

  const Uri tel("tel:+1-201-555-0123;phone-context=example.com");
  EXPECT_EQ(tel.user(), "+1-201-555-0123");
  EXPECT_EQ(tel.param(p_phoneContext), "example.com");
  // Outside the sip and tel schemes nothing is split up; all that follows the first colon is the
  // opaque part.
  const Uri other("urn:service:sos");
  EXPECT_EQ(other.opaque(), "service:sos");
  EXPECT_FALSE(other.isSipScheme());
}

TEST(UriTest, SipSchemeMatchesInAnyCaseOnly) {
  // The refused schemes are near misses: one letter too many, one too few, and one wrong in the
  // middle. Their text is not split, which is why user() stays empty.
  struct Case {
    const char* text;
    bool sip;
  } cases[] = {{"SIP:bob@host", true},  {"sIp:bob@host", true},   {"Sips:bob@host", true},
               {"sIpS:bob@host", true}, {"sipx:bob@host", false}, {"si:bob@host", false},
               {"sop:bob@host", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Uri uri(c.text);
    EXPECT_EQ(uri.isSipScheme(), c.sip);
    EXPECT_EQ(uri.user().empty(), !c.sip);
  }
}

TEST(UriTest, RefusesMalformedUris) {
  // Among the faults are a missing host, a port above 65535, a bracket left open, a parameter
  // without a name and a number that is not one. Opaque text may hold neither control characters
  // nor angle brackets.
  for (const char* text :
       {"", "sip:", "1sip:host", "sip:user@", "sip:host:99999", "sip:host:x", "sip:[2001:db8:::1]",
        "sip:[::1", "sip:ho st", "sip:host;=v", "sip:host;expires=abc", "urn:a\x01b", "urn:<x>"}) {
    EXPECT_THROW(Uri{Data(text)}, ParseException) << text;
  }
}

TEST(UriTest, UserInfoForms) {
  // The first colon ends the user, so a:b:c gives user a and password b:c. Before the @, the
  // characters ; and ? belong to the user and start no parameters or headers. Escapes stay as
  // received, and an empty user is accepted.
  struct Case {
    const char* text;
    const char* user;
    const char* password;
  } cases[] = {
      {"sip:a:p@h", "a", "p"},
      {"sip:a:@h", "a", ""},
      {"sip::p@h", "", "p"},
      {"sip:a:b:c@h", "a", "b:c"},
      {"sip:a;b?c@h;x=1", "a;b?c", ""},
      {"sip:%61b@h", "%61b", ""},
      {"sip:h;maddr=x", "", ""},
      {"sip:@h", "", ""},
      {"sip:a@h:5060;lr", "a", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Uri uri(c.text);
    EXPECT_EQ(uri.user(), c.user);
    EXPECT_EQ(uri.password(), c.password);
    EXPECT_EQ(uri.host(), "h");
    // A copy must carry the password too and compare equal for each of these forms.
    const Uri copy(uri);
    EXPECT_EQ(copy.password(), c.password);
    EXPECT_TRUE(copy == uri);
  }
  for (const char* text : {"sip:a b@h", "sip:a<b@h", "sip:a\"b:p@h", "sip:a@b@h"}) {
    EXPECT_THROW(Uri{Data(text)}, ParseException) << text;
  }
}

TEST(UriTest, Ports) {
  // The value is limited, not the number of digits: a long row of zeros before 5060 is fine, while
  // 65536 is refused. 4294967296 is 2 to the 32nd and would become 0 in 32-bit arithmetic. An
  // explicit 0 is accepted, but a colon without digits is not.
  struct Case {
    const char* text;
    int port;  // -1: refused
  } cases[] = {
      {"sip:h:5060", 5060},     {"sip:h:5060;lr", 5060},
      {"sip:h:1", 1},           {"sip:h:65535", 65535},
      {"sip:h:05060", 5060},    {"sip:h:000000000000000000000005060", 5060},
      {"sip:h:65536", -1},      {"sip:h:99999", -1},
      {"sip:h:123456", -1},     {"sip:h:4294967296", -1},
      {"sip:h:", -1},           {"sip:h:50x", -1},
      {"sip:a@h:5061", 5061},   {"sip:a@h:", -1},
      {"sip:[::1]:5062", 5062}, {"sip:a@[::1]:0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.port < 0) {
      EXPECT_THROW(Uri{Data(c.text)}, ParseException);
    } else {
      EXPECT_EQ(Uri(c.text).port(), c.port);
    }
  }
}

TEST(UriTest, ComparesAsRfc3261Says) {
  // An escaped letter equals the plain one, and hosts ignore case, but users do not. An unknown
  // parameter counts only if both sides have it: newparam=5 equals its absence but not newparam=6.
  // A missing port differs from an explicit 5060, and a transport on one side only makes the URIs
  // differ.
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"sip:%61lice@atlanta.com;transport=TCP", "sip:alice@AtLanTa.CoM;Transport=tcp", true},
      {"sip:carol@chicago.com", "sip:carol@chicago.com;newparam=5", true},
      {"sip:carol@chicago.com;security=on", "sip:carol@chicago.com;newparam=5", true},
      {"sip:alice@atlanta.com", "sip:ALICE@atlanta.com", false},
      {"sip:bob@biloxi.com", "sip:bob@biloxi.com:5060", false},
      {"sip:bob@biloxi.com", "sip:bob@biloxi.com;transport=udp", false},
      {"sip:carol@chicago.com;newparam=5", "sip:carol@chicago.com;newparam=6", false},
      {"sip:bob@biloxi.com", "sips:bob@biloxi.com", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Uri(c.a) == Uri(c.b), c.equal) << c.a << " vs " << c.b;
  }
  EXPECT_TRUE(Uri("sip:%61lice@example.com;lr").aorEqual(Uri("sip:alice@EXAMPLE.com")));
}

TEST(UriTest, EncodesChangedPartsWithEscapes) {
  Uri uri("sip:host.example.com");
  // The part is set unescaped. Encoding turns the space into %20 and the @ into %40; a bare @
  // would end the user too early.
  uri.user() = "a b@c";
  uri.port() = 5080;
  uri.param(p_transport) = "tls";
  EXPECT_EQ(uri.toData(), "sip:a%20b%40c@host.example.com:5080;transport=tls");
  Uri v6("sip:h");
  // Set without brackets; encoding adds them, since the colons would otherwise read as the start
  // of a port.
  v6.host() = "::1";
  EXPECT_EQ(v6.toData(), "sip:[::1]");
  // Unchanged URIs keep their received form.
  const Uri kept("sip:%61lice@Example.COM");
  EXPECT_EQ(kept.toData(), "sip:%61lice@Example.COM");
}

TEST(UriTest, NameAddrForms) {
  // A null tag means that the parameter must be absent. Without angle brackets, parameters belong
  // to the header, so tag=t is found; inside them they belong to the URI, so tag=inuri is not.
  // Names come back without enclosing quotes and escapes, but a quote in the middle of an unquoted
  // name stays.
  struct Case {
    const char* text;
    const char* displayName;
    const char* user;
    const char* tag;
  } cases[] = {
      {"\"A \\\"B\\\"\" <sip:a@h>;tag=1", "A \"B\"", "a", "1"},
      {"Bob Smith <sip:b@h;lr>;tag=x", "Bob Smith", "b", "x"},
      {"sip:c@h;tag=t", "", "c", "t"},
      {"<sip:d@h;tag=inuri>", "", "d", nullptr},
      {"\"A\\\\B\" <sip:e@h>", "A\\B", "e", nullptr},
      {"\"Bob\"<sip:f@h>;tag=y", "Bob", "f", "y"},
      {"\"Bob\" \r\n <sip:g@h>", "Bob", "g", nullptr},
      {"\"x <y>\" <sip:i@h>", "x <y>", "i", nullptr},
      {"\"\" <sip:j@h>", "", "j", nullptr},
      {"Bob\t<sip:k@h>", "Bob", "k", nullptr},
      {"Bob \r\n <sip:l@h>", "Bob", "l", nullptr},
      {"a\"b\" <sip:m@h>", "a\"b\"", "m", nullptr},
  };
  for (const Case& c : cases) {
    const NameAddr na{Data(c.text)};
    EXPECT_EQ(na.displayName(), c.displayName) << c.text;
    EXPECT_EQ(na.uri().user(), c.user) << c.text;
    if (c.tag) {
      EXPECT_EQ(na.param(p_tag), c.tag) << c.text;
    } else {
      EXPECT_FALSE(na.exists(p_tag)) << c.text;
    }
  }
  const NameAddr star{Data("*")};
  EXPECT_TRUE(star.isAllContacts());
  NameAddr quoted{Data("<sip:x@h>")};
  // The name is set in plain form; the quotes and backslashes appear only on encoding.
  quoted.displayName() = "Say \"hi\"";
  EXPECT_EQ(quoted.toData(), "\"Say \\\"hi\\\"\" <sip:x@h>");
  // Refused are quotes or brackets left open, stray text between a quoted name and its bracket,
  // and a lone carriage return, which unlike a full line fold is no white space.
  for (const char* text :
       {"\"open <sip:a@h>", "\"open\\\" <sip:a@h>", "\"Bob\" sip:a@h", "\"Bob\" x <sip:a@h>",
        "Bob \"x <a>\" <sip:b@h>", "\"Bob\" <sip:a@h", "Bob\r<sip:a@h>", "Bob", "Bob <sip:a@h"}) {
    EXPECT_THROW(NameAddr{Data(text)}, ParseException) << text;
  }
  EXPECT_THROW(NameAddr{Data("<sip:a@h")}, ParseException);
}
