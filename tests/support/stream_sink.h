#pragma once
// Test helpers for the stream stages (packetizer, compressor and their reverse stages).
//
// RecordingSink is the last stage of a chain under test: it records the payload and context of
// every block it receives and lets the block go at once (so long streams never exhaust its pool),
// completing it with success. Like the loss handler it can reserve header room in front of every
// block it allocates.

#include "common/data_filters.h"
#include "tests/support/fake_stages.h"
#include "tests/support/io_driver.h"

#include <string>
#include <vector>

class RecordingSink : public DataConsumer {
 public:
  struct Item {
    std::string bytes;
    DataContext context;
    uint32_t tag;
  };

  static RefCountPtr<RecordingSink> Create(const RefCountPtr<DataBranch>& branch, uint32_t blockSize,
                                           uint32_t maxPacketLength, uint32_t headerRoom = 0,
                                           uint32_t blockCount = 64);

  memblockref_t<DataContext> Alloc(uint32_t tag) override;
  uint32_t MaxPacketLength() override { return m_maxPacketLength; }
  void Post(memblockref_t<DataContext> block, Completion completion) override;

  const std::vector<Item>& items() const { return m_items; }
  std::string AllBytes() const;

 private:
  RecordingSink(DataBranch* branch, uint32_t maxPacketLength, uint32_t headerRoom);

  DataPoolRef m_pool;
  uint32_t m_maxPacketLength;
  uint32_t m_headerRoom;
  std::vector<Item> m_items;
};

// A Stream block allocated through `stage` (as a real producer does) holding `bytes`.
memblockref_t<DataContext> MakeStreamBlock(DataConsumer& stage, const std::string& bytes, bool push = false,
                                           bool streamEnd = false);

// Posts `block` from `producer` and runs handlers until the producer has its completion back.
// False when it never came.
bool SendAndDrain(IoDriver& io, FakeProducer& producer, memblockref_t<DataContext> block);
