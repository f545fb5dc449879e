#pragma once
// The client the run hook runs by default: the Quorvel client object over the loaded options.

#include "service/app_client.h"

#include <memory>

class Quorvel;

std::unique_ptr<AppClient> CreateQuorvelAppClient();
