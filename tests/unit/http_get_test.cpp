// http_get against a one-connection server on the loopback interface.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace {

// Every wait_readable call waits at most this long, so a server thread whose client never
// connects, sends or closes still ends.
constexpr int SERVER_WAIT_MS = 15000;

// Accepts one connection, reads the request head, then either sends `response` and closes or,
// when silent, holds the connection until the client gives up; `then_hold` holds it after
// the response too.
class OneShotServer {
  public:
    // Binding to port 0 lets the kernel choose a free loopback port, which getsockname reads back;
    // the backlog of 1 fits the single connection serve() accepts, on its own thread.
    explicit OneShotServer(std::optional<std::string> response, bool then_hold = false)
        : response_(std::move(response)), then_hold_(then_hold) {
        listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listen_fd_, 1);
        socklen_t length = sizeof address;
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // Joining before closing keeps serve() from polling a closed socket; after request() has
    // joined, joinable() is false and only the close runs.
    ~OneShotServer() {
        if (thread_.joinable()) {
            thread_.join();
        }
        close(listen_fd_);
    }
    OneShotServer(const OneShotServer&) = delete;
    OneShotServer& operator=(const OneShotServer&) = delete;

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    uint16_t port() const { return port_; }

    // The request head as received; waits for the server to finish.
    const std::string& request() {
        // Joining makes everything the server thread wrote to request_ visible here; afterwards
        // the destructor skips its own join.
        thread_.join();
        return request_;
    }

  private:
    // Only a ready descriptor counts: a timeout (0) and a poll error (-1) both give false.
    static bool wait_readable(int fd) {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, SERVER_WAIT_MS) == 1;
    }

    // Reading stops at the first blank line ending the head, so request body bytes are read only
    // when they come in the same recv.
    void serve() {
        if (!wait_readable(listen_fd_)) {
            return;
        }
        int client = accept(listen_fd_, nullptr, nullptr);
        if (client < 0) {
            return;
        }
        char buffer[4096];
        while (request_.find("\r\n\r\n") == std::string::npos && wait_readable(client)) {
            ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            request_.append(buffer, static_cast<size_t>(n));
        }
        // MSG_NOSIGNAL makes a send to a client that already closed return an error instead of
        // raising SIGPIPE, which would end the test process.
        if (response_) {
            send(client, response_->data(), response_->size(), MSG_NOSIGNAL);
        }
        // Holding discards what the client sends until it closes (recv gives 0) or stays quiet for
        // SERVER_WAIT_MS, so the client cannot learn where the answer ends from a closed
        // connection.
        if (!response_ || then_hold_) {
            while (wait_readable(client) && recv(client, buffer, sizeof buffer, 0) > 0) {
            }
        }
        close(client);
    }

    std::optional<std::string> response_;
    bool then_hold_ = false;
    int listen_fd_ = -1;
    uint16_t port_ = 0;
    std::string request_;
    std::thread thread_;
};

// For example, reply("200 OK", "x") gives "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nConnection:
// close\r\n\r\nx"; extra_headers must end in its own \r\n.
std::string reply(const std::string& status_line, const std::string& body,
                  const std::string& extra_headers = "") {
    return "HTTP/1.1 " + status_line + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + extra_headers + "\r\n" + body;
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
  public:
    void set(const char* name, const char* value) {
        remember(name);
        setenv(name, value, 1);
    }
    void unset(const char* name) {
        remember(name);
        unsetenv(name);
    }
    // Restoring in reverse means that for a name changed twice, the value remembered first, the
    // one from before the test, is written last and wins.
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                unsetenv(it->first.c_str());
            }
        }
    }

  private:
    void remember(const char* name) {
        const char* old = std::getenv(name);
        // An unset variable is kept as nullopt, so the destructor can tell it apart from one set
        // to an empty string.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class HttpGet : public ::testing::Test {
  protected:
    // Every proxy variable, in both cases, is cleared for each test so the caller's environment
    // cannot route loopback requests elsewhere; env_ puts them back afterwards.
    void SetUp() override {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                 "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
            env_.unset(name);
        }
    }
    ScopedEnv env_;
};

// An error answer is left at its status line: its body, here announced as 2 MiB and never
// sent in full, is not waited for.
TEST_F(HttpGet, StopsAtTheHeadersOfAnErrorAnswer) {
    // The held connection never delivers the announced 2 MiB, so a client waiting for the body
    // would get no more bytes; 599 shows unnamed statuses are handled alike.
    for (const char* status : {"404 Not Found", "503 Service Unavailable", "599 Odd"}) {
        std::string head = "HTTP/1.1 " + std::string(status) +
                           "\r\nContent-Length: 2097152\r\n\r\nthe start of a long error page";
        OneShotServer server(head, true);
        fw::Result<platform::HttpResponse> response =
            platform::http_get(server.url("/download"), 100, 10);
        ASSERT_TRUE(response.ok()) << status << ": " << response.error();
        // std::stol reads the leading digits, so "503 Service Unavailable" gives 503.
        EXPECT_EQ(response->status, std::stol(status)) << status;
        EXPECT_EQ(response->body, "") << status;
        EXPECT_FALSE(response->over_limit) << status;
    }
}

