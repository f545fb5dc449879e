// Two pipelines back to back over UDP on loopback: TCP streams carried end to end, checked byte
// for byte in both directions.

#include "common/data_comprdecompr.h"
#include "common/ref_count.h"
#include "tests/support/e2e_harness.h"
#include "tests/support/tcp_traffic.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class E2eDeliveryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ComprDecompr::InitDictionaries(); }
  void SetUp() override { m_baseline = RefCountBase::ObjectsCount(); }
  void TearDown() override { EXPECT_EQ(RefCountBase::ObjectsCount(), m_baseline) << "objects still alive"; }

  int32_t m_baseline = 0;
};

TEST_F(E2eDeliveryTest, Smoke) {
  TcpTraffic traffic(TcpTraffic::Echo);
  E2eHarnessOptions options;
  E2eHarness harness(options, traffic.OriginEndpoint());
  const TrafficReport report = traffic.Run(harness.Entry(), {{0}, {1}, {100000}, {1386, Content::Html, 3}}, 5000,
                                           30000, [&] { return harness.FatalErrors(); });
  EXPECT_TRUE(report.ok) << report.message << "\n" << harness.Describe();
  EXPECT_TRUE(harness.WaitStreamsFinished(10000)) << harness.Describe();
  std::printf("%s\n", harness.Describe().c_str());
  harness.Stop();
  EXPECT_EQ(harness.PoolLeaks(), "");
}

}  // namespace
