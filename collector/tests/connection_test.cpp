#include "connection.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>

#include <thread>

namespace collector {
namespace {

// Both ends of a loopback TCP connection.
struct Connected {
  Connected() {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    EXPECT_EQ(listen(listener, 1), 0);
    EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length), 0);
    client = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    server = accept(listener, nullptr, nullptr);
    close(listener);
  }
  ~Connected() {
    close(client);
    close(server);
  }
  int client = -1;
  int server = -1;
};

int QuickAck(int sock) {
  int value = -1;
  socklen_t length = sizeof value;
  EXPECT_EQ(getsockopt(sock, IPPROTO_TCP, TCP_QUICKACK, &value, &length), 0);
  return value;
}

// The kernel leaves quick acknowledgement again once it has sent an answer; each receive sets it
// anew, so the acknowledgement of a request's headers is not held back.
TEST(AckingStream, AcknowledgesAtOnceAtEveryReceive) {
  Connected c;
  AckingStream stream(c.server, 5000, 5000);
  for (char sent : {'a', 'b'}) {
    int off = 0;
    ASSERT_EQ(setsockopt(c.server, IPPROTO_TCP, TCP_QUICKACK, &off, sizeof off), 0);
    ASSERT_EQ(QuickAck(c.server), 0);
    ASSERT_EQ(send(c.client, &sent, 1, 0), 1);
    char got = 0;
    ASSERT_EQ(stream.read(&got, 1), 1);
    EXPECT_EQ(got, sent);
    EXPECT_EQ(QuickAck(c.server), 1);
  }
}

// Requests sent together on one connection are answered in turn (bytes read past one request are
// the next one's), up to the keep-alive count, after which the connection is closed.
TEST(AckingServer, AnswersRequestsSentTogetherUpToTheKeepAliveCount) {
  AckingServer server;
  int served = 0;
  server.Get("/n", [&served](const httplib::Request&, httplib::Response& res) {
    res.set_content("answer " + std::to_string(++served) + "\n", "text/plain");
  });
  server.set_keep_alive_max_count(2);
  int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&server] { server.listen_after_bind(); });

  int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  std::string requests;
  for (int i = 0; i < 3; ++i) requests += "GET /n HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(send(sock, requests.data(), requests.size(), 0), static_cast<ssize_t>(requests.size()));
  std::string answers;
  pollfd p{sock, POLLIN, 0};
  char chunk[4096];
  ssize_t n = 1;
  while (n > 0 && poll(&p, 1, 5000) == 1) {
    n = recv(sock, chunk, sizeof chunk, 0);
    if (n > 0) answers.append(chunk, static_cast<std::size_t>(n));
  }
  close(sock);
  server.stop();
  serving.join();

  EXPECT_EQ(n, 0) << "the connection was not closed after the keep-alive count";
  EXPECT_NE(answers.find("answer 1\n"), std::string::npos) << answers;
  EXPECT_NE(answers.find("answer 2\n"), std::string::npos) << answers;
  EXPECT_EQ(answers.find("answer 3"), std::string::npos) << answers;
  EXPECT_NE(answers.find("Connection: close"), std::string::npos) << answers;
}

}  // namespace
}  // namespace collector
