/*
 * Checks the replies of a text console by feeding it one line at a time and comparing the reply
 * text exactly. Lines go through the fixture's Send, which runs them against a fake model whose
 * pools, streams and counters a test fills beforehand and whose recorded calls it reads
 * afterwards. The terminal variables live as long as the fixture, so one line can affect a later
 * one: the order of Sends within a test matters, while separate tests start fresh.
 */
#include "quorvel/console_commands.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Packs up to four letters with the first in the lowest byte. A shorter string stops at its
// terminator and leaves the upper bytes zero: "Mux" gives 0x0078754D. The cast through uint8_t
// keeps a negative char from setting the bits above its own byte.
uint32_t Tag(const char* letters) {
  uint32_t tag = 0;
  for (int i = 0; i < 4 && letters[i]; ++i) tag |= uint32_t(uint8_t(letters[i])) << (8 * i);
  return tag;
}

class FakeModel : public ConsoleModel {
 public:
  FakeModel() {
    input->Init(64, 10);
    output->Init(64, 4);
  }
  DataPoolRef GetInputPool() override { return input; }
  DataPoolRef GetOutputPool() override { return output; }
  // Walks the map, so the list comes out in ascending key order whatever the order of insertion.
  // Tests therefore store a stream under its own id.
  std::vector<ConsoleStream> ListStreams() override {
    std::vector<ConsoleStream> list;
    for (const auto& [id, stream] : streams) list.push_back(stream);
    return list;
  }
  // Records the id before looking it up, so a test sees what was asked for even when the stream
  // does not exist. Nothing is erased, which lets several spellings of one id succeed in turn.
  bool CloseStream(uint32_t id) override {
    closed.push_back(id);
    return streams.count(id) != 0;
  }
  void CloseAllStreams() override { ++closeAllCalls; }
  int32_t ObjectsAlive() override { return 17; }
  // Hands out pointers to the members, so traffic added after one command shows up in the next.
  // The order of the list must match the fields of ConsoleCounters.
  ConsoleCounters GetCounters() override { return {&udpIn, &udpOut, &tcpIn, &tcpOut, &nonCachedIn, &nonCachedOut}; }

  DataPoolRef input, output;
  std::map<uint32_t, ConsoleStream> streams;
  std::vector<uint32_t> closed;
  int closeAllCalls = 0;
  TrafficCounter udpIn, udpOut, tcpIn, tcpOut, nonCachedIn, nonCachedOut;
};

class ConsoleCommandsTest : public ::testing::Test {
 protected:
  // The reply to `line` on the test's one connection; "<none>" when the line got no reply.
  std::string Send(const std::string& line) {
    std::string reply;
    // Reset before the call, so that afterwards the flag tells about this line and not about an
    // earlier "exit".
    close = false;
    return commands.ProcessCommand(line.c_str(), reply, close, vars) ? reply : "<none>";
  }

  FakeModel model;
  // Must stay declared after model, which has to exist when the commands are built on it.
  ConsoleCommands commands{model};
  TerminalVariables vars;
  bool close = false;
};

const std::string kHelp =
    "Available commands: Help eXit Quit Pools StreamsList CloseStream CloseAllStreams ObjsCount DataCounts ! ?\r\n"
    "Use \"Help <command>\" to show help for command\r\n";

TEST_F(ConsoleCommandsTest, RepliesToEveryCommandFormAndWordCount) {
  struct Case {
    std::string line;
    std::string reply;
  } cases[] = {
      {"", "<none>"},
      {"\r", "Error: Can not parse command!\r\n"},
      {" \t ", "Error: Can not parse command!\r\n"},
      {"oc", "17 objects alive\r\n"},
      {"ObjsCount\r", "17 objects alive\r\n"},
      {"OBJSCOUNT", "17 objects alive\r\n"},
      {"oc x", "Error: Extra parameters!\r\n"},
      {"pools 1", "Error: Extra parameters!\r\n"},
      {"cas x", "Error: Extra parameters!\r\n"},
      {"dc x", "Error: Extra parameters!\r\n"},
      {"x 1", "Error: Extra parameters!\r\n"},
      {"sl s x", "Error: Extra parameters!\r\n"},
      {"help x y", "Error: Extra parameters!\r\n"},
      {"cs", "Error: Wrong parameters!\r\n"},
      {"cs 1 2", "Error: Wrong parameters!\r\n"},
      {"cs  5", "Error: Wrong parameters!\r\n"},  // two blanks make an empty word
      {"cs -5", "Error: Bad stream id\r\n"},
      {"CAS", "All streams closed\r\n"},
      {"help", kHelp},
      {"H", kHelp},
      {"?", kHelp},
      {"help x", "eXit - disconnect from terminal\r\n"},
      {"HELP Quit", "Quit - disconnect from terminal\r\n"},
      {"h sl", "StreamsList [Short] - show open streams list\r\n"},
      {"? ?", "Help [command] - show help (basic help or command help)\r\n"},
      {"help !", "! - repeat last command\r\n"},
      {"help cs",
       "CloseStream id - close specified open stream (id as listed: 8 hex digits, 0x<hex> or decimal)\r\n"},
      {"help DataCounts", "DataCounts - show counters of data\r\n"},
      {"help foo", "Error: Unknown command \"foo\"\r\n"},
      {"foo bar", "Error: Unknown command \"foo\"!\r\n" + kHelp},
      // A byte above 0x7F is a blank: the command falls apart into words.
      {"he\xC0lp", "Error: Unknown command \"he\"!\r\n" + kHelp},
  };
  for (const Case& c : cases) EXPECT_EQ(Send(c.line), c.reply) << "line: " << c.line;
  // Just "CAS" got through to the model; "cas x" was refused on its word count first.
  EXPECT_EQ(model.closeAllCalls, 1);
  EXPECT_FALSE(close);
}

