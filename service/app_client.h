#pragma once
// The client the run hook runs: started once, stopped once.
//
// The run hook gets its client from the factory set with SetAppClientFactory. Start throws a
// std::exception when the client cannot start; the run hook then still calls Stop, so Stop must
// take down whatever part of the client Start had built, and nothing else.

#include <functional>
#include <memory>

class AppClient {
 public:
  virtual ~AppClient() = default;
  virtual void Start() = 0;
  virtual void Stop() = 0;
};

using AppClientFactory = std::function<std::unique_ptr<AppClient>()>;

// Replaces the factory the run hook creates its client with; an empty one puts back the default
// (the Quorvel client).
void SetAppClientFactory(AppClientFactory factory);
