// setup_test_support.h - what the setup host's tests share: a fresh host
// state with every variable the host reads pointed into a temporary tree,
// file helpers, fixture packs (folders written here, zips written by
// tests/fixtures/toolchain/make_pack.py) and a loopback HTTP server.
#pragma once
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "codegen/setup/codegen_setup_host.h"

namespace setup_test {

namespace fs = std::filesystem;
namespace ch = codegen_host;

inline std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void spit(const fs::path& p, const std::string& text, bool exec = false)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    if (exec) fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// Every variable the host reads, saved and cleared for a test, restored after.
inline const char* const kHostVars[] = {
    "HALVESK_TOOLCHAIN_CACHE", "HALVESK_DATA_HOME", "LOCALAPPDATA", "XDG_DATA_HOME", "HOME",
    "HALVESK_TOOLCHAIN_DIR", "VANDROSEL_TOOLCHAIN_DIR", "TOOLCHAIN_DIR", "VANDROSEL_SDK_TOOLCHAIN_DIR",
    "HALVESK_TOOLCHAIN_MIN_VERSION", "HALVESK_TOOLCHAIN_SKIP_UPDATE", "HALVESK_TOOLCHAIN_RELEASE_URL",
    "HALVESK_PYTHON", "PYTHON", "CMAKE", "CMAKE_PREFIX_PATH", "ZLIB_ROOT", "TMPDIR",
    "QUILLFERNDRIFTWARDS_PROJECT_ROOT", "QUILLFERNDRIFTWARDS_BUILD_DIR", "PATH"};

class SetupHostTest : public ::testing::Test {
  protected:
    fs::path tmp;    // the test's whole tree
    fs::path home;   // HOME
    fs::path temp;   // TMPDIR
    fs::path old_cwd;
    std::map<std::string, std::pair<bool, std::string>> saved;

    void SetUp() override
    {
        char tmpl[] = "/tmp/vandrosel-setup-XXXXXX";
        tmp = mkdtemp(tmpl);
        home = tmp / "home";
        temp = tmp / "tmp";
        fs::create_directories(home);
        fs::create_directories(temp);
        for (const char* v : kHostVars) {
            const char* cur = std::getenv(v);
            saved[v] = {cur != nullptr, cur != nullptr ? cur : ""};
            if (std::string(v) != "PATH") unsetenv(v);
        }
        setenv("HOME", home.c_str(), 1);
        setenv("TMPDIR", temp.c_str(), 1);
        old_cwd = fs::current_path();
        fs::create_directories(tmp / "cwd");
        fs::current_path(tmp / "cwd");
        ch::host_env_clear();
        ch::host_state_reset(nullptr);
        // Away from the checkout this program is built in (its game.toml
        // marks a project root), on a machine without a system toolchain
        // unless a test says otherwise.
        ch::host_set_discovery_executable((tmp / "bin/program").c_str());
        ch::host_set_system_toolchain_allowed(0);
    }

    void TearDown() override
    {
        fs::current_path(old_cwd);
        for (auto& kv : saved) {
            if (kv.second.first)
                setenv(kv.first.c_str(), kv.second.second.c_str(), 1);
            else
                unsetenv(kv.first.c_str());
        }
        ch::host_env_clear();
        ch::host_state_reset(nullptr);
        ch::host_set_discovery_executable(nullptr);
        ch::host_set_system_toolchain_allowed(1);
        std::error_code ec;
        fs::remove_all(tmp, ec);
    }

    // A project root: game.toml and the recompiler's tool.
    fs::path make_root(const fs::path& dir, const std::string& toml = "[game]\nexe = \"SLUS.EXE\"\n")
    {
        spit(dir / "game.toml", toml);
        spit(dir / "tools/codegen/vandrosel_cli.py", "# tool\n");
        return dir;
    }

    void use_root(const fs::path& dir)
    {
        std::snprintf(ch::g_project_root, sizeof ch::g_project_root, "%s", dir.c_str());
    }

    // A pack folder written directly: wrappers around the machine's tools.
    fs::path make_pack_dir(const fs::path& dir, const char* version = "1.0.14", bool cmake_only = false)
    {
        spit(dir / "bin/cmake", "#!/bin/sh\nexec /usr/bin/cmake \"$@\"\n", true);
        if (!cmake_only) {
            spit(dir / "bin/clang", "#!/bin/sh\nexec /usr/bin/clang \"$@\"\n", true);
            spit(dir / "bin/ld.lld", "#!/bin/sh\nexec /usr/bin/ld.lld \"$@\"\n", true);
        }
        if (version != nullptr)
            spit(dir / "halvesk-toolchain.json", std::string("{\"version\": \"") + version + "\"}\n");
        return dir;
    }

