/*
 * Holds the pipeline's pass-through defaults: a filter's question travels down the chain until a
 * stage overrides the answer.
 */
#include "common/data_filters.h"

void DataProducer::StaticPost(const RefCountPtr<DataConsumer>& consumer, memblockref_t<DataContext> block,
                              Completion completion) {
  // With no consumer, both arguments are simply destroyed on return.
  if (consumer) consumer->Post(std::move(block), std::move(completion));
}

memblockref_t<DataContext> DataFilter::Alloc(uint32_t tag) {
  BOOST_ASSERT(pConsumer != 0);
  return pConsumer->Alloc(tag);
}

uint32_t DataFilter::MaxPacketLength() {
  BOOST_ASSERT(pConsumer != 0);
  return pConsumer->MaxPacketLength();
}
