// test_net.h - an owning pointer for NNet records in tests.
#ifndef MAVO_TEST_NET_H
#define MAVO_TEST_NET_H

#include "nnet.h"

#include <memory>

namespace mavotest {

struct NetDeleter {
    void operator()(NNet *net) const { NNFree(net); }
};
// Frees the record with NNFree when it goes out of scope.
using NetPtr = std::unique_ptr<NNet, NetDeleter>;

} // namespace mavotest

#endif
