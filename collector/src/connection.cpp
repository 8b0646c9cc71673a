#include "connection.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace collector {

namespace {

constexpr std::size_t kBufferSize = 4096;

int Wait(socket_t sock, short events, int timeoutMs) {
  pollfd p{sock, events, 0};
  int n;
  do n = ::poll(&p, 1, timeoutMs);
  while (n < 0 && errno == EINTR);
  return n;
}

void Address(int (*get)(int, sockaddr*, socklen_t*), socket_t sock, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t length = sizeof addr;
  if (get(sock, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return;
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  if (getnameinfo(reinterpret_cast<sockaddr*>(&addr), length, host, sizeof host, service, sizeof service,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return;
  }
  ip = host;
  port = std::atoi(service);
}

int Milliseconds(time_t sec, time_t usec) { return static_cast<int>(sec * 1000 + usec / 1000); }

}  // namespace

AckingStream::AckingStream(socket_t sock, int readTimeoutMs, int writeTimeoutMs)
    : sock_(sock), readTimeoutMs_(readTimeoutMs), writeTimeoutMs_(writeTimeoutMs), buffer_(kBufferSize) {}

bool AckingStream::is_readable() const { return begin_ < end_ || Wait(sock_, POLLIN, readTimeoutMs_) > 0; }

bool AckingStream::is_writable() const { return Wait(sock_, POLLOUT, writeTimeoutMs_) > 0; }

bool AckingStream::WaitForMore(int timeoutMs) const { return begin_ < end_ || Wait(sock_, POLLIN, timeoutMs) > 0; }

ssize_t AckingStream::read(char* ptr, std::size_t size) {
  if (begin_ == end_) {
    if (!is_readable()) return -1;
    int on = 1;
    ::setsockopt(sock_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    ssize_t n;
    do n = ::recv(sock_, buffer_.data(), buffer_.size(), 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return n;
    begin_ = 0;
    end_ = static_cast<std::size_t>(n);
  }
  std::size_t taken = std::min(size, end_ - begin_);
  std::memcpy(ptr, buffer_.data() + begin_, taken);
  begin_ += taken;
  return static_cast<ssize_t>(taken);
}

ssize_t AckingStream::write(const char* ptr, std::size_t size) {
  if (!is_writable()) return -1;
  ssize_t n;
  do n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return n;
}

void AckingStream::get_remote_ip_and_port(std::string& ip, int& port) const { Address(getpeername, sock_, ip, port); }

void AckingStream::get_local_ip_and_port(std::string& ip, int& port) const { Address(getsockname, sock_, ip, port); }

bool AckingServer::process_and_close_socket(socket_t sock) {
  AckingStream stream(sock, Milliseconds(read_timeout_sec_, read_timeout_usec_),
                      Milliseconds(write_timeout_sec_, write_timeout_usec_));
  bool ok = false;
  for (std::size_t left = keep_alive_max_count_;
       left > 0 && svr_sock_ != INVALID_SOCKET && stream.WaitForMore(Milliseconds(keep_alive_timeout_sec_, 0));
       --left) {
    bool closed = false;
    ok = process_request(stream, left == 1, closed, nullptr);
    if (!ok || closed) break;
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace collector
