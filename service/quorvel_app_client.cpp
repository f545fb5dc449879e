#include "service/quorvel_app_client.h"

#include "quorvel/quorvel.h"

namespace {

class QuorvelAppClient : public AppClient {
 public:
  void Start() override {
    m_client = Quorvel::Create();
    m_client->Start();
  }
  // Also after a Start that failed half way: the client takes down what it had built.
  void Stop() override {
    if (m_client) m_client->Stop();
    m_client.reset();
  }

 private:
  RefCountPtr<Quorvel> m_client;
};

}  // namespace

std::unique_ptr<AppClient> CreateQuorvelAppClient() { return std::make_unique<QuorvelAppClient>(); }
