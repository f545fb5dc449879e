#pragma once
// The impairment options of the test peers' programs (qv_impairment_relay, qv_accel_server):
// one profile per direction, given as command-line options.

#include "tools/impairment_relay.h"

#include <boost/asio/ip/udp.hpp>
#include <boost/program_options.hpp>

#include <string>

// The options' help text.
extern const char* const kImpairmentUsage;

// Adds every impairment option, plain and with the prefixes "ab-" and "ba-".
void AddImpairmentOptions(boost::program_options::options_description& desc);
// Applies the options given: plain ones to both profiles, prefixed ones to one; true when any
// was given. Throws std::invalid_argument on a malformed value.
bool ReadImpairmentOptions(const boost::program_options::variables_map& vm, ImpairmentProfile* aToB,
                           ImpairmentProfile* bToA);
// Applies one impairment option (`name` without prefix) to a profile.
void ApplyImpairment(ImpairmentProfile& p, const std::string& name, const std::string& value);

// "HOST:PORT" with a numeric address; throws std::invalid_argument when malformed.
boost::asio::ip::udp::endpoint ParseUdpEndpoint(const std::string& text);
uint64_t ParseUnsigned(const std::string& text, const char* what);
