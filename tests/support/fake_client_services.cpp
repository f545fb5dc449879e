/*
 * Sets up the fake client's main branch and input block pool.
 */
#include "tests/support/fake_client_services.h"

FakeClientServices::FakeClientServices(IoService* io, uint32_t blockSize, uint32_t blockCount)
    : mainBranch(DataBranch::Create("MainDataBranch", io, 0)) {
  inputPool->Init(blockSize, blockCount);
}
