// The main of a test binary whose tests all run in a network namespace of
// their own, holding only loopback.

#include "support/NetNamespace.h"

int main(int argc, char** argv) {
  return test_support::runAllTestsInPrivateNetwork(argc, argv);
}
