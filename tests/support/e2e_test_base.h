#pragma once
// The fixture of the end-to-end tests: the compression dictionaries are ready before any stream,
// and no counted object outlives a test (the harness, its streams and stages all go at its end).

#include "common/data_comprdecompr.h"
#include "common/ref_count.h"

#include <gtest/gtest.h>

#include <cstdint>

template <class Base = ::testing::Test>
class E2eTestT : public Base {
 protected:
  static void SetUpTestSuite() { ComprDecompr::InitDictionaries(); }
  void SetUp() override { m_baseline = RefCountBase::ObjectsCount(); }
  void TearDown() override { EXPECT_EQ(RefCountBase::ObjectsCount(), m_baseline) << "objects still alive"; }

 private:
  int32_t m_baseline = 0;
};
