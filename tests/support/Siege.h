#pragma once
// Clients that besiege a server on loopback: many connections that never finish a request.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace corvella::testkit {

// Clients that hold connections without finishing a request, each reconnecting as soon as the
// server closes it: `slow` ones spread over 127.0.0.2–4 that send `start` and then a byte every
// 500 ms, `idle` ones from 127.0.0.1 that send nothing. One thread of their own, until destroyed.
class Siege {
public:
    Siege(int port, int slow, int idle, std::string start) : port_(port), start_(std::move(start)) {
        for (int i = 0; i < slow + idle; ++i) clients_.push_back({-1, i < slow ? 2 + i % 3 : 1, i < slow, false});
        thread_ = std::thread([this] { run(); });
    }
    ~Siege() {
        stop_ = true;
        thread_.join();
        for (auto& c : clients_) {
            if (c.fd >= 0) ::close(c.fd);
        }
    }
    long connects() const { return connects_; }

private:
    struct Client {
        int fd;
        int host;  // 127.0.0.host
        bool slow;
        bool connected;
    };
    void open(Client& c) {
        c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        c.connected = false;
        if (c.fd < 0) return;
        const int on = 1;
        ::setsockopt(c.fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(INADDR_LOOPBACK - 1 + static_cast<unsigned>(c.host));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port_));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(c.fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            (::connect(c.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
            ::close(c.fd);
            c.fd = -1;
            return;
        }
        ++connects_;
    }
    void run() {
        std::vector<pollfd> fds(clients_.size());
        auto nextTrickle = std::chrono::steady_clock::now();
        while (!stop_) {
            for (std::size_t i = 0; i < clients_.size(); ++i) {
                if (clients_[i].fd < 0) open(clients_[i]);
                fds[i] = {clients_[i].fd, static_cast<short>(POLLIN | (clients_[i].connected ? 0 : POLLOUT)), 0};
            }
            ::poll(fds.data(), fds.size(), 50);
            const bool trickle = std::chrono::steady_clock::now() >= nextTrickle;
            if (trickle) nextTrickle = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            for (std::size_t i = 0; i < clients_.size(); ++i) {
                Client& c = clients_[i];
                if (c.fd < 0) continue;
                bool gone = (fds[i].revents & (POLLERR | POLLHUP)) != 0;
                if (!gone && (fds[i].revents & POLLIN)) {
                    char buf[4096];
                    gone = ::recv(c.fd, buf, sizeof buf, 0) <= 0;
                }
                if (!gone && !c.connected && (fds[i].revents & POLLOUT)) {
                    c.connected = true;
                    if (c.slow) gone = ::send(c.fd, start_.data(), start_.size(), MSG_NOSIGNAL) < 0;
                } else if (!gone && c.connected && c.slow && trickle) {
                    gone = ::send(c.fd, "a", 1, MSG_NOSIGNAL) < 0;
                }
                if (gone) {
                    ::close(c.fd);
                    c.fd = -1;
                }
            }
        }
    }

    const int port_;
    const std::string start_;
    std::vector<Client> clients_;
    std::atomic<bool> stop_{false};
    std::atomic<long> connects_{0};
    std::thread thread_;
};

}  // namespace corvella::testkit