TEST_F(ConsoleCommandsTest, ExitAndQuitCloseTheConnection) {
  for (const char* line : {"exit", "X", "quit", "q\r"}) {
    EXPECT_EQ(Send(line), "Disconnecting\r\n") << line;
    EXPECT_TRUE(close) << line;
  }
  // An extra word turns the command into an error, and the connection stays open.
  EXPECT_EQ(Send("exit now"), "Error: Extra parameters!\r\n");
  EXPECT_FALSE(close);
}

TEST_F(ConsoleCommandsTest, RepeatsTheLastLineThatRan) {
  EXPECT_EQ(Send("!"), "Error: No last command stored!\r\n");
  EXPECT_EQ(Send("\r"), "Error: Can not parse command!\r\n");
  EXPECT_EQ(Send("!"), "Error: No last command stored!\r\n");  // a parse failure stores nothing
  EXPECT_EQ(Send("oc"), "17 objects alive\r\n");
  EXPECT_EQ(Send("! ignored words"), "17 objects alive\r\n");
  EXPECT_EQ(Send("foo"), "Error: Unknown command \"foo\"!\r\n" + kHelp);
  // Unknown commands and wrong parameters are stored too, so repeating them gives the same error
  // again.
  EXPECT_EQ(Send("!"), "Error: Unknown command \"foo\"!\r\n" + kHelp);
  EXPECT_EQ(Send("cs 1 2"), "Error: Wrong parameters!\r\n");
  EXPECT_EQ(Send("!"), "Error: Wrong parameters!\r\n");
  // The store holds the typed line, not the "!" that repeated it; the empty line below leaves it
  // alone as well.
  EXPECT_EQ(vars["LastCommand"], "cs 1 2");
  EXPECT_EQ(Send(""), "<none>");
  EXPECT_EQ(vars["LastCommand"], "cs 1 2");
}

TEST_F(ConsoleCommandsTest, PoolsListFreeTotalAndTagsInTagOrder) {
  EXPECT_EQ(Send("p"), "Pools free/total(tags): input=10/10() output=4/4()\r\n");
  // Keeps the blocks allocated while the command runs, since the reply counts blocks in use: five
  // of ten taken leaves input=5/10.
  std::vector<memblockref_t<DataContext>> held;
  // Tags are ordered as 32-bit values of their little-endian letters: the last letter weighs
  // most, so "ZZZa" comes before "ABCz".
  for (const char* tag : {"ABCz", "ZZZa", "ABCz", "ZZZa", "ABCz"}) held.push_back(model.input->TryAlloc(Tag(tag)));
  held.push_back(model.output->TryAlloc(Tag("Mux")));
  EXPECT_EQ(Send("POOLS"), "Pools free/total(tags): input=5/10(ZZZa=2 ABCz=3) output=3/4(Mux=1)\r\n");
}

TEST_F(ConsoleCommandsTest, ListsStreamsInIdOrderLongAndShort) {
  ConsoleStream a;
  a.id = 0xA1;
  a.finishState = 3;
  a.uploadBytes = 1234;
  a.uploadPercent = 40;
  a.downloadBytes = 99;
  a.downloadPercent = 7;
  a.lastRequest = "GET http://origin.test/ HTTP/1.1";
  ConsoleStream b;
  b.id = 0x5;
  // Outside the named states 0 to 3, so the status reads Unknown.
  b.finishState = 9;
  model.streams[a.id] = a;
  model.streams[b.id] = b;
  EXPECT_EQ(Send("sl"),
            "2 connections:\r\n"
            "id=00000005 status=Unknown UL=0b,0% DL=0b,0% req=\r\n"
            "id=000000A1 status=Finished UL=1234b,40% DL=99b,7% req=GET http://origin.test/ HTTP/1.1\r\n");
  const std::string shortList =
      "2 connections:\r\n"
      "id=00000005 status=Unknown UL=0b,0% DL=0b,0%\r\n"
      "id=000000A1 status=Finished UL=1234b,40% DL=99b,7%\r\n";
  EXPECT_EQ(Send("StreamsList SHORT"), shortList);
  EXPECT_EQ(Send("sl s"), shortList);
  // A second word other than the short forms is no error and gives the long list.
  EXPECT_EQ(Send("sl long"), Send("sl"));
  for (uint32_t state : {0u, 1u, 2u}) {
    model.streams[0x5].finishState = state;
    const char* names[] = {"Active", "FinishRecv", "FinishSend"};
    // The other stream shows "status=Finished", which contains none of these three names, so a
    // match must come from stream 5.
    EXPECT_NE(Send("sl s").find(std::string("status=") + names[state]), std::string::npos);
  }
  model.streams.clear();
  EXPECT_EQ(Send("sl"), "0 connections:\r\n");
}

