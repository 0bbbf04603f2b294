// A TCP relay between the game and the service that can lose replies: it forwards the
// client's bytes (TLS and all) to the service and the service's bytes back, or, in
// DropReplies mode, lets the request reach the service, waits for the reply to begin (so
// the service has done its work) and then closes both sides without passing it on, as a
// lost mobile connection does.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvo::testing {

class Relay {
 public:
  enum class Mode { Pass, DropReplies };

  explicit Relay(int targetPort) : target_(targetPort) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 16);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~Relay() {
    stop_ = true;
    ::shutdown(listen_, SHUT_RDWR);
    ::close(listen_);
    acceptor_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::thread& t : pipes_) t.join();
  }
  int port() const { return port_; }
  void setMode(Mode m) { mode_ = m; }
  int droppedReplies() const { return dropped_; }

 private:
  void Accept() {
    while (!stop_) {
      int client = ::accept(listen_, nullptr, nullptr);
      if (client < 0) return;
      std::lock_guard<std::mutex> lock(mutex_);
      pipes_.emplace_back([this, client] { Pipe(client); });
    }
  }
  void Pipe(int client) {
    int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(target_));
    if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(client);
      ::close(server);
      return;
    }
    // TLS records from the client: in TLS 1.3 its Finished is the first application-data
    // record and the request the second; the server's bytes after that are the reply.
    ClientRecords records;
    char buf[16384];
    bool open = true;
    while (open && !stop_) {
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(fds, 2, 100) <= 0) continue;
      for (int i = 0; i < 2 && open; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) {
          open = false;
          break;
        }
        if (i == 0) records.Feed(reinterpret_cast<const unsigned char*>(buf), size_t(n));
        if (i == 1 && mode_ == Mode::DropReplies && records.applicationRecords >= 2) {
          // Let the service finish its work and its reply, then lose the reply.
          ++dropped_;
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          open = false;
          break;
        }
        ::write(i == 0 ? server : client, buf, size_t(n));
      }
    }
    ::close(client);
    ::close(server);
  }

  struct ClientRecords {
    int applicationRecords = 0;
    unsigned char header[5];
    size_t headerHave = 0;
    size_t bodyLeft = 0;
    void Feed(const unsigned char* p, size_t n) {
      while (n > 0) {
        if (bodyLeft > 0) {
          size_t k = std::min(bodyLeft, n);
          bodyLeft -= k, p += k, n -= k;
          continue;
        }
        header[headerHave++] = *p++, --n;
        if (headerHave == 5) {
          if (header[0] == 0x17) ++applicationRecords;
          bodyLeft = (size_t(header[3]) << 8) | header[4];
          headerHave = 0;
        }
      }
    }
  };

  int target_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<Mode> mode_{Mode::Pass};
  std::atomic<int> dropped_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> pipes_;
};

}  // namespace kelvo::testing
