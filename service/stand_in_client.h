#pragma once
// The client this program runs until the real one is built in: it serves nothing and only logs
// its start and stop, so that the host, the run hook and their stop roads can be used and tested.

#include "service/app_client.h"

class StandInClient : public AppClient {
 public:
  void Start() override;
  void Stop() override;
};
