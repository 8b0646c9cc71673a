#pragma once
// How the collector serves one accepted connection: the HTTP library's request handling over a
// stream of our own that acknowledges what arrives at once.
//
// Wine's HTTP client writes a request's headers and its body in two writes, and its Nagle's
// algorithm holds the body until the headers are acknowledged. Linux delays that acknowledgement
// (about 40 ms) on a connection it sees as interactive, which it does again after every answer
// sent, so each report would wait 40 ms. TCP_QUICKACK, set just before every receive, sends the
// pending acknowledgement at once and leaves that mode; the kernel does not keep it set.
#include <httplib.h>

#include <cstddef>
#include <ctime>
#include <vector>

namespace collector {

// A connection's bytes, buffered for the library's line reader (it reads a byte at a time);
// one stream for the whole connection, so bytes read past a request stay for the next one.
class AckingStream : public httplib::Stream {
 public:
  AckingStream(socket_t sock, int readTimeoutMs, int writeTimeoutMs);
  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, std::size_t size) override;
  ssize_t write(const char* ptr, std::size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return sock_; }
  // Whether another request begins within the time (bytes already buffered count).
  bool WaitForMore(int timeoutMs) const;

 private:
  socket_t sock_;
  int readTimeoutMs_;
  int writeTimeoutMs_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// The HTTP library's server, each accepted connection served over an AckingStream with the
// library's keep-alive rules (its count and time-out, no new request once stopped).
class AckingServer : public httplib::Server {
 private:
  bool process_and_close_socket(socket_t sock) override;
};

}  // namespace collector
