/*
 * Logs start and stop through g_logfile at level 0, which no maximum level can filter out, and
 * keeps no state.
 */
#include "service/stand_in_client.h"

#include "support/logfile.h"

void StandInClient::Start() {
  g_logfile.Write(LOG_LEVEL_BASIC, "Starting...");
  g_logfile.Write(LOG_LEVEL_BASIC, "Warning: this build has no client yet; nothing is served");
  g_logfile.Write(LOG_LEVEL_BASIC, "Started");
}

void StandInClient::Stop() {
  g_logfile.Write(LOG_LEVEL_BASIC, "Stopping...");
  g_logfile.Write(LOG_LEVEL_BASIC, "Stopped");
}
