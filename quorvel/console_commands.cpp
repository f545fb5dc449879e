/*
 * Turns one line typed at the console into one text reply. ProcessCommand splits the line,
 * replaces "!" by the line stored in the terminal's variables, hands the words to Run and then
 * stores the line for the next "!". Run picks the command by its long or short name, checks the
 * number of words and either asks the model to act or formats what it reports. Nothing about a
 * session is kept here: the last command lives in the caller's variables, and the wish to
 * disconnect goes back through a flag.
 */
#include "quorvel/console_commands.h"

#include <boost/format.hpp>

#include <map>

namespace {

struct CommandHelp {
  const char* name;
  const char* shortName;
  const char* line;
};

// In the order the commands are matched; "?" is help's second short form.
const CommandHelp kHelp[] = {
    {"help", "h", "Help [command] - show help (basic help or command help)\r\n"},
    {"exit", "x", "eXit - disconnect from terminal\r\n"},
    {"quit", "q", "Quit - disconnect from terminal\r\n"},
    {"pools", "p", "Pools - show memory pools statistics\r\n"},
    {"streamslist", "sl", "StreamsList [Short] - show open streams list\r\n"},
    {"closestream", "cs",
     "CloseStream id - close specified open stream (id as listed: 8 hex digits, 0x<hex> or decimal)\r\n"},
    {"closeallstreams", "cas", "CloseAllStreams - close all open streams\r\n"},
    {"objscount", "oc", "ObjsCount - show count of alive objects\r\n"},
    {"datacounts", "dc", "DataCounts - show counters of data\r\n"},
    {"!", "!", "! - repeat last command\r\n"},
};

bool Is(const std::string& command, const char* name, const char* shortName) {
  return command == name || command == shortName;
}

// Changes ASCII letters alone, whatever the locale; other bytes pass through unchanged.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Gives no value for an empty string, for a character outside the base or for a number above 32
// bits, so a mistyped id can not wrap round to another stream's.
std::optional<uint32_t> ParseDigits(const std::string& digits, unsigned base) {
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : digits) {
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = unsigned(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = unsigned(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = unsigned(c - 'A' + 10);
    else
      return std::nullopt;
    value = value * base + digit;
    // Checked after every digit: the value before a step fits 32 bits, so times 16 plus 15 can not
    // overflow the 64-bit sum, however long the input.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return uint32_t(value);
}

// A counter still at zero gives a ratio of 0.00 instead of a division by zero.
double Ratio(int64_t dividend, int64_t divisor) { return divisor == 0 ? 0.0 : double(dividend) / double(divisor); }

const char* StatusName(uint32_t finishState) {
  switch (finishState) {
    case 0: return "Active";
    case 1: return "FinishRecv";
    case 2: return "FinishSend";
    case 3: return "Finished";
    default: return "Unknown";
  }
}

// "TAGS=n" for every tag with blocks out, in ascending order of the tag's value.
std::string TagsUsage(const DataPoolRef& pool) {
  std::map<uint32_t, uint32_t> usage;
  pool->GetTagsUsage(usage);
  std::string tags;
  for (const auto& [tag, count] : usage) {
    // The separator goes before every tag but the first; with no blocks out the result is empty
    // and the reply shows "()".
    if (!tags.empty()) tags += ' ';
    tags += (boost::format("%1%=%2%") % TagToString(tag) % count).str();
  }
  return tags;
}

}  // namespace

const char* const ConsoleCommands::kGeneralHelp =
    "Available commands: Help eXit Quit Pools StreamsList CloseStream CloseAllStreams ObjsCount DataCounts ! ?\r\n"
    "Use \"Help <command>\" to show help for command\r\n";

bool ConsoleCommands::GetPrompt(std::string& prompt, bool&, TerminalVariables&) {
  prompt = ">";
  return true;
}

// Returns false just for a null or empty line. Errors in a command are replies too and return
// true. `close` is written by exit and quit alone, so the caller must set it beforehand.
bool ConsoleCommands::ProcessCommand(const char* line, std::string& reply, bool& close, TerminalVariables& vars) {
  reply.clear();
  if (!line || !*line) return false;
  std::string executed(line);
  std::vector<std::string> words;
  std::string command;
  if (!ParseTerminalCommand(executed, words, command)) {
    reply = "Error: Can not parse command!\r\n";
    return true;
  }
  if (command == "!") {
    auto last = vars.find("LastCommand");
    if (last == vars.end()) {
      reply = "Error: No last command stored!\r\n";
      return true;
    }
    // The stored line is parsed afresh, so `words` and `command` now describe it and no longer the
    // "!".
    executed = last->second;
    if (!ParseTerminalCommand(executed, words, command)) {
      reply = "Error: Can not parse command!\r\n";
      return true;
    }
  }
  Run(words, command, reply, close);
  // Stores the line that was run, not the "!", so "!" can be given repeatedly. Lines that Run
  // answered with an error are stored as well; those that could not be parsed are not.
  vars["LastCommand"] = executed;
  return true;
}

void ConsoleCommands::Run(const std::vector<std::string>& words, const std::string& command, std::string& reply,
                          bool& close) {
  // The command itself is the first word, so a command without parameters has a count of 1.
  const size_t count = words.size();
  const char* const kExtra = "Error: Extra parameters!\r\n";
  if (Is(command, "exit", "x") || Is(command, "quit", "q")) {
    // Checked before `close` is set: "exit now" gets an error and the terminal stays connected.
    if (count > 1) {
      reply = kExtra;
      return;
    }
    reply = "Disconnecting\r\n";
    close = true;
  } else if (Is(command, "pools", "p")) {
    if (count > 1) {
      reply = kExtra;
      return;
    }
    const DataPoolRef input = m_model.GetInputPool();
    const DataPoolRef output = m_model.GetOutputPool();
    // The tags and the counts come from separate calls, not one snapshot, so they need not add up
    // while blocks are in use.
    const std::string inTags = TagsUsage(input);
    const std::string outTags = TagsUsage(output);
    reply = (boost::format("Pools free/total(tags): input=%1%/%2%(%3%) output=%4%/%5%(%6%)\r\n") %
             input->GetFreeCount() % input->GetCount() % inTags % output->GetFreeCount() % output->GetCount() % outTags)
                .str();
  } else if (Is(command, "streamslist", "sl")) {
    if (count > 2) {
      reply = kExtra;
      return;
    }
    const std::string mode = count == 2 ? Lower(words[1]) : std::string();
    // Any other mode word gives the long lines, without an error.
    reply = StreamsList(mode == "short" || mode == "s");
  } else if (Is(command, "closestream", "cs")) {
    if (count != 2) {
      reply = "Error: Wrong parameters!\r\n";
      return;
    }
    const std::optional<uint32_t> id = ParseStreamId(words[1]);
    if (!id)
      reply = "Error: Bad stream id\r\n";
    else
      reply = m_model.CloseStream(*id) ? "Stream closed\r\n" : "Error: Stream not found\r\n";
  } else if (Is(command, "closeallstreams", "cas")) {
    if (count > 1) {
      reply = kExtra;
      return;
    }
    m_model.CloseAllStreams();
    // The model returns no result here, so the reply is the same when no stream was open.
    reply = "All streams closed\r\n";
  } else if (Is(command, "objscount", "oc")) {
    if (count > 1) {
      reply = kExtra;
      return;
    }
    reply = (boost::format("%1% objects alive\r\n") % m_model.ObjectsAlive()).str();
  } else if (Is(command, "datacounts", "dc")) {
    if (count > 1) {
      reply = kExtra;
      return;
    }
    reply = DataCounts();
  } else if (Is(command, "help", "h") || command == "?") {
    if (count > 2) {
      reply = kExtra;
      return;
    }
    if (count == 1) {
      reply = kGeneralHelp;
      return;
    }
    const std::string name = Lower(words[1]);
    for (const CommandHelp& help : kHelp) {
      // The table has no row for "?", so it is matched to help's row by hand. The std::string
      // makes this a comparison of text; two plain literals would compare addresses.
      if (Is(name, help.name, help.shortName) || (name == "?" && help.name == std::string("help"))) {
        reply = help.line;
        return;
      }
    }
    reply = (boost::format("Error: Unknown command \"%1%\"\r\n") % name).str();
  } else {
    reply = (boost::format("Error: Unknown command \"%1%\"!\r\n") % command).str() + kGeneralHelp;
  }
}

std::string ConsoleCommands::StreamsList(bool shortLines) {
  // The list is fetched once, so the number in the heading agrees with the lines below it.
  const std::vector<ConsoleStream> streams = m_model.ListStreams();
  std::string reply = (boost::format("%1% connections:\r\n") % streams.size()).str();
  for (const ConsoleStream& s : streams) {
    if (shortLines) {
      // The id is padded to eight hex digits, a form ParseStreamId reads back as hex: 31 is shown
      // as 0000001F.
      reply += (boost::format("id=%1$08X status=%2% UL=%3%b,%4%%% DL=%5%b,%6%%%\r\n") % s.id %
                StatusName(s.finishState) % s.uploadBytes % s.uploadPercent % s.downloadBytes % s.downloadPercent)
                   .str();
    } else {
      reply += (boost::format("id=%1$08X status=%2% UL=%3%b,%4%%% DL=%5%b,%6%%% req=%7%\r\n") % s.id %
                StatusName(s.finishState) % s.uploadBytes % s.uploadPercent % s.downloadBytes % s.downloadPercent %
                s.lastRequest)
                   .str();
    }
  }
  return reply;
}

std::string ConsoleCommands::DataCounts() {
  const ConsoleCounters counters = m_model.GetCounters();
  int64_t udpInPackets = 0, udpOutPackets = 0;
  const int64_t udpIn = counters.udpIn->Get(&udpInPackets);
  const int64_t udpOut = counters.udpOut->Get(&udpOutPackets);
  const int64_t tcpIn = counters.tcpIn->Get();
  const int64_t tcpOut = counters.tcpOut->Get();
  const int64_t nonCachedIn = counters.nonCachedIn->Get();
  const int64_t nonCachedOut = counters.nonCachedOut->Get();
  // Ethernet, IPv4 and UDP headers of every datagram.
  const int64_t udpInFull = udpIn + 42 * udpInPackets;
  // The 42 bytes are 14 + 20 + 8, so 10 datagrams with 1000 bytes of payload count as 1420.
  const int64_t udpOutFull = udpOut + 42 * udpOutPackets;
  std::string reply;
  reply += (boost::format("UDP payload: %1%/%2% in/out bytes (ratio %3$0.2f)\r\n") % udpIn % udpOut %
            Ratio(udpIn, udpOut))
               .str();
  reply += (boost::format("UDP full: %1%/%2% in/out bytes (ratio %3$0.2f) %4%/%5% in/out packets\r\n") % udpInFull %
            udpOutFull % Ratio(udpInFull, udpOutFull) % udpInPackets % udpOutPackets)
               .str();
  reply += (boost::format("TCP: %1%/%2% out/in bytes (ratio %3$0.2f)\r\n") % tcpOut % tcpIn % Ratio(tcpOut, tcpIn)).str();
  // Compares the two sides of the client by payload, without the headers: 500 bytes in over UDP
  // for 2000 out over TCP give 0.25.
  reply += (boost::format("UDP-in/TCP-out ratio %1$0.2f, UDP-out/TCP-in ratio %2$0.2f\r\n") % Ratio(udpIn, tcpOut) %
            Ratio(udpOut, tcpIn))
               .str();
  reply += (boost::format("TCP non-cached: %1%/%2% out/in bytes (ratio %3$0.2f)\r\n") % nonCachedOut % nonCachedIn %
            Ratio(nonCachedOut, nonCachedIn))
               .str();
  return reply;
}

std::optional<uint32_t> ConsoleCommands::ParseStreamId(const std::string& word) {
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    const std::string digits = word.substr(2);
    // The limit is on digits, not on the value: 0x000000001 is refused although it would fit.
    if (digits.size() > 8) return std::nullopt;
    return ParseDigits(digits, 16);
  }
  bool allHex = !word.empty();
  bool hasLetter = false;
  for (const char c : word) {
    allHex = allHex && IsHexDigit(c);
    hasLetter = hasLetter || (c < '0' || c > '9');
  }
  // Eight hex digits are taken as an id copied from the list, even without a letter: "00000010" is
  // 16, while "10" is decimal ten. A letter makes a shorter word hex too, so "1f" is 31; with more
  // than eight digits such a word is refused.
  if (allHex && (word.size() == 8 || hasLetter)) return word.size() <= 8 ? ParseDigits(word, 16) : std::nullopt;
  return ParseDigits(word, 10);
}
