#include "options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace collector {
namespace {

TEST(Options, ReadsTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::string host;
    int port;
  } cases[] = {
      {{}, true, "127.0.0.1", 8080},
      {{"--listen", "0.0.0.0:9000"}, true, "0.0.0.0", 9000},
      {{"--listen", "9001"}, true, "127.0.0.1", 9001},
      {{"--listen", "[::1]:9002"}, true, "::1", 9002},
      {{"--listen", "127.0.0.1:0"}, true, "127.0.0.1", 0},
      {{"--listen", "127.0.0.1:65536"}, false, "", 0},
      {{"--listen", "127.0.0.1:80x"}, false, "", 0},
      {{"--listen"}, false, "", 0},
      {{"--token", "  "}, false, "", 0},
      {{"--bogus"}, false, "", 0},
  };
  for (const Case& c : cases) {
    Options o;
    std::string error;
    EXPECT_EQ(ParseOptions(c.args, o, error), c.ok) << (c.args.empty() ? "" : c.args[0]) << ": " << error;
    if (c.ok) {
      EXPECT_EQ(o.settings.host, c.host);
      EXPECT_EQ(o.settings.port, c.port);
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(Options, TakesTheTokenFilesFirstLineAndTheOtherSwitches) {
  char path[] = "/tmp/collector-token-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(path) << "s3cret\r\nsecond line\n";
  Options o;
  std::string error;
  ASSERT_TRUE(ParseOptions({"--token-file", path, "--db", "postgresql://u@h/d", "--keep-mac", "--help"}, o, error))
      << error;
  EXPECT_EQ(o.settings.token, "s3cret");
  EXPECT_EQ(o.db, "postgresql://u@h/d");
  EXPECT_TRUE(o.settings.keepMac);
  EXPECT_TRUE(o.help);
  std::remove(path);
  EXPECT_FALSE(ParseOptions({"--token-file", path}, o, error));
  EXPECT_NE(error.find(path), std::string::npos);
}

}  // namespace
}  // namespace collector