    // A pack zip from the fixture script.
    fs::path make_pack_zip(const fs::path& out, const std::string& version = "1.0.14",
                           const std::string& prefix = "cmake-clang-v1")
    {
        std::string script = std::string(VANDROSEL_SOURCE_DIR) + "/tests/fixtures/toolchain/make_pack.py";
        std::string ver = "--version=" + version, pre = "--prefix=" + prefix;
        const char* argv[] = {"python3", script.c_str(), out.c_str(), ver.c_str(), pre.c_str(), nullptr};
        int code = 1;
        EXPECT_TRUE(ch::run_cmdline_wait(argv, &code));
        EXPECT_EQ(code, 0);
        return out;
    }
};

// A loopback HTTP/1.0 server answering GET requests from a table of paths;
// counts the requests it served. Routes can also send their body chunked
// (no length, endless if asked), trickle it at a fixed rate, stall after the
// headers or never answer. Stops when destroyed.
class LoopbackServer {
  public:
    LoopbackServer()
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 8);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~LoopbackServer()
    {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // body with its length; the path's other routes (below) end.
    void serve(const std::string& path, const std::string& body)
    {
        std::lock_guard<std::mutex> hold(lock_);
        files_[path] = body;
        chunked_.erase(path);
        stalls_.erase(path);
        silent_.erase(path);
        trickles_.erase(path);
    }
    // A 302 to location (a path of this server) for every method.
    void redirect(const std::string& path, const std::string& location)
    {
        std::lock_guard<std::mutex> hold(lock_);
        redirects_[path] = location;
    }
    // A page that answers a header-only request and refuses a GET (404).
    void head_only(const std::string& path)
    {
        std::lock_guard<std::mutex> hold(lock_);
        head_only_.insert(path);
    }
    // body sent chunked, without a length; endless repeats it until the
    // client goes (at most 256 MiB).
    void chunked(const std::string& path, const std::string& body, bool endless = false)
    {
        std::lock_guard<std::mutex> hold(lock_);
        chunked_[path] = {body, endless};
    }
    // The first times requests of path get a 200 with a length and then
    // nothing, held until the client goes; later ones are served as routed.
    void stall(const std::string& path, int times = 1 << 30)
    {
        std::lock_guard<std::mutex> hold(lock_);
        stalls_[path] = times;
    }
    // A 200 with the body's length, then the body at bytes_per_second (a
    // tenth of that every 100 ms) until it is all sent or the client goes.
    void trickle(const std::string& path, const std::string& body, int bytes_per_second)
    {
        std::lock_guard<std::mutex> hold(lock_);
        trickles_[path] = {body, bytes_per_second};
    }
    // Body bytes trickled so far; whether a trickled reply is being sent now.
    long long trickled_bytes() const { return trickled_bytes_.load(); }
    bool trickling() const { return trickling_.load(); }
    // Requests of path are read and never answered, held until the client goes.
    void silent(const std::string& path)
    {
        std::lock_guard<std::mutex> hold(lock_);
        silent_.insert(path);
    }
    // Body bytes sent by chunked routes so far.
    long long chunked_bytes() const { return chunked_bytes_.load(); }
    // Every request answered with this status, nothing served (0: as routed).
    void fail_all(int status) { fail_all_ = status; }
    int requests() const { return requests_.load(); }
    // "METHOD /path" of every request so far.
    std::vector<std::string> log()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return log_;
    }

