/*
 * Defines the fixture's static provider pointer, null until a suite sets it.
 */
#include "tests/frontend/front_end_fixture.h"

namespace tessaly::test {

ProviderStandIn* FrontEndTest::standIn = nullptr;

}  // namespace tessaly::test
