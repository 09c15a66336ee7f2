// A UDP link between one client and a server on loopback that the test can cut: it forwards
// datagrams both ways, and while blacked out it drops everything in both directions without
// telling either side, as a network that goes dark does. The client sends to Port(); the server
// sees the relay's own upstream socket as the client.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <thread>

namespace twang::test {

class UdpBlackout {
 public:
  explicit UdpBlackout(uint16_t serverPort) {
    down_ = Bound();
    up_ = Bound();
    server_ = Loopback(serverPort);
    sockaddr_in self{};
    socklen_t len = sizeof self;
    getsockname(down_, reinterpret_cast<sockaddr*>(&self), &len);
    port_ = ntohs(self.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~UdpBlackout() {
    stop_ = true;
    thread_.join();
    close(down_);
    close(up_);
  }
  UdpBlackout(const UdpBlackout&) = delete;
  UdpBlackout& operator=(const UdpBlackout&) = delete;

  uint16_t Port() const { return port_; }
  void SetDark(bool dark) { dark_ = dark; }

 private:
  static int Bound() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = Loopback(0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      throw std::runtime_error("udp blackout: no socket");
    return fd;
  }
  static sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }

  void Run() {
    pollfd fds[2] = {{down_, POLLIN, 0}, {up_, POLLIN, 0}};
    uint8_t buf[65536];
    sockaddr_in client{};
    bool haveClient = false;
    while (!stop_) {
      if (poll(fds, 2, 10) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(down_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n >= 0) {
          client = from;
          haveClient = true;
          if (!dark_)
            sendto(up_, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&server_),
                   sizeof server_);
        }
      }
      if (fds[1].revents & POLLIN) {
        ssize_t n = recv(up_, buf, sizeof buf, 0);
        if (n >= 0 && haveClient && !dark_)
          sendto(down_, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&client),
                 sizeof client);
      }
    }
  }

  int down_ = -1;  // faces the client
  int up_ = -1;    // faces the server
  sockaddr_in server_{};
  uint16_t port_ = 0;
  std::atomic<bool> dark_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace twang::test