// The form of the number picks its base: 0x, a hex letter or exactly eight digits mean hex, other
// digit strings decimal. So "12345678" asks for 0x12345678 although a stream with that decimal id
// exists, while the nine digits of 313249263 are decimal and give 0x12ABCDEF.
TEST_F(ConsoleCommandsTest, ClosesTheStreamTypedAsListedInHexOrDecimal) {
  model.streams[0x12ABCDEF].id = 0x12ABCDEF;
  model.streams[12345678].id = 12345678;  // 0x00BC614E
  struct Case {
    const char* line;
    const char* reply;
    uint32_t id;  // the id the model was asked to close
  } cases[] = {
      {"cs 12ABCDEF", "Stream closed\r\n", 0x12ABCDEF},  // as listed
      {"cs 12abcdef", "Stream closed\r\n", 0x12ABCDEF},
      {"cs 0x12abcdef", "Stream closed\r\n", 0x12ABCDEF},
      {"cs 313249263", "Stream closed\r\n", 0x12ABCDEF},  // decimal
      {"cs 00BC614E", "Stream closed\r\n", 12345678},
      {"cs BC614E", "Stream closed\r\n", 12345678},  // hex letters: hex
      {"cs 12345678", "Error: Stream not found\r\n", 0x12345678},  // eight digits read as listed: hex
      {"cs 4294967295", "Error: Stream not found\r\n", 0xFFFFFFFF},
      {"cs 0XFFFFFFFF", "Error: Stream not found\r\n", 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    model.closed.clear();
    EXPECT_EQ(Send(c.line), c.reply) << c.line;
    // Stops the test here if the model was not asked exactly once, as the next line reads the
    // first element.
    ASSERT_EQ(model.closed.size(), 1u) << c.line;
    EXPECT_EQ(model.closed[0], c.id) << c.line;
  }
  model.closed.clear();
  // Refused before the model is asked: values above 32 bits, signs, stray characters, a bare 0x,
  // and more than eight hex digits even where leading zeros keep the value small.
  for (const char* bad : {"cs 4294967296", "cs 0x100000000", "cs 0x", "cs +5", "cs -5", "cs 12g", "cs 1.5",
                          "cs 0x-1", "cs 000000000ABCDEF"}) {
    EXPECT_EQ(Send(bad), "Error: Bad stream id\r\n") << bad;
  }
  EXPECT_TRUE(model.closed.empty());
}

TEST_F(ConsoleCommandsTest, DataCountsPrintsTheFiveLines) {
  // With nothing counted the divisors are zero, and the ratios print as 0.00.
  EXPECT_EQ(Send("dc"),
            "UDP payload: 0/0 in/out bytes (ratio 0.00)\r\n"
            "UDP full: 0/0 in/out bytes (ratio 0.00) 0/0 in/out packets\r\n"
            "TCP: 0/0 out/in bytes (ratio 0.00)\r\n"
            "UDP-in/TCP-out ratio 0.00, UDP-out/TCP-in ratio 0.00\r\n"
            "TCP non-cached: 0/0 out/in bytes (ratio 0.00)\r\n");
  // Add takes bytes, then packets. The full UDP figures add 42 bytes per packet to the payload:
  // 1000 + 10 * 42 = 1420 and 400 + 4 * 42 = 568. The UDP/TCP ratios use the payload: 1000/3000 =
  // 0.33 and 400/300 = 1.33.
  model.udpIn.Add(1000, 10);
  model.udpOut.Add(400, 4);
  model.tcpIn.Add(300, 3);
  model.tcpOut.Add(3000, 7);
  model.nonCachedOut.Add(50, 1);
  EXPECT_EQ(Send("DataCounts"),
            "UDP payload: 1000/400 in/out bytes (ratio 2.50)\r\n"
            "UDP full: 1420/568 in/out bytes (ratio 2.50) 10/4 in/out packets\r\n"
            "TCP: 3000/300 out/in bytes (ratio 10.00)\r\n"
            "UDP-in/TCP-out ratio 0.33, UDP-out/TCP-in ratio 1.33\r\n"
            "TCP non-cached: 50/0 out/in bytes (ratio 0.00)\r\n");
}

}  // namespace