TEST_F(HttpGet, ReadsTheBodyOfAnAnswerBelow400) {
    // 399 is the highest status below 400, where the test above finds the body dropped.
    OneShotServer server(reply("399 Odd", "kept"));
    fw::Result<platform::HttpResponse> response =
        platform::http_get(server.url("/download"), 100, 10);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status, 399);
    EXPECT_EQ(response->body, "kept");
}

TEST_F(HttpGet, SendsAPlainGetWithoutHeadersOfItsOwn) {
    OneShotServer server(reply("200 OK", "x"));
    fw::Result<platform::HttpResponse> response =
        platform::http_get(server.url("/download"), 100, 10);
    ASSERT_TRUE(response.ok()) << response.error();
    const std::string& request = server.request();
    // rfind with position 0 only finds a match at the start, so this checks the request begins
    // with exactly this request line.
    EXPECT_EQ(request.rfind("GET /download HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_EQ(request.find("User-Agent"), std::string::npos) << request;
    EXPECT_EQ(request.find("Cookie"), std::string::npos) << request;
}

TEST_F(HttpGet, KeepsABodyOfExactlyTheLimit) {
    OneShotServer server(reply("200 OK", std::string(100, 'a')));
    fw::Result<platform::HttpResponse> response = platform::http_get(server.url("/"), 100, 10);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body.size(), 100u);
    EXPECT_FALSE(response->over_limit);
}

// With 100000 bytes sent and a limit of 100, the body holds 101 bytes, one past the limit, and
// over_limit is set.
TEST_F(HttpGet, StopsOneByteAfterTheLimit) {
    OneShotServer server(reply("200 OK", std::string(100000, 'b')));
    fw::Result<platform::HttpResponse> response = platform::http_get(server.url("/"), 100, 10);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, std::string(101, 'b'));
    EXPECT_TRUE(response->over_limit);
}

TEST_F(HttpGet, ReturnsARedirectWithoutFollowingIt) {
    // The server takes one connection only: following the redirect would fail the request.
    OneShotServer server(reply("302 Found", "moved", "Location: /elsewhere\r\n"));
    fw::Result<platform::HttpResponse> response =
        platform::http_get(server.url("/download"), 100, 10);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status, 302);
    EXPECT_EQ(response->body, "moved");
}

TEST_F(HttpGet, GivesUpOnASilentServer) {
    OneShotServer server(std::nullopt);
    // The server holds the connection for up to 15 s, far longer than the last argument, so only
    // the client giving up ends the call.
    fw::Result<platform::HttpResponse> response = platform::http_get(server.url("/"), 100, 1);
    ASSERT_FALSE(response.ok());
    EXPECT_FALSE(response.error().empty());
}

TEST_F(HttpGet, FailsWhenNothingListens) {
    uint16_t port;
    {
        // Leaving this scope closes the listening socket, and the first request shows that the
        // port did answer before.
        OneShotServer closed(reply("200 OK", ""));
        port = closed.port();
        fw::Result<platform::HttpResponse> first = platform::http_get(closed.url("/"), 10, 10);
        ASSERT_TRUE(first.ok()) << first.error();
    }
    fw::Result<platform::HttpResponse> response =
        platform::http_get("http://127.0.0.1:" + std::to_string(port) + "/", 100, 10);
    EXPECT_FALSE(response.ok());
}

TEST_F(HttpGet, UsesAnUpperCaseProxyVariable) {
    // The server plays the proxy: the request line then carries the absolute target.
    OneShotServer proxy(reply("200 OK", "via proxy"));
    // The host lies under .invalid and cannot be resolved, so a successful answer shows the
    // request went to the proxy named here.
    env_.set("HTTP_PROXY", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str());
    fw::Result<platform::HttpResponse> response =
        platform::http_get("http://talverin.invalid/download", 100, 10);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->body, "via proxy");
    EXPECT_EQ(proxy.request().rfind("GET http://talverin.invalid/download HTTP/1.1\r\n", 0), 0u)
        << proxy.request();
}

TEST_F(HttpGet, NoProxyBypassesTheProxy) {
    OneShotServer server(reply("200 OK", "direct"));
    env_.set("HTTP_PROXY", "http://127.0.0.1:9");
    env_.set("NO_PROXY", "localhost,127.0.0.1");
    fw::Result<platform::HttpResponse> response = platform::http_get(server.url("/"), 100, 10);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->body, "direct");
}

TEST_F(HttpGet, RejectsAnAddressThatIsNotAUrl) {
    // Both an address with no scheme and a file: URL must fail before any connection.
    EXPECT_FALSE(platform::http_get("not a url", 100, 10).ok());
    EXPECT_FALSE(platform::http_get("file:///etc/passwd", 100, 10).ok());
}

}  // namespace
