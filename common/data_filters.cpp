#include "common/data_filters.h"

void DataProducer::StaticPost(const RefCountPtr<DataConsumer>& consumer, memblockref_t<DataContext> block,
                              Completion completion) {
  if (consumer) consumer->Post(std::move(block), std::move(completion));
}