  private:
    void run()
    {
        // Bounded: the loop ends with the test, and each connection is one request.
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string req;
            char buf[2048];
            while (req.find("\r\n\r\n") == std::string::npos) {
                pollfd q{c, POLLIN, 0};
                if (poll(&q, 1, 2000) <= 0) break;
                ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                req.append(buf, static_cast<size_t>(n));
            }
            requests_++;
            std::string method, path;
            size_t sp = req.find(' ');
            if (sp != std::string::npos) {
                method = req.substr(0, sp);
                path = req.substr(sp + 1, req.find(' ', sp + 1) - sp - 1);
            }
            const bool head = method == "HEAD";
            std::string reply;
            std::pair<std::string, bool> stream;
            std::pair<std::string, int> slow;
            bool streaming = false, holding = false, trickling = false;
            {
                std::lock_guard<std::mutex> hold(lock_);
                log_.push_back(method + " " + path);
                auto chunked = chunked_.find(path);
                auto stalled = stalls_.find(path);
                auto trickled = trickles_.find(path);
                if (fail_all_ == 0 && !head && trickled != trickles_.end()) {
                    trickling = true;
                    slow = trickled->second;
                    reply = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(slow.first.size()) + "\r\n\r\n";
                } else if (fail_all_ == 0 && silent_.count(path) != 0) {
                    holding = true;
                } else if (fail_all_ == 0 && stalled != stalls_.end() && stalled->second > 0) {
                    stalled->second--;
                    holding = true;
                    reply = "HTTP/1.0 200 OK\r\nContent-Length: 1000000\r\n\r\n";
                } else if (fail_all_ == 0 && chunked != chunked_.end()) {
                    streaming = !head;
                    stream = chunked->second;
                    reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
                    if (head) reply = "HTTP/1.0 200 OK\r\n\r\n";
                }
            }
            if (trickling) {
                trickling_ = true;
                if (send_all(c, reply)) send_slowly(c, slow.first, slow.second);
                trickling_ = false;
                close(c);
                continue;
            }
            if (holding || streaming) {
                if (send_all(c, reply) && streaming) send_chunks(c, stream.first, stream.second);
                if (holding) hold_open(c);
                close(c);
                continue;
            }
            {
                std::lock_guard<std::mutex> hold(lock_);
                auto it = files_.find(path);
                auto moved = redirects_.find(path);
                if (fail_all_ != 0)
                    reply = "HTTP/1.0 " + std::to_string(fail_all_.load()) + " Failed\r\nContent-Length: 0\r\n\r\n";
                else if (moved != redirects_.end())
                    reply = "HTTP/1.0 302 Found\r\nLocation: " + moved->second + "\r\nContent-Length: 0\r\n\r\n";
                else if (head_only_.count(path) != 0)
                    reply = head ? "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"
                                 : "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
                else if (it == files_.end())
                    reply = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
                else
                    reply = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(it->second.size()) +
                            "\r\nConnection: close\r\n\r\n" + (head ? std::string() : it->second);
            }
            send_all(c, reply);
            close(c);
        }
    }
    static bool send_all(int c, const std::string& bytes)
    {
        size_t off = 0;
        while (off < bytes.size()) {
            ssize_t n = send(c, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return false;
            off += static_cast<size_t>(n);
        }
        return true;
    }
    bool send_chunks(int c, const std::string& body, bool endless)
    {
        long long sent = 0;
        do {
            for (size_t at = 0; at < body.size() && !stop_; at += 65536) {
                const std::string piece = body.substr(at, 65536);
                char size[32];
                std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
                if (!send_all(c, size + piece + "\r\n")) return false;
                sent += static_cast<long long>(piece.size());
                chunked_bytes_ += static_cast<long long>(piece.size());
            }
        } while (endless && !stop_ && sent < (256LL << 20));
        return send_all(c, "0\r\n\r\n");
    }
    void send_slowly(int c, const std::string& body, int bytes_per_second)
    {
        const size_t piece = static_cast<size_t>(bytes_per_second > 10 ? bytes_per_second / 10 : 1);
        for (size_t at = 0; at < body.size() && !stop_; at += piece) {
            if (!send_all(c, body.substr(at, piece))) return;
            trickled_bytes_ += static_cast<long long>(std::min(piece, body.size() - at));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    // Keeps a connection open, reading and dropping what comes, until the
    // client closes it or the server stops.
    void hold_open(int c)
    {
        char buf[2048];
        while (!stop_) {
            pollfd q{c, POLLIN, 0};
            if (poll(&q, 1, 50) <= 0) continue;
            if (recv(c, buf, sizeof buf, 0) <= 0) return;
        }
    }
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::atomic<int> fail_all_{0};
    std::atomic<long long> chunked_bytes_{0}, trickled_bytes_{0};
    std::atomic<bool> trickling_{false};
    std::map<std::string, std::pair<std::string, int>> trickles_;
    std::map<std::string, std::pair<std::string, bool>> chunked_;
    std::map<std::string, int> stalls_;
    std::set<std::string> silent_;
    std::mutex lock_;
    std::map<std::string, std::string> files_;
    std::map<std::string, std::string> redirects_;
    std::set<std::string> head_only_;
    std::vector<std::string> log_;
    std::thread thread_;
};

}  // namespace setup_test
