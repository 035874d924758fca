// test_net.h - an owning pointer for NNet records in tests, and seeded networks.
#ifndef MAVO_TEST_NET_H
#define MAVO_TEST_NET_H

#include "nnet.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace mavotest {

struct NetDeleter {
    void operator()(NNet *net) const { NNFree(net); }
};
// Frees the record with NNFree when it goes out of scope.
using NetPtr = std::unique_ptr<NNet, NetDeleter>;

// The network NNCreate makes right after srand(seed), as `mavo-cli create
// --seed` does.
inline NetPtr seededNet(unsigned seed, uint32_t numInput, uint32_t numHidden, uint32_t numOutput)
{
    std::srand(seed);
    return NetPtr(NNCreate(numInput, numHidden, numOutput));
}

} // namespace mavotest

#endif
